// Under cut connections, stalls and wrong bytes from the server, repeated installs
// converge to an intact active release and fetch no byte twice beyond what a fault
// itself spoiled.
#include <cstdlib>
#include <iostream>

#include "tests/helpers/hardening/hardening_fixture.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono;

namespace pel::test {
namespace {

// Megabytes of the release: 64 in CI, more in the long mode.
std::uint64_t releaseMegabytes() {
    const char* value = std::getenv("PEL_HARDENING_RELEASE_MB");
    return value && *value ? std::strtoull(value, nullptr, 10) : 64;
}

struct Fault {
    json description;
    // Bytes the server may send that the client has to fetch again.
    std::uint64_t spoils;
};

class FaultyServer : public HardeningTest {
protected:
    // One fault for one object's next request, drawn from every kind the server knows.
    Fault drawFault(std::uint64_t size) {
        std::uniform_int_distribution<std::uint64_t> anywhere(0, size);
        switch (std::uniform_int_distribution<int>(0, 5)(random)) {
        case 0:
            return {{{"cutAfter", anywhere(random)}}, 0};
        case 1:
            return {{{"stall", 0.3}, {"stallAfter", anywhere(random)}}, 0};
        case 2:
            // The whole object is refused by its SHA-256 and fetched again.
            return {{{"corrupt", true}}, size};
        case 3:
            return {{{"status", 503}}, 0};
        case 4:
            // A resumed request answered whole restarts the partial file.
            return {{{"ignoreRange", true}, {"cutAfter", anywhere(random)}}, size};
        default:
            // A partial answer for the wrong bytes is refused before anything is kept,
            // but the server may already have pushed some into the connection.
            return {{{"status", 206}, {"contentRange", "bytes 0-0/1"}}, size};
        }
    }
};

TEST_F(FaultyServer, RepeatedInstallsConvergeWithoutRefetchingKeptBytes) {
    const std::uint64_t megabytes = releaseMegabytes();
    constexpr int packs = 8;
    // Eight packs and a shared file of half a pack.
    const std::uint64_t packBytes = (megabytes << 20) * 2 / (2 * packs + 1);
    const json previous = publishGame("f0", 1, 1 << 20);
    const LauncherResult first = runLauncher(installArguments(), home());
    ASSERT_EQ(first.exitCode, 0) << first.err;

    const json manifest = publishGame("f1", packs, packBytes);
    const std::uint64_t needed = missingBytes(state(), manifest);
    const std::uint64_t manifestBytes = fs::file_size(tree / "current" / "windows-x64.json");
    std::vector<json> objects;
    for (const json& entry : manifest.at("files"))
        if (!fs::exists(state() / "objects" / entry.at("sha256").get<std::string>())) objects.push_back(entry);

    server.reset();
    std::uint64_t spoilable = 0;
    int faults = 0, attempts = 0, failures = 0;
    std::string active;
    const int limit = 60;
    while (attempts < limit) {
        ++attempts;
        // In the first half every object's next request meets a fault; the second
        // half is clean, so the runs must converge by then.
        std::vector<std::pair<std::string, std::uint64_t>> armed;
        if (attempts <= limit / 2) {
            for (const json& entry : objects) {
                Fault fault = drawFault(entry.at("size").get<std::uint64_t>());
                fault.description["times"] = 1;
                const std::string route = "/objects/" + entry.at("sha256").get<std::string>();
                server.setFault(route, fault.description);
                armed.emplace_back(route, fault.spoils);
            }
        }
        server.clearRequests();
        const LauncherResult result = runLauncher(installArguments(), home(), seconds(300));
        // Only the faults that a request met count, with what they may spoil.
        for (const auto& [route, spoils] : armed) {
            if (server.requests(route).empty()) continue;
            ++faults;
            spoilable += spoils;
        }
        for (const auto& [route, spoils] : armed) server.clearFault(route);
        ASSERT_EQ(soundInstallation(state(), {previous.at("revision"), manifest.at("revision")}, false,
                                    &active),
                  "")
            << "attempt " << attempts;
        if (result.exitCode == 0) break;
        ++failures;
        // Every failure is one the player can read, never a crash.
        ASSERT_EQ(result.exitCode, 1) << result.err;
        ASSERT_FALSE(result.err.empty());
        ASSERT_EQ(active, previous.at("revision").get<std::string>());
    }
    ASSERT_EQ(active, manifest.at("revision").get<std::string>()) << "no convergence in " << limit;
    const std::uint64_t sent = server.bodyBytesSent();
    std::cout << "release bytes: " << needed << ", sent: " << sent << ", runs: " << attempts
              << ", failed runs: " << failures << ", faults: " << faults
              << ", bytes a fault may spoil: " << spoilable << std::endl;
    EXPECT_GE(sent, needed);
    EXPECT_LE(sent, needed + attempts * manifestBytes + spoilable);
}

}  // namespace
}  // namespace pel::test
