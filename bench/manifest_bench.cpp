// Validating the largest manifest the rules allow: 20000 files.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "updates/updater.h"

namespace {

// Three fixed entries come first, then generated ones until the array holds exactly 20000; every
// hash is one hex digit repeated, so no file is ever read.
nlohmann::json largestGameManifest() {
    nlohmann::json files = nlohmann::json::array();
    for (const char* path : {"pellmora.exe", "data/combat.json", "data/gameplay.json"})
        files.push_back({{"path", path}, {"size", 4096}, {"sha256", std::string(64, 'e')}});
    char path[64];
    while (files.size() < 20000) {
        const std::size_t index = files.size();
        // Index 3 gives Content/Pack00/Textures/Asset_00003.pak and 12345 gives
        // Pack12/…/Asset_12345.pak, so every path is distinct.
        std::snprintf(path, sizeof path, "Content/Pack%02zu/Textures/Asset_%05zu.pak", index / 1000,
                      index);
        files.push_back({{"path", path},
                         {"size", 65536 + index},
                         {"sha256", std::string(64, "0123456789abcdef"[index % 16])},
                         {"executable", false}});
    }
    return {{"format", 1},
            {"platform", "windows-x64"},
            {"revision", std::string(64, 'a')},
            {"commit", std::string(40, 'b')},
            {"component", "game"},
            {"files", files}};
}

void validateLargestManifest(benchmark::State& state) {
    const nlohmann::json manifest = largestGameManifest();
    // The manifest is built once, outside the timed loop, so only validation is measured and its
    // result is dropped.
    for (auto _ : state) pel::updates::validateManifest(manifest, pel::updates::Component::game);
    // One item is one validated file entry.
    state.SetItemsProcessed(state.iterations() * 20000);
}
BENCHMARK(validateLargestManifest)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
