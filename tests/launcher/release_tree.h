// Releases for the window's job and game-start tests: folders of files published
// into a local update server's tree with the publish tool, and bounded waiting.
#pragma once

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/support/temp_dir.h"

namespace pel::test {

// Polls `condition` every few milliseconds for at most `limit`.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Writes the files (path -> content) under `folder` and publishes them as the
// server's current release of `component` ("game" or "launcher"); returns the manifest.
inline nlohmann::json publishRelease(const std::filesystem::path& folder,
                                     const std::map<std::string, std::string>& files,
                                     const std::filesystem::path& tree, const std::string& component,
                                     const std::string& extraArguments = "") {
    for (const auto& [path, content] : files) writeFile(folder / path, content);
    const std::string command = "'" + (std::filesystem::path(PEL_BINARY_DIR) / "tools/publish/publish").string() +
                                "' --source '" + folder.string() + "' --tree '" + tree.string() +
                                "' --component " + component + " " + extraArguments;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run publish");
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    const int status = pclose(pipe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("publish failed: " + command);
    return nlohmann::json::parse(out);
}

// The files every game release must hold, with `flavour` making each release distinct.
inline std::map<std::string, std::string> gameFiles(const std::string& flavour) {
    return {{"pellmora.exe", "game " + flavour},
            {"data/combat.json", "{\"flavour\": \"" + flavour + "\"}"},
            {"data/gameplay.json", "{}"}};
}

inline std::map<std::string, std::string> launcherFiles(const std::string& flavour) {
    return {{"pellmora_launcher.exe", "launcher " + flavour},
            {"sans.ttf", "sans"},
            {"serif.ttf", "serif"},
            {"launcher.png", "picture"}};
}

// Bytes that do not repeat within a block, so a misplaced resume shows in the hash.
inline std::string patternBytes(std::size_t size) {
    std::string bytes(size, '\0');
    std::uint32_t state = 2463534242u;
    for (char& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state & 0xFF);
    }
    return bytes;
}

}  // namespace pel::test
