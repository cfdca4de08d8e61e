// Releases for tests: the smallest file sets that pass the manifest rules, and the
// built publish tool turning a folder into an update server tree.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pel::test {

using Files = std::map<std::string, std::string>;  // path in the release -> bytes

// "pellmora.exe", "data/combat.json" and "data/gameplay.json"; `tag` goes into every
// file so that two tags give two releases with different objects.
Files gameFiles(const std::string& tag = "1");
// "pellmora_launcher.exe", "sans.ttf", "serif.ttf", "launcher.png" and "pellmora.png".
Files launcherFiles(const std::string& tag = "1");

void writeFiles(const std::filesystem::path& folder, const Files& files);

// <build>/tools/publish/publish.
std::filesystem::path publishTool();

// Runs the publish tool on `source` for `component` ("game" or "launcher") with any
// further arguments; returns the manifest it wrote into `tree`. Throws when the tool
// fails, with its standard error.
nlohmann::json publish(const std::filesystem::path& source, const std::filesystem::path& tree,
                       const std::string& component, const std::vector<std::string>& arguments = {});

// writeFiles into a fresh folder beside the tree, then publish.
nlohmann::json publishFiles(const Files& files, const std::filesystem::path& tree,
                            const std::string& component,
                            const std::vector<std::string>& arguments = {});

}  // namespace pel::test
