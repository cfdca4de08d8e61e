/*
 * Gathers frame times into windows, each closing once its total reaches 1000 ms, and stops
 * accepting frames after 120 closed windows. samples() writes the closed windows and then the open
 * one if it holds a frame, each as frames, mean, min and max rounded to hundredths of a
 * millisecond.
 */
#include "frame_samples.h"

#include <algorithm>
#include <cmath>

namespace demo {
namespace {

// Rounds to two decimals, e.g. 16.6667 ms becomes 16.67.
double rounded(double milliseconds) {
    return std::round(milliseconds * 100.0) / 100.0;
}

}  // namespace

void FrameSamples::add(double milliseconds) {
    // Once full, frames are dropped entirely, frames_ included.
    if (closed_.size() >= maxSamples) return;
    ++frames_;
    if (open_.frames == 0) {
        open_.min = open_.max = milliseconds;
    } else {
        open_.min = std::min(open_.min, milliseconds);
        open_.max = std::max(open_.max, milliseconds);
    }
    ++open_.frames;
    open_.total += milliseconds;
    // Sixty frames of 16.67 ms total 1000.2 ms, so the window closes on the sixtieth frame.
    if (open_.total >= 1000.0) {
        closed_.push_back(open_);
        open_ = {};
    }
}

nlohmann::json FrameSamples::toJson(const Window& window) {
    return {{"frames", window.frames},
            {"meanMs", rounded(window.total / window.frames)},
            {"minMs", rounded(window.min)},
            {"maxMs", rounded(window.max)}};
}

nlohmann::json FrameSamples::samples() const {
    nlohmann::json result = nlohmann::json::array();
    for (const auto& window : closed_) result.push_back(toJson(window));
    // toJson divides by frames, so the open window is written only when it holds at least one;
    // closed windows always hold one.
    if (open_.frames > 0 && result.size() < maxSamples) result.push_back(toJson(open_));
    return result;
}

}  // namespace demo
