// Installing, pausing and resuming the game from the window's primary button, against
// a real update server on 127.0.0.1.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/launcher/window_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/support/update_server.h"

namespace pel::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The fixture members are built in declaration order, so the X display and the update server exist
// before any window starts. They are destroyed in the reverse order.
class WindowInstall : public ::testing::Test {
protected:
    void SetUp() override {
        // Without an X server the test is skipped, not failed.
        if (!display.available()) GTEST_SKIP() << "no X server available";
    }

    // Points the launcher at the local test server over plain HTTP and turns off its own
    // self-update, so only the game release is involved. Extra arguments are appended after these.
    LauncherWindow::Setup online(std::vector<std::string> more = {}) {
        std::vector<std::string> arguments = {"--url", server.url(), "--allow-local-http",
                                              "--no-self-update", "--capture",
                                              (work / "last-frame.png").string()};
        arguments.insert(arguments.end(), more.begin(), more.end());
        // The empty launcher directory selects the built launcher-dir, and the empty map adds no
        // environment.
        return {{}, arguments, {}};
    }

    Display display;
    UpdateServer server;
    TempDir work;
    TempDir scratch;
};

TEST_F(WindowInstall, FirstStartInstallsThroughThePrimaryButton) {
    const json manifest = publishGame(server.tree(),
                                      {{"pellmora.exe", "game"}, {"data/combat.json", "{}"},
                                       {"data/gameplay.json", "{}"}},
                                      scratch / "release");
    LauncherWindow launcher(display, work, online());

    // The start-up check finds the release and offers to install it.
    const json ready = launcher.waitFor([&](const json& d) {
        // The status strings are the launcher's own French labels, so they must match its text
        // exactly.
        return d["busy"] == false && d["online"] == true && d["status"] == "Prêt à installer";
    });
    ASSERT_FALSE(ready.is_null()) << launcher.diagnostics().dump(2) << launcher.errors();
    EXPECT_EQ(ready["latestCommit"], manifest["commit"]);
    // An empty gameCommit means no release is installed yet.
    EXPECT_EQ(ready["gameCommit"], "");

    ASSERT_TRUE(launcher.click("play"));
    const json installed = launcher.waitFor([&](const json& d) {
        return d["busy"] == false && d["status"] == "Jeu à jour";
    });
    ASSERT_FALSE(installed.is_null()) << launcher.diagnostics().dump(2);
    EXPECT_EQ(installed["gameCommit"], manifest["commit"]);
    EXPECT_EQ(installed["downloadPending"], false);
    EXPECT_TRUE(fs::is_regular_file(launcher.stateDirectory() / "releases" /
                                    manifest["revision"].get<std::string>() / "pellmora.exe"));

    // A first start without frame limit records the desktop shortcut it made.
    const json preferences =
        json::parse(readFile(launcher.stateDirectory() / "launcher/preferences.json"));
    // The comparison is on the whole object, so any extra key written on a first start would fail
    // it.
    EXPECT_EQ(preferences, json({{"desktopShortcutCreated", true}, {"editor", false}}));

    // The window is closed through its own control, and the exit code must then be 0.
    ASSERT_TRUE(launcher.click("close-window"));
    EXPECT_EQ(launcher.exit(), 0) << launcher.errors();
}

TEST_F(WindowInstall, PauseKeepsTheDownloadAndTheButtonResumesIt) {
    // A large object whose transfer halts for a while halfway, so Pause meets it running.
    std::string big(6 << 20, '\0');
    // Each byte is computed from its index, so the 6 MiB object is not uniform.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = char((i * 2654435761u) >> 13);
    const json manifest = publishGame(server.tree(),
                                      {{"pellmora.exe", "game"}, {"data/big.bin", big},
                                       {"data/combat.json", "{}"}, {"data/gameplay.json", "{}"}},
                                      scratch / "release");
    std::string bigObject;
    for (const json& file : manifest["files"])
        if (file["path"] == "data/big.bin") bigObject = file["sha256"];
    const std::string route = "/objects/" + bigObject;
    // The transfer pauses once after 2 MiB (2 << 20 = 2097152 bytes), which gives Pause a download
    // still in flight.
    server.setFault(route, {{"stallAfter", 2 << 20}, {"stall", 3}, {"times", 1}});

    LauncherWindow launcher(display, work, online());
    ASSERT_FALSE(launcher.waitFor([](const json& d) {
        return d["busy"] == false && d["online"] == true;
    }).is_null()) << launcher.errors();
    ASSERT_TRUE(launcher.click("play"));
    // Pause while the transfer halts, with bytes received that the resumption must keep.
    const json downloading = launcher.waitFor([](const json& d) {
        // The wait requires the pause control to be present and at least 2 MiB received, so the
        // click below lands while the transfer has stopped.
        return d["busy"] == true && d["status"] == "Installation en cours" &&
               d["items"].contains("pause") &&
               d["progress"]["done"].get<std::uint64_t>() >= (2u << 20);
    });
    ASSERT_FALSE(downloading.is_null()) << launcher.diagnostics().dump(2);

    ASSERT_TRUE(launcher.click("pause"));
    const json paused = launcher.waitFor([](const json& d) {
        return d["busy"] == false && d["paused"] == true;
    });
    ASSERT_FALSE(paused.is_null()) << launcher.diagnostics().dump(2);
    EXPECT_EQ(paused["status"], "Téléchargement en pause");
    EXPECT_EQ(paused["downloadPending"], true);
    EXPECT_EQ(paused["gameCommit"], "");
    // Exactly the bytes sent before the stall are kept, which is the offset the resumption must
    // ask for.
    EXPECT_EQ(paused["progress"]["done"], 2u << 20);
    const json record = json::parse(readFile(launcher.stateDirectory() / "download.json"));
    EXPECT_EQ(record["paused"], true) << record.dump();

    // REPRENDRE: the same button resumes, and the big object continues where it stopped.
    ASSERT_TRUE(launcher.click("play"));
    const json installed = launcher.waitFor([](const json& d) {
        return d["busy"] == false && d["status"] == "Jeu à jour";
    });
    ASSERT_FALSE(installed.is_null()) << launcher.diagnostics().dump(2);
    EXPECT_EQ(installed["paused"], false);
    EXPECT_EQ(installed["downloadPending"], false);
    EXPECT_EQ(installed["gameCommit"], manifest["commit"]);
    // The download record is removed once the install completes.
    EXPECT_FALSE(fs::exists(launcher.stateDirectory() / "download.json"));
    const auto requests = server.requests(route);
    ASSERT_GE(requests.size(), 2u);
    // The last request for the object must resume at byte 2097152 with an open-ended range, rather
    // than start again from zero.
    EXPECT_EQ(requests.back().header("range"), "bytes=" + std::to_string(2u << 20) + "-");

    ASSERT_TRUE(launcher.click("close-window"));
    EXPECT_EQ(launcher.exit(), 0) << launcher.errors();
}

}  // namespace
}  // namespace pel::test
