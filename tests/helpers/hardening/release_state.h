// Game releases big enough to be caught half-way, and the checks that a killed or
// failed run left the installation in a state a player can trust.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/release.h"

namespace pel::test {

// A game release whose files come from `tag`: the three required files, `packs`
// packs of `packBytes` pseudo-random bytes, one pack shared by every tag (so later
// installs find part of the release already in the store) and one file identical to
// another (one object, two copies).
Files bulkyGameFiles(const std::string& tag, int packs, std::uint64_t packBytes);

// The game's installation root: the directory named by "installation.json", else
// the state directory.
std::filesystem::path installationRoot(const std::filesystem::path& state);

// Empty when the installation root is sound, else what is wrong: "current.json" is
// absent (allowed only when `allowNone`) or a whole valid game manifest of one of
// `revisions`, whose release directory holds every listed file with its size and
// SHA-256 and the same "manifest.json"; a "download.json" present is whole and valid.
// `active` receives the active revision ("" when none).
std::string soundInstallation(const std::filesystem::path& root,
                              const std::set<std::string>& revisions, bool allowNone,
                              std::string* active = nullptr);

// Bytes an install of `manifest` still has to fetch: every distinct object that is
// not in the store, less what its partial file already holds.
std::uint64_t missingBytes(const std::filesystem::path& root, const nlohmann::json& manifest);

}  // namespace pel::test
