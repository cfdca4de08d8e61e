// Where the client keeps each component's releases and objects, shared by the
// client's queries, its installs and its moves.
#pragma once

#include <filesystem>
#include <string>

#include "updates/updater.h"

namespace pel::updates::detail {

// `root`/"launcher" for the launcher, the installation root for the game.
std::filesystem::path componentDirectory(const Client& client, Component component);

// "pellmora_launcher.exe" or "pellmora.exe": a release counts as installed only
// while this file is there.
const char* executableName(Component component);

// The verified object named by its SHA-256, and its partial download.
std::filesystem::path objectFile(const std::filesystem::path& store, const std::string& sha256);
std::filesystem::path partialFile(const std::filesystem::path& store, const std::string& sha256);

// Fails with "Lien symbolique refusé." when the path itself is a symbolic link.
void refuseSymlink(const std::filesystem::path& path);

}  // namespace pel::updates::detail
