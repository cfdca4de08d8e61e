// A move of the game killed at any moment leaves "installation.json" naming a whole
// installation, with the objects and the partial download it held before.
#include <iostream>
#include <thread>

#include "tests/helpers/hardening/hardening_fixture.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono;

namespace pel::test {
namespace {

class KillDuringMove : public HardeningTest {
protected:
    std::vector<std::string> moveArguments(const fs::path& target) const {
        return {"--move-game", target.string(), "--state", state().string()};
    }
};

TEST_F(KillDuringMove, LeavesAWholeInstallationWithItsPendingDownload) {
    const int runs = hardeningRuns(20);
    const json installed = publishGame("m0", 4, 2 << 20);
    const LauncherResult first = runLauncher(installArguments(), home());
    ASSERT_EQ(first.exitCode, 0) << first.err;

    // A download of the next release cut half-way: its partial files must travel too.
    const json pending = publishGame("m1", 4, 2 << 20);
    {
        ChildProcess child(builtLauncher(), installArguments(), home());
        ASSERT_TRUE(waitFor([&] { return missingBytes(state(), pending) < 6u << 20; }, seconds(60)));
        child.kill();
    }
    const std::uint64_t stillMissing = missingBytes(state(), pending);
    ASSERT_LT(stillMissing, 10u << 20);
    ASSERT_TRUE(fs::exists(state() / "download.json"));

    auto start = steady_clock::now();
    const LauncherResult moved = runLauncher(moveArguments(temp / "games" / "0"), home());
    const auto full = duration_cast<microseconds>(steady_clock::now() - start);
    ASSERT_EQ(moved.exitCode, 0) << moved.err;

    int killed = 0, switched = 0;
    for (int run = 1; run <= runs; ++run) {
        const fs::path before = installationRoot(state());
        ChildProcess child(builtLauncher(), moveArguments(temp / "games" / std::to_string(run)), home());
        std::this_thread::sleep_for(randomDelay(full + full / 5));
        if (child.kill()) ++killed;
        const fs::path root = installationRoot(state());
        if (root != before) ++switched;
        ASSERT_EQ(soundInstallation(root, {installed.at("revision")}, false), "") << "run " << run;
        ASSERT_TRUE(fs::exists(root / "download.json")) << "run " << run;
        ASSERT_EQ(missingBytes(root, installed), 0u) << "run " << run;
        ASSERT_EQ(missingBytes(root, pending), stillMissing) << "run " << run;
        // A killed move leaves a half-filled target behind; the long mode would pile
        // them up.
        for (const auto& folder : fs::directory_iterator(temp / "games"))
            if (folder.path() != root) fs::remove_all(folder.path());
    }
    std::cout << "killed moves: " << killed << ", of which after the switch: " << switched
              << ", runs: " << runs << std::endl;

    // The download resumes where it stopped, at whichever root is now active.
    server.clearRequests();
    const LauncherResult finished = runLauncher(installArguments(), home());
    ASSERT_EQ(finished.exitCode, 0) << finished.err;
    EXPECT_EQ(soundInstallation(installationRoot(state()), {pending.at("revision")}, false), "");
    EXPECT_EQ(requestedBytes(pending), stillMissing + fs::file_size(tree / "current" / "windows-x64.json"));
    EXPECT_GT(killed, 0);
}

}  // namespace
}  // namespace pel::test
