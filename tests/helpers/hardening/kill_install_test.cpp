// An install killed at any moment leaves the previous release active and intact (or
// the new one, once activated), and the next install fetches only what is missing.
#include <algorithm>
#include <iostream>
#include <thread>

#include "tests/helpers/hardening/hardening_fixture.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono;

namespace pel::test {
namespace {

constexpr int packs = 4;
constexpr std::uint64_t packBytes = 1 << 20;

class KillDuringInstall : public HardeningTest {
protected:
    // Installs to the end and checks that `manifest` is active and nothing was
    // fetched twice; returns how long the run took.
    microseconds completeInstall(const json& manifest) {
        const std::uint64_t missing = missingBytes(state(), manifest) +
                                      fs::file_size(tree / "current" / "windows-x64.json");
        server.clearRequests();
        const auto start = steady_clock::now();
        const LauncherResult result = runLauncher(installArguments(), home());
        const auto took = duration_cast<microseconds>(steady_clock::now() - start);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        std::string active;
        EXPECT_EQ(soundInstallation(state(), {manifest.at("revision")}, false, &active), "");
        EXPECT_FALSE(fs::exists(state() / "download.json"));
        EXPECT_EQ(requestedBytes(manifest), missing);
        return took;
    }
};

TEST_F(KillDuringInstall, KeepsOneWholeReleaseActiveAndResumesWithoutRefetching) {
    const int runs = hardeningRuns(20);
    const json first = publishGame("r0", packs, packBytes);
    // A first install killed before any release is active must leave none or a whole one.
    {
        ChildProcess child(builtLauncher(), installArguments(), home());
        std::this_thread::sleep_for(milliseconds(150));
        child.kill();
        EXPECT_EQ(soundInstallation(state(), {first.at("revision")}, true), "");
    }
    // The kill window follows the longest whole install seen so far.
    microseconds window = completeInstall(first);

    json previous = first;
    int attempts = 0, killed = 0, afterActivation = 0;
    for (int run = 1; attempts < runs; ++run) {
        const json next = publishGame("r" + std::to_string(run), packs, packBytes);
        const std::set<std::string> either = {previous.at("revision"), next.at("revision")};
        // Some rounds are killed twice before they may finish, so that a resumed
        // transfer is itself cut.
        for (int attempt = 0; attempt < 1 + run % 2; ++attempt, ++attempts) {
            ChildProcess child(builtLauncher(), installArguments(), home());
            // Half as long again, so that some kills land after the activation and
            // some runs end before theirs.
            std::this_thread::sleep_for(randomDelay(window + window / 2));
            const bool wasKilled = child.kill();
            std::string active;
            ASSERT_EQ(soundInstallation(state(), either, false, &active), "")
                << "run " << run << " attempt " << attempt;
            killed += wasKilled;
            afterActivation += wasKilled && active == next.at("revision");
        }
        window = std::max(window, completeInstall(next));
        if (HasFailure()) FAIL() << "run " << run;
        previous = next;
    }
    std::cout << "runs: " << attempts << ", killed: " << killed
              << ", of which after activation: " << afterActivation << std::endl;
    EXPECT_GT(killed, 0);

    // An install of the release that is already active (a repair, or a second run
    // of the same update) writes into the directory that the game runs from.
    int killedInActive = 0;
    for (int run = 0; run < runs / 2; ++run) {
        ChildProcess child(builtLauncher(), installArguments(), home());
        std::this_thread::sleep_for(randomDelay(window));
        killedInActive += child.kill();
        ASSERT_EQ(soundInstallation(state(), {previous.at("revision")}, false), "") << "run " << run;
    }
    std::cout << "killed installs of the active release: " << killedInActive << std::endl;
}

}  // namespace
}  // namespace pel::test
