// The window's frame loop, layout factor, capture, diagnostics and start-up refusals,
// on the built launcher under a private X server.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "launcher/window.h"
#include "tests/launcher/window_harness.h"
#include "tests/support/temp_dir.h"

namespace pel::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// These cases cover a 1280 x 720 window. Points within 6 px of an edge resize, with corner zones
// of 6 x 6, so (5, 5) is top-left but (6, 5) is top. The strip above y 40 drags, so (600, 39)
// drags and (600, 40) does not. The strip stops at x 1169, leaving the last 110 px of it normal.
TEST(WindowHitTest, EdgesResizeAndTheTopStripDrags) {
    const int w = 1280;
    const int h = 720;
    struct Case {
        int x, y, expected;
    };
    const Case cases[] = {
        {0, 0, SDL_HITTEST_RESIZE_TOPLEFT},        {5, 5, SDL_HITTEST_RESIZE_TOPLEFT},
        {6, 5, SDL_HITTEST_RESIZE_TOP},            {1275, 0, SDL_HITTEST_RESIZE_TOPRIGHT},
        {1274, 5, SDL_HITTEST_RESIZE_TOP},         {0, 715, SDL_HITTEST_RESIZE_BOTTOMLEFT},
        {1279, 719, SDL_HITTEST_RESIZE_BOTTOMRIGHT}, {600, 715, SDL_HITTEST_RESIZE_BOTTOM},
        {600, 714, SDL_HITTEST_NORMAL},            {5, 300, SDL_HITTEST_RESIZE_LEFT},
        {6, 300, SDL_HITTEST_NORMAL},              {1275, 300, SDL_HITTEST_RESIZE_RIGHT},
        {1274, 300, SDL_HITTEST_NORMAL},           {6, 6, SDL_HITTEST_DRAGGABLE},
        {600, 39, SDL_HITTEST_DRAGGABLE},          {600, 40, SDL_HITTEST_NORMAL},
        {1169, 20, SDL_HITTEST_DRAGGABLE},         {1170, 20, SDL_HITTEST_NORMAL},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hitTestArea(w, h, c.x, c.y), c.expected) << "at " << c.x << ", " << c.y;
}

// Every test in this fixture is skipped rather than failed when no X server can be reached.
class WindowFrames : public ::testing::Test {
protected:
    void SetUp() override {
        if (!display.available()) GTEST_SKIP() << "no X server available";
    }
    Display display;
};

TEST_F(WindowFrames, OneFrameIsCapturedAndDescribed) {
    TempDir work;
    const fs::path capturePath = work / "captures/first/frame.png";
    // The first Setup field is left empty here. The refusal test below puts a launcher folder copy
    // in that field.
    LauncherWindow launcher(display, work,
                            {{},
                             {"--offline", "--frames", "1", "--width", "1440", "--height", "810",
                              "--capture", capturePath.string()},
                             {}});
    ASSERT_EQ(launcher.exit(), 0) << launcher.errors();

    // A null document means the run wrote no diagnostics. The checks below would then throw
    // instead of failing cleanly.
    const json d = launcher.diagnostics();
    ASSERT_FALSE(d.is_null());
    EXPECT_EQ(d["frames"], 1);
    std::set<std::string> ids;
    for (const auto& [id, rectangle] : d["items"].items()) ids.insert(id);
    // The set must match exactly, so any extra or missing clickable item fails.
    EXPECT_EQ(ids, (std::set<std::string>{"minimize", "close-window", "play", "news", "settings"}));
    EXPECT_EQ(d["status"], "Prêt à installer");
    EXPECT_EQ(d["busy"], false);
    EXPECT_EQ(d["online"], false);
    EXPECT_EQ(d["borderless"], true);
    EXPECT_EQ(d["progress"], json({{"done", 0}, {"total", 0}}));
    EXPECT_EQ(d["installationDirectory"], launcher.stateDirectory().string());
    EXPECT_FALSE(d["renderer"].get<std::string>().empty());
    EXPECT_GT(d["windowId"].get<unsigned>(), 0u);
    const Image background = readPng(builtLauncherDirectory() / "launcher.png");
    // The reported texture size must equal the dimensions of `launcher.png` in the built launcher
    // folder.
    EXPECT_EQ(d["textureSize"], json({background.width, background.height}));

    // The frame as drawn: the gold primary button over a picture that covers the window.
    const Image frame = readPng(capturePath);
    ASSERT_EQ(frame.width, 1440);
    ASSERT_EQ(frame.height, 810);
    const json play = d["items"]["play"];
    // The sample point lies 300 px right of and 8 px below the play rectangle's origin. Gold is
    // taken as red above 200, green above 160 and blue below 170.
    const auto button = frame.at(int(play[0].get<double>() + 300), int(play[1].get<double>() + 8));
    EXPECT_GT(button[0], 200);
    EXPECT_GT(button[1], 160);
    EXPECT_LT(button[2], 170);
    const auto picture = frame.at(1000, 600);
    // The picture should cover this point, so the pixel must differ from this fixed colour. If it
    // matches, the background was not drawn.
    EXPECT_NE(picture, (std::vector<int>{5, 9, 16, 255})) << "the background picture is missing";

    // A frame limit never creates the desktop shortcut, so nothing is written for it.
    EXPECT_FALSE(fs::exists(launcher.stateDirectory() / "launcher/preferences.json"));
}

TEST_F(WindowFrames, LayoutScalesWithTheWindow) {
    struct Case {
        int width, height;
        double scale;
    };
    // The expected layout factors are 1.0 at 1440 x 810 and 2.0 at 2880 x 1620. The 1000 x 640
    // case expects 0.78.
    const Case cases[] = {{1000, 640, 0.78}, {1440, 810, 1.0}, {2880, 1620, 2.0}};
    // The folders and windows are kept alive in vectors so all three launchers run at once. Each
    // exit is awaited only in the loop below.
    std::vector<std::unique_ptr<TempDir>> works;
    std::vector<std::unique_ptr<LauncherWindow>> launchers;
    // Side by side: no clicks here, so one display serves all three.
    for (const Case& c : cases) {
        works.push_back(std::make_unique<TempDir>());
        launchers.push_back(std::make_unique<LauncherWindow>(
            display, *works.back(),
            LauncherWindow::Setup{{},
                                  {"--offline", "--frames", "2", "--width",
                                   std::to_string(c.width), "--height", std::to_string(c.height),
                                   "--capture", (*works.back() / "frame.png").string()},
                                  {}}));
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        ASSERT_EQ(launchers[i]->exit(), 0) << launchers[i]->errors();
        const json items = launchers[i]->diagnostics()["items"];
        const double s = c.scale;
        // Rectangles are x, y, width, height. The list's items scale by `s`, so at 2880 x 1620
        // "play" is 76, 610, 668, 152. The window buttons stay 40 x 30 at a fixed offset from the
        // right edge, so minimize sits at x 2786 there.
        const std::vector<std::pair<std::string, std::vector<double>>> expected = {
            {"play", {38 * s, 305 * s, 334 * s, 76 * s}},
            {"news", {38 * s, 416 * s, 334 * s, 42 * s}},
            {"settings", {38 * s, 466 * s, 334 * s, 42 * s}},
            // The window's own buttons are not scaled, like the drag strip.
            {"minimize", {c.width - 94.0, 8, 40, 30}},
            {"close-window", {c.width - 50.0, 8, 40, 30}},
        };
        // A 0.01 tolerance absorbs floating-point rounding in the scaled values.
        for (const auto& [id, rectangle] : expected)
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(items[id][k].get<double>(), rectangle[k], 0.01) << id << "[" << k << "]";
        // The capture must match the requested window size at each scale.
        const Image frame = readPng(*works[i] / "frame.png");
        EXPECT_EQ(frame.width, c.width);
        EXPECT_EQ(frame.height, c.height);
    }
}

// A copy of the built launcher folder that a case may damage.
fs::path copyLauncher(const TempDir& work) {
    // The copy is recursive, so deleting or overwriting files only damages this test's folder and
    // leaves the build untouched.
    const fs::path copy = work / "launcher";
    fs::copy(builtLauncherDirectory(), copy, fs::copy_options::recursive);
    return copy;
}

TEST_F(WindowFrames, StartUpRefusalsEndTheRunWithTheirSentence) {
    struct Case {
        const char* name;
        const char* damaged;  // file of the launcher folder, or nullptr
        bool remove;          // else overwritten with bytes that are no picture or font
        const char* expected;
    };
    const Case cases[] = {
        {"logo missing", "pellmora.png", true, "Ressource du lanceur absente : "},
        {"background undecodable", "launcher.png", false, "Illustration du lanceur invalide."},
        {"sans font broken", "sans.ttf", false, "Polices du lanceur invalides."},
        {"capture into a folder", nullptr, false, "Capture du lanceur impossible."},
        {"diagnostics folder missing", nullptr, true, "Écriture impossible : "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir work;
        const fs::path folder = copyLauncher(work);
        std::vector<std::string> arguments = {"--offline", "--frames", "1"};
        std::string expected = c.expected;
        // A named file is deleted, and the expected sentence then ends with its full path, or the
        // file is overwritten with junk. With no file named, `remove` instead picks the
        // diagnostics case over the capture case.
        if (c.damaged) {
            if (c.remove) {
                fs::remove(folder / c.damaged);
                expected += (folder / c.damaged).string();
            } else {
                writeFile(folder / c.damaged, "this is neither a picture nor a font");
            }
        } else if (c.remove) {
            arguments.insert(arguments.end(),
                             {"--diagnostics", (work / "missing/diagnostics.json").string()});
            // The refusal names the `.tmp` file beside the diagnostics target, not the target
            // itself, because its folder does not exist.
            expected += (work / "missing/diagnostics.json.tmp").string();
        } else {
            fs::create_directories(work / "existing-folder");
            // The capture target is an existing directory, so writing the picture there must fail.
            arguments.insert(arguments.end(), {"--capture", (work / "existing-folder").string()});
        }
        // The damaged copy is passed as the launcher folder, so the run loads its resources from
        // it.
        LauncherWindow launcher(display, work, {folder, arguments, {}});
        EXPECT_EQ(launcher.exit(), 1);
        // Only a substring is checked, so the refusal sentence may sit among other error output.
        EXPECT_NE(launcher.errors().find(expected), std::string::npos) << launcher.errors();
    }
}

}  // namespace
}  // namespace pel::test
