// Shared pieces of the statistics tests: a state directory with a client, a
// controllable clock, bounded waiting and a look at the reporter's schedule.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "telemetry/clock.h"
#include "telemetry/telemetry.h"
#include "tests/support/temp_dir.h"

namespace pel::telemetry {

// Read access to the reporter's schedule, which has no public face.
struct ReporterProbe {
    static bool busy(const Reporter& reporter) { return reporter.busy; }
    static Clock::time_point nextFlush(const Reporter& reporter) { return reporter.nextFlush; }
    static const std::string& profileHash(const Reporter& reporter) {
        return reporter.profileHash;
    }
    static const nlohmann::json& profile(const Reporter& reporter) { return reporter.profile; }
};

}  // namespace pel::telemetry

namespace pel::test {

// Polls `condition` every few milliseconds for at most `limit`.
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Replaces the statistics clock for one test; time moves only when told to.
class FakeClock {
public:
    FakeClock() {
        reading() = std::chrono::hours(1000);
        pel::telemetry::setClock(&FakeClock::now);
    }
    ~FakeClock() { pel::telemetry::setClock(nullptr); }
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    static pel::telemetry::Clock::time_point now() {
        return pel::telemetry::Clock::time_point(reading().load());
    }
    void advance(std::chrono::nanoseconds step) { reading() = reading().load() + step; }

private:
    static std::atomic<std::chrono::nanoseconds>& reading() {
        static std::atomic<std::chrono::nanoseconds> value{};
        return value;
    }
};

// File names in `folder`, sorted.
inline std::vector<std::string> fileNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    if (!std::filesystem::is_directory(folder)) return names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace pel::test
