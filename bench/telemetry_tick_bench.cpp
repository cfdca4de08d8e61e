// The frame loop calls Reporter::tick every frame; with nothing due it must cost no
// more than a clock reading and two atomic loads (no file or network work).
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "telemetry/telemetry.h"

namespace {

// A private state directory, removed afterwards.
struct StateDirectory {
    StateDirectory() {
        std::random_device random;
        path = std::filesystem::temp_directory_path() /
               ("pel-tick-bench-" + std::to_string(random()) + std::to_string(random()));
    }
    ~StateDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

void tickWithNothingDue(benchmark::State& state) {
    StateDirectory directory;
    // Nothing listens on the discard port: the one flush fails at once.
    pel::updates::Client client(directory.path, "http://127.0.0.1:9", true);
    pel::telemetry::Reporter reporter(client, true);
    reporter.tick();  // the flush due at construction; the next is 30 s away
    const auto status = directory.path / "telemetry" / "status.json";
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(status) && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    for (auto _ : state) reporter.tick();
}
BENCHMARK(tickWithNothingDue);

void tickWithoutConsent(benchmark::State& state) {
    StateDirectory directory;
    pel::updates::Client client(directory.path, "http://127.0.0.1:9", true);
    pel::telemetry::Reporter reporter(client, false);
    for (auto _ : state) reporter.tick();
}
BENCHMARK(tickWithoutConsent);

}  // namespace

BENCHMARK_MAIN();
