// Drives the built launcher's real window: a private X server per test, the launcher
// as a child process with a private home, its diagnostics file read as it changes,
// and clicks sent with xdotool at the centres of the rectangles that file gives.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/temp_dir.h"

namespace pel::test {

// A private Xvfb server, so that clicks of tests running side by side never meet.
// Falls back to $DISPLAY when Xvfb is missing.
class Display {
public:
    Display();
    ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    bool available() const { return !name_.empty(); }
    const std::string& name() const { return name_; }

private:
    int pid_ = -1;
    std::string name_;
};

// Runs a program to its end with DISPLAY set; returns its exit code and fills `out`.
int runTool(const std::vector<std::string>& argv, const std::string& display,
            std::string* out = nullptr);

// One run of the launcher window.
class LauncherWindow {
public:
    struct Setup {
        std::filesystem::path launcherDirectory;  // default: the built launcher-dir
        std::vector<std::string> arguments;       // after --state and --diagnostics
        std::map<std::string, std::string> environment;  // added to the private home's
    };

    // `work` holds the state folder ("state"), the home ("home") and "diagnostics.json".
    LauncherWindow(const Display& display, const TempDir& work, Setup setup);
    ~LauncherWindow();
    LauncherWindow(const LauncherWindow&) = delete;
    LauncherWindow& operator=(const LauncherWindow&) = delete;

    std::filesystem::path stateDirectory() const { return work_ / "state"; }
    std::filesystem::path diagnosticsPath() const { return work_ / "diagnostics.json"; }

    // The last diagnostics document, or null before the first frame has ended.
    nlohmann::json diagnostics() const;
    // Waits (bounded) until the document satisfies `condition`; returns it, or null
    // after the time-out or once the launcher has exited without satisfying it.
    nlohmann::json waitFor(const std::function<bool(const nlohmann::json&)>& condition,
                           std::chrono::milliseconds limit = std::chrono::seconds(30));
    // Waits until a frame later than the current one has been written.
    nlohmann::json nextFrames(int count = 3);

    // Clicks the centre of the item's rectangle once it is drawn at the same place in
    // two frames; false when it has none.
    bool click(const std::string& id);
    // Turns the mouse wheel over `at` until the item's rectangle lies between the
    // heights `top` and `bottom` of a scrolling window; false when it never does.
    bool reveal(const std::string& id, double top, double bottom, double atX, double atY);
    // Types text, or holds keys (xdotool names such as "ctrl+a") for a few frames.
    void type(const std::string& text);
    void key(const std::string& keys);

    // Waits for the launcher to end (killing it after `limit`); -1 when killed.
    int exit(std::chrono::milliseconds limit = std::chrono::seconds(30));
    const std::string& errors();

private:
    std::string windowId();
    bool ended();

    std::string display_;
    std::filesystem::path work_;
    int pid_ = -1;
    int errorPipe_ = -1;
    std::string errors_;
    int exitCode_ = -2;
    std::string windowId_;
};

// The centre of an item's rectangle [x, y, w, h].
struct Point {
    double x;
    double y;
};
Point centre(const nlohmann::json& rectangle);

// A decoded PNG file as 8-bit RGBA.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;
    // {r, g, b, a} at (x, y).
    std::vector<int> at(int x, int y) const;
};
Image readPng(const std::filesystem::path& file);

// Publishes the files as the update server's current game release; returns the manifest.
nlohmann::json publishGame(const std::filesystem::path& tree,
                           const std::map<std::string, std::string>& files,
                           const std::filesystem::path& scratch,
                           const std::vector<std::string>& arguments = {});

// Installs the server's current game release into `state` with the update client,
// as an earlier run of the launcher would have; returns the installed manifest.
nlohmann::json installGame(const std::filesystem::path& state, const std::string& serverUrl);

// The built launcher-dir, and the built stand-in game's executable.
std::filesystem::path builtLauncherDirectory();
std::filesystem::path standinGame();

}  // namespace pel::test
