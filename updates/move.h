// Helpers of moving and uninstalling the game.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "updates/updater.h"

namespace pel::updates::detail {

// True when `path` is `folder` or lies inside it, both taken in their weakly
// canonical form and compared without letter case.
bool within(const std::filesystem::path& path, const std::filesystem::path& folder);

// Copies the folder recursively, verifying every copied file by SHA-256 and
// reporting "Déplacement du jeu" after each; links and special files are refused.
void copyTree(const std::filesystem::path& from, const std::filesystem::path& to,
              const ProgressCallback& progress, std::uint64_t& done, std::uint64_t total);

// SHA-256 of every file that an installed launcher release lists; the game must
// leave these objects in the shared store.
std::set<std::string> launcherObjects(const std::filesystem::path& stateDirectory);

// Test seam: when set, runs on each copy that a move has just made, before the copy
// is verified, so a test can make a copy differ from its source.
void setMoveCopyHook(std::function<void(const std::filesystem::path& copy)> hook);

}  // namespace pel::updates::detail
