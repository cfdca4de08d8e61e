/*
 * Gives each hardening test two temporary directories, an update server that serves the `tree`
 * directory, and a random generator seeded from the environment or a fresh device draw.
 * publishGame writes a release into that same tree. requestedBytes then works out, from the
 * server's request log, how many body bytes the launcher asked for. Members are built in
 * declaration order, so `tree` exists before `server` takes its path.
 */
#include "tests/helpers/hardening/hardening_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

namespace fs = std::filesystem;
using nlohmann::json;

namespace pel::test {

// An unset or empty variable gives `ciDefault`. Anything else is clamped to at least 1, so "0" or
// "abc" (which atoi reads as 0) gives 1 run.
int hardeningRuns(int ciDefault) {
    const char* value = std::getenv("PEL_HARDENING_RUNS");
    return value && *value ? std::max(1, std::atoi(value)) : ciDefault;
}

namespace {

// A non-numeric variable reads as seed 0, because strtoull stops at the first non-digit.
std::uint64_t chooseSeed() {
    const char* value = std::getenv("PEL_HARDENING_SEED");
    return value && *value ? std::strtoull(value, nullptr, 10) : std::random_device{}();
}

UpdateServer::Options serverOn(const fs::path& folder) {
    UpdateServer::Options options;
    options.tree = folder;
    return options;
}

}  // namespace

// `random` is declared before `seed`, so it can only be seeded in the body, once `seed` is known.
HardeningTest::HardeningTest() : server(serverOn(tree.path())), seed(chooseSeed()) {
    random.seed(seed);
    // Printed on failure, so that a broken sequence can be replayed.
    RecordProperty("seed", std::to_string(seed));
    // Also written to standard output, so a passing run's sequence can be replayed too.
    std::cout << "PEL_HARDENING_SEED=" << seed << std::endl;
    // The state directory must exist before any test writes partial objects into it.
    fs::create_directories(state());
}

std::vector<std::string> HardeningTest::installArguments() const {
    return {"--install", "--no-self-update", "--state", state().string(), "--url", server.url(),
            "--allow-local-http"};
}

json HardeningTest::publishGame(const std::string& tag, int packs, std::uint64_t packBytes) {
    return publishFiles(bulkyGameFiles(tag, packs, packBytes), tree.path(), "game");
}

// The manifest route counts the current file's whole size on disk. An object route counts its size
// less the Range start; for "bytes=300000-" on 1048576 bytes that is 748576. Other routes add
// nothing.
std::uint64_t HardeningTest::requestedBytes(const json& manifest) const {
    std::uint64_t total = 0;
    for (const ServerRequest& request : server.requests()) {
        if (request.route == "/current/windows-x64.json") {
            total += fs::file_size(tree / "current" / "windows-x64.json");
            continue;
        }
        for (const json& entry : manifest.at("files")) {
            // Entries that share a hash stop at the first match, so each request is counted once.
            if (request.route != "/objects/" + entry.at("sha256").get<std::string>()) continue;
            std::uint64_t start = 0;
            const std::string range = request.header("range");
            // stoull reads "300000-" up to the dash.
            if (!range.empty()) start = std::stoull(range.substr(range.find('=') + 1));
            total += entry.at("size").get<std::uint64_t>() - start;
            break;
        }
    }
    return total;
}

std::chrono::microseconds HardeningTest::randomDelay(std::chrono::microseconds limit) {
    // Both ends are inclusive, so `limit` itself can be drawn.
    std::uniform_int_distribution<std::int64_t> draw(0, limit.count());
    return std::chrono::microseconds(draw(random));
}

}  // namespace pel::test
