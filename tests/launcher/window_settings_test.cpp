// The settings window: its controls, the workshop preference, uninstalling with its
// confirmation, and moving the game through the folder box.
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

// These are the twelve controls that openSettings waits for and that the layout checks compare
// pair by pair.
const std::vector<std::string> settingsIds = {
    "editor", "desktop-shortcut", "check", "repair", "installation-directory", "browse",
    "move", "folder", "uninstall", "share-statistics", "statistics", "close-panel"};

bool overlap(const json& a, const json& b) {
    const auto value = [](const json& r, int k) { return r[k].get<double>(); };
    // Strict comparisons mean that rectangles which only share an edge do not overlap. For
    // example, [0,0,10,10] and [10,0,5,5] fail 10 < 10 and count as apart.
    return value(a, 0) < value(b, 0) + value(b, 2) && value(b, 0) < value(a, 0) + value(a, 2) &&
           value(a, 1) < value(b, 1) + value(b, 3) && value(b, 1) < value(a, 1) + value(a, 3);
}

class WindowSettings : public ::testing::Test {
protected:
    // Each test starts with a release already installed into work/state, as if the launcher had
    // run before.
    void SetUp() override {
        if (!display.available()) GTEST_SKIP() << "no X server available";
        manifest = publishGame(server.tree(),
                               {{"pellmora.exe", "game"}, {"data/combat.json", "{}"},
                                {"data/gameplay.json", "{}"}},
                               scratch / "release");
        // The state folder is the one LauncherWindow later passes with --state.
        installGame(work / "state", server.url());
        // The shortcut was made on an earlier start; this run must not redo it.
        writeFile(work / "state/launcher/preferences.json",
                  R"({"desktopShortcutCreated": true, "theme": "abyss"})");
    }

    // Opens the settings window and waits until all of its controls are laid out.
    json openSettings(LauncherWindow& launcher) {
        // Waiting for two frames first lets the window lay out before its "settings" control is
        // clicked.
        if (launcher.waitFor([](const json& d) { return d["frames"] >= 2; }).is_null())
            return nullptr;
        if (!launcher.click("settings")) return nullptr;
        return launcher.waitFor([](const json& d) {
            for (const std::string& id : settingsIds)
                if (!d["items"].contains(id)) return false;
            return true;
        });
    }

    // Scrolls the settings window until the control is fully visible.
    static bool reveal(LauncherWindow& launcher, const std::string& id) {
        // With s ≈ 0.889, the visible band runs from y ≈ 84.4 to y ≈ 675.6, and the wheel turns at
        // x ≈ 631.1, y 360, inside the side window.
        return launcher.reveal(id, 50 * s + 40, 720 - 50 * s, (panelLeft + panelRight) / 2, 360);
    }

    // The side window of a 1280 x 720 window.
    static constexpr double s = 720.0 / 810;
    // 425 * s ≈ 377.8 pixels from the left edge; panelRight = panelLeft + 570 * s ≈ 884.4.
    static constexpr double panelLeft = 410 * s + 15 * s;
    static constexpr double panelRight = panelLeft + 570 * s;

    Display display;
    UpdateServer server;
    TempDir work;
    TempDir scratch;
    json manifest;
};

TEST_F(WindowSettings, ControlsWorkshopAndUninstall) {
    // --offline keeps this run from contacting the server, so the status reflects only the
    // installed release.
    LauncherWindow launcher(display, work, {{}, {"--offline"}, {}});
    const json opened = openSettings(launcher);
    ASSERT_FALSE(opened.is_null()) << launcher.diagnostics().dump(2) << launcher.errors();
    EXPECT_EQ(opened["status"], "Jeu installé");

    // Every control lies across the side window (1280 x 720: scale 720 / 810), which
    // scrolls vertically; none lies on another.
    const json& items = opened["items"];
    for (const std::string& id : settingsIds) {
        const json& r = items[id];
        EXPECT_GE(r[0].get<double>(), panelLeft) << id;
        EXPECT_LE(r[0].get<double>() + r[2].get<double>(), panelRight) << id;
        EXPECT_GT(r[2].get<double>(), 0) << id;
        for (const std::string& other : settingsIds) {
            // Comparing only against names that sort earlier checks each pair once and never an
            // item against itself.
            if (other < id) {
                EXPECT_FALSE(overlap(r, items[other])) << id << " / " << other;
            }
        }
    }

    // The workshop box is saved at once, keeping keys the launcher does not know.
    ASSERT_TRUE(launcher.click("editor"));
    const fs::path preferences = launcher.stateDirectory() / "launcher/preferences.json";
    const auto saved = [&] {
        return fs::exists(preferences) &&
               json::parse(readFile(preferences)).value("editor", false) == true;
    };
    // The condition ignores the document and polls the file, so waitFor serves only as a bounded
    // retry loop here.
    ASSERT_FALSE(launcher.waitFor([&](const json&) { return saved(); }).is_null());
    EXPECT_EQ(json::parse(readFile(preferences)),
              json({{"desktopShortcutCreated", true}, {"editor", true}, {"theme", "abyss"}}));

    // The uninstall control may lie below the visible band, so it is scrolled into view before the
    // click.
    ASSERT_TRUE(reveal(launcher, "uninstall"));
    ASSERT_TRUE(launcher.click("uninstall"));
    ASSERT_FALSE(launcher.waitFor([](const json& d) {
        return d["items"].contains("confirm-uninstall");
    }).is_null());
    ASSERT_TRUE(launcher.click("confirm-uninstall"));
    const json removed = launcher.waitFor([](const json& d) {
        return d["busy"] == false && d["gameCommit"] == "";
    });
    ASSERT_FALSE(removed.is_null()) << launcher.diagnostics().dump(2);
    EXPECT_EQ(removed["status"], "Prêt à installer");
    // Uninstalling removes both the current-release pointer and the release folder itself.
    EXPECT_FALSE(fs::exists(launcher.stateDirectory() / "current.json"));
    EXPECT_FALSE(fs::exists(launcher.stateDirectory() / "releases" /
                            manifest["revision"].get<std::string>()));

    ASSERT_TRUE(launcher.click("close-window"));
    EXPECT_EQ(launcher.exit(), 0) << launcher.errors();
}

TEST_F(WindowSettings, TheFolderBoxMovesTheGame) {
    LauncherWindow launcher(display, work, {{}, {"--offline"}, {}});
    ASSERT_FALSE(openSettings(launcher).is_null()) << launcher.errors();

    const fs::path target = work / "Jeux/Pellmora moved";
    ASSERT_TRUE(reveal(launcher, "move"));
    ASSERT_TRUE(launcher.click("installation-directory"));
    // Selecting the field's existing text first makes the typed path replace it rather than add to
    // it.
    launcher.key("ctrl+a");
    launcher.type(target.string());
    ASSERT_TRUE(launcher.click("move"));

    const json moved = launcher.waitFor([&](const json& d) {
        // The wait ends only when the launcher reports the new folder and has become idle, so the
        // file checks below see the finished move.
        return d["busy"] == false && d["installationDirectory"] == target.string();
    });
    ASSERT_FALSE(moved.is_null()) << launcher.diagnostics().dump(2);
    EXPECT_EQ(moved["gameCommit"], manifest["commit"]);
    EXPECT_TRUE(fs::is_regular_file(target / "releases" /
                                    manifest["revision"].get<std::string>() / "pellmora.exe"));
    // After the move, current.json is no longer in the state folder.
    EXPECT_FALSE(fs::exists(launcher.stateDirectory() / "current.json"));

    ASSERT_TRUE(launcher.click("close-window"));
    EXPECT_EQ(launcher.exit(), 0) << launcher.errors();
}

}  // namespace
}  // namespace pel::test
