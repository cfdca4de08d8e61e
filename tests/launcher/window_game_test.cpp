// Starting the game from the primary button with the stand-in game, and what the
// window shows once it has ended; offline starts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/launcher/window_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/support/update_server.h"

namespace pel::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The status dot of a 1280 x 720 window, as captured.
std::vector<int> statusDot(const Image& frame) {
    // The captured window is 720 px high, so s = 720/810 ≈ 0.889. The dot is sampled at x =
    // round(43 × 0.889) = 38 and y = round(270 × 0.889) = 240.
    const double s = 720.0 / 810;
    return frame.at(int(std::lround((38 + 5) * s)), int(std::lround(270 * s)));
}

class WindowGame : public ::testing::Test {
protected:
    void SetUp() override {
        if (!display.available()) GTEST_SKIP() << "no X server available";
    }
    Display display;
};

TEST_F(WindowGame, PlayStartsTheInstalledGameAndReportsItsEnd) {
    struct Case {
        const char* name;
        bool online;
        bool editor;
        int exitCode;
    };
    const Case cases[] = {
        {"offline, workshop on, game fails", false, true, 3},
        {"online with statistics, game succeeds", true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own server and folders, so nothing installed or recorded carries over
        // between cases.
        UpdateServer server;
        TempDir work;
        TempDir scratch;
        const json manifest = publishGame(
            server.tree(),
            {{"pellmora.exe", readFile(standinGame())}, {"data/combat.json", "{}"},
             {"data/gameplay.json", "{}"}},
            scratch / "release",
            {"--executable", "pellmora.exe", "--capability", "rendering-statistics-v1"});
        const fs::path state = work / "state";
        // The game is installed before the window opens. The launcher therefore starts with it
        // already present and only checks it.
        installGame(state, server.url());
        const fs::path release = state / "releases" / manifest["revision"].get<std::string>();
        writeFile(release / "exit-code.txt", std::to_string(c.exitCode));
        // The preferences mark the shortcut as already created and set the editor choice per case.
        // The workshop case then expects `--editor` on the command line.
        writeFile(state / "launcher/preferences.json",
                  json({{"desktopShortcutCreated", true}, {"editor", c.editor}}).dump());

        std::vector<std::string> arguments = {"--no-self-update", "--capture",
                                              (work / "last.png").string()};
        if (c.online) {
            // The online case talks to the local server over plain HTTP, which needs the explicit
            // allowance.
            arguments.insert(arguments.end(), {"--url", server.url(), "--allow-local-http"});
        } else {
            arguments.push_back("--offline");
        }
        LauncherWindow launcher(display, work, {{}, arguments, {}});
        // The ready status differs by mode: offline can only say the game is installed, while
        // online confirms it is up to date.
        const char* ready = c.online ? "Jeu à jour" : "Jeu installé";
        // `waitFor` returns null when the condition never holds. The message then dumps the last
        // diagnostics and the errors.
        ASSERT_FALSE(launcher.waitFor([&](const json& d) {
            return d["busy"] == false && d["status"] == ready;
        }).is_null()) << launcher.diagnostics().dump(2) << launcher.errors();

        ASSERT_TRUE(launcher.click("play"));
        ASSERT_FALSE(launcher.waitFor([&](const json&) {
            return fs::exists(release / "launch.json");
        }).is_null());
        const json ended = launcher.waitFor([&](const json& d) { return d["status"] == ready; });
        ASSERT_FALSE(ended.is_null()) << launcher.diagnostics().dump(2);
        // Two more frames are drawn after the game's end, so the final capture shows the ended
        // state.
        launcher.nextFrames(2);

        const json launch = json::parse(readFile(release / "launch.json"));
        std::vector<std::string> expected = {(release / "pellmora.exe").string(), "--root",
                                             release.string(), "--save",
                                             (state / "progression.json").string()};
        if (c.editor) expected.push_back("--editor");
        if (c.online) {
            // Sharing is on: the play session's report path is handed over, and the
            // stand-in writes its report there.
            const std::vector<std::string> arguments = launch["arguments"];
            // Sharing adds exactly two arguments: the option and a session report path.
            ASSERT_EQ(arguments.size(), expected.size() + 2) << launch.dump();
            const fs::path report = arguments.back();
            EXPECT_EQ(report.parent_path(), state / "telemetry/sessions");
            EXPECT_TRUE(fs::exists(report));
            expected.insert(expected.end(), {"--performance-report", report.string()});
        }
        EXPECT_EQ(launch["arguments"], json(expected));
        EXPECT_EQ(launch["workingDirectory"], release.string());

        // Closing through the window's own button must end the run with exit code 0. The final
        // frame is then captured to `last.png`.
        ASSERT_TRUE(launcher.click("close-window"));
        ASSERT_EQ(launcher.exit(), 0) << launcher.errors();
        // A game that fails turns the status dot red with the repair sentence; a normal
        // end leaves the installed game's green.
        const std::vector<int> dot = statusDot(readPng(work / "last.png"));
        // After a failed game the dot turns red, taken as red above 200 and green below 180. After
        // a normal end it stays green, taken as red below 160 and green above 200.
        if (c.exitCode != 0) {
            EXPECT_GT(dot[0], 200);
            EXPECT_LT(dot[1], 180);
        } else {
            EXPECT_LT(dot[0], 160);
            EXPECT_GT(dot[1], 200);
        }
    }
}

TEST_F(WindowGame, OfflineWithoutTheGameThePrimaryButtonWaits) {
    TempDir work;
    LauncherWindow launcher(display, work,
                            {{}, {"--offline", "--capture", (work / "last.png").string()}, {}});
    // At least two frames are drawn first, so the item rectangles exist before the click.
    ASSERT_FALSE(launcher.waitFor([](const json& d) { return d["frames"] >= 2; }).is_null())
        << launcher.errors();
    ASSERT_TRUE(launcher.click("play"));
    // Five frames after the click, the launcher is still idle and offline, and still shows the
    // status of a game yet to be installed.
    const json after = launcher.nextFrames(5);
    EXPECT_EQ(after["busy"], false);
    EXPECT_EQ(after["status"], "Prêt à installer");
    EXPECT_EQ(after["online"], false);
    ASSERT_TRUE(launcher.click("close-window"));
    ASSERT_EQ(launcher.exit(), 0) << launcher.errors();
    // No download record was written, which shows that the click started no job.
    EXPECT_FALSE(fs::exists(launcher.stateDirectory() / "download.json"));
    // No job ran and failed: the dot keeps the gold of a game still to install.
    const std::vector<int> dot = statusDot(readPng(work / "last.png"));
    // Gold is taken as red above 200, green above 170 and blue below 150.
    EXPECT_GT(dot[0], 200);
    EXPECT_GT(dot[1], 170);
    EXPECT_LT(dot[2], 150);
}

}  // namespace
}  // namespace pel::test
