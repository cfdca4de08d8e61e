// Frame times gathered into one sample per second of play, the form the
// performance report carries.
#pragma once

#include <cstddef>
#include <vector>

#include <nlohmann/json.hpp>

namespace demo {

class FrameSamples {
public:
    // One finished frame that took `milliseconds` from the previous one.
    void add(double milliseconds);
    // Every sample so far, the unfinished second included when it holds a frame:
    // [{"frames", "meanMs", "minMs", "maxMs"}, ...].
    nlohmann::json samples() const;
    std::size_t frames() const { return frames_; }

    // The report must stay small enough for the launcher to forward it whole.
    static constexpr std::size_t maxSamples = 120;

private:
    struct Window {
        int frames = 0;
        double total = 0;
        double min = 0;
        double max = 0;
    };
    static nlohmann::json toJson(const Window& window);

    std::vector<Window> closed_;
    Window open_;
    std::size_t frames_ = 0;
};

}  // namespace demo
