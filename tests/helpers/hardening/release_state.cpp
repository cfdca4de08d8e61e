/*
 * Builds large, deterministic game releases and checks the on-disk state a launcher run leaves
 * behind. Packs are pseudo-random bytes seeded by tag and index, so two tags differ except in the
 * shared file. soundInstallation checks the installation root in a fixed order and returns the
 * first problem it finds. missingBytes estimates, from the object store and its partial files,
 * what a later install must still download.
 */
#include "tests/helpers/hardening/release_state.h"

#include <fstream>
#include <random>

#include "tests/support/temp_dir.h"
#include "updates/updater.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace pel::test {

namespace {

// Each 64-bit draw fills eight bytes, lowest byte first. The last word is cut short, so a size of
// 10 uses two draws and keeps 2 bytes of the second. The same seed string always gives the same
// bytes.
std::string noise(const std::string& seed, std::uint64_t size) {
    std::seed_seq sequence(seed.begin(), seed.end());
    std::mt19937_64 generator(sequence);
    std::string bytes(size, '\0');
    for (std::uint64_t i = 0; i < size; i += 8) {
        const std::uint64_t word = generator();
        for (std::uint64_t j = 0; j < 8 && i + j < size; ++j)
            bytes[i + j] = static_cast<char>(word >> (8 * j));
    }
    return bytes;
}

}  // namespace

Files bulkyGameFiles(const std::string& tag, int packs, std::uint64_t packBytes) {
    Files files = gameFiles(tag);
    for (int i = 0; i < packs; ++i)
        files["data/pack" + std::to_string(i) + ".bin"] = noise(tag + "/" + std::to_string(i), packBytes);
    // Half a pack, with the same seed for every tag, so it is already stored when a later release
    // is installed.
    files["data/shared.bin"] = noise("shared", packBytes / 2);
    // Identical bytes give the same hash, so one object backs two manifest entries.
    files["data/pack0-copy.bin"] = files["data/pack0.bin"];
    return files;
}

fs::path installationRoot(const fs::path& state) {
    const fs::path file = state / "installation.json";
    if (!fs::exists(file)) return state;
    // Throws if the file is unreadable JSON or lacks "directory".
    return fs::path(json::parse(readFile(file)).at("directory").get<std::string>());
}

std::string soundInstallation(const fs::path& root, const std::set<std::string>& revisions,
                              bool allowNone, std::string* active) {
    if (active) active->clear();
    const fs::path download = root / "download.json";
    // Checked before current.json, so a broken download is reported even when no release is active
    // yet.
    if (fs::exists(download)) {
        try {
            updates::validateManifest(json::parse(readFile(download)).at("manifest"),
                                      updates::Component::game);
        } catch (const std::exception& error) {
            return "download.json is broken: " + std::string(error.what());
        }
    }
    const fs::path current = root / "current.json";
    if (!fs::exists(current)) return allowNone ? "" : "no active release in " + root.string();
    json manifest;
    try {
        manifest = json::parse(readFile(current));
        updates::validateManifest(manifest, updates::Component::game);
    } catch (const std::exception& error) {
        return "current.json is broken: " + std::string(error.what());
    }
    const std::string revision = manifest.at("revision").get<std::string>();
    // Any revision outside `revisions` fails, including a valid older one.
    if (!revisions.count(revision)) return "unexpected active revision " + revision;
    const fs::path release = root / "releases" / revision;
    try {
        // Compared as parsed JSON, so formatting differences don't count.
        if (json::parse(readFile(release / "manifest.json")) != manifest)
            return "the release's manifest.json differs from current.json";
    } catch (const std::exception& error) {
        return "the release's manifest.json is broken: " + std::string(error.what());
    }
    for (const json& entry : manifest.at("files")) {
        const fs::path file = release / entry.at("path").get<std::string>();
        if (!fs::is_regular_file(file)) return "missing file " + file.string();
        // Size is checked first, and only a file of the right size is hashed.
        if (fs::file_size(file) != entry.at("size").get<std::uint64_t>() ||
            updates::sha256(file) != entry.at("sha256").get<std::string>())
            return "damaged file " + file.string();
    }
    if (active) *active = revision;
    return "";
}

std::uint64_t missingBytes(const fs::path& root, const json& manifest) {
    std::set<std::string> seen;
    std::uint64_t missing = 0;
    for (const json& entry : manifest.at("files")) {
        const std::string sha256 = entry.at("sha256").get<std::string>();
        const std::uint64_t size = entry.at("size").get<std::uint64_t>();
        // Counts each hash once, so the pack and its copy cost one download.
        if (!seen.insert(sha256).second) continue;
        const fs::path object = root / "objects" / sha256;
        const fs::path partial = root / "objects" / (sha256 + ".part");
        // An object counts as present only when both its size and its hash match; a short or
        // corrupt object counts as wholly missing.
        if (fs::is_regular_file(object) && fs::file_size(object) == size &&
            updates::sha256(object) == sha256)
            continue;
        std::uint64_t have = 0;
        // A partial file larger than the object counts as holding nothing. For 1048576 bytes with
        // 300000 in .part, 748576 are missing.
        if (fs::is_regular_file(partial) && fs::file_size(partial) <= size) have = fs::file_size(partial);
        missing += size - have;
    }
    return missing;
}

}  // namespace pel::test
