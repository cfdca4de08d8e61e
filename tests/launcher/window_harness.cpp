/*
 * Runs the built launcher as a child process on an X display and drives it from tests, using only
 * that process's JSON diagnostics file and the xdotool program. Display starts a private Xvfb when
 * one is on PATH and learns its number through a pipe; otherwise it uses $DISPLAY. LauncherWindow
 * spawns the launcher with a private HOME and XDG folders under the test's work folder, then polls
 * the diagnostics file to wait for frames and conditions. Each click, scroll or key goes through
 * runTool, which runs xdotool against the window found by the launcher's pid. publishGame and
 * installGame prepare update-server and state contents before a window starts.
 */
#include "tests/launcher/window_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <stb_image.h>

#include "updates/updater.h"

extern char** environ;

namespace pel::test {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Scans each PATH entry for an executable named `program`; an unset PATH acts as empty, and empty
// entries are skipped rather than taken as the current folder.
bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && access((fs::path(folder) / program).c_str(), X_OK) == 0) return true;
    return false;
}

// This process's environment with `changes` applied (an empty value removes the name).
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& changes) {
    // Each name in `changes` first drops the inherited entry, so a change replaces it and an empty
    // value leaves it removed. For example {"DISPLAY", ""} yields the environment without DISPLAY.
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        if (!changes.count(name)) result.push_back(text);
    }
    for (const auto& [name, value] : changes)
        if (!value.empty()) result.push_back(name + "=" + value);
    return result;
}

// Builds the null-terminated array that posix_spawn expects. The pointers point into `texts`, so
// those strings must outlive every use of the result.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// Starts argv with the environment; stdout into `outFd` (or /dev/null), stderr into
// `errorFile` (or /dev/null).
pid_t spawn(std::vector<std::string> argv, std::vector<std::string> environment, int outFd,
            const fs::path& errorFile, int extraFd = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child never reads from the test's terminal.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (outFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string errors = errorFile.empty() ? "/dev/null" : errorFile.string();
    // The error file is truncated, so it holds only this run's output.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The extra descriptor becomes fd 3 in the child, which is where Xvfb's -displayfd 3 writes.
    if (extraFd >= 0) posix_spawn_file_actions_adddup2(&actions, extraFd, 3);
    auto args = pointers(argv);
    auto env = pointers(environment);
    pid_t pid = -1;
    // argv and environment are by-value parameters, so the pointer arrays stay valid for the whole
    // call. posix_spawnp searches PATH for bare names such as "Xvfb" or "xdotool".
    const int failed = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed) throw std::runtime_error("cannot start " + argv[0]);
    return pid;
}

// Reads everything from `fd` until end of file or `limit`.
std::string drain(int fd, std::chrono::milliseconds limit, bool untilNewline = false) {
    std::string text;
    // One deadline covers every read, so `limit` bounds the whole call and not each poll.
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd ready{fd, POLLIN, 0};
        // A time-out, a poll error and end of file (the n <= 0 read below) all end the loop with
        // whatever text has arrived.
        if (poll(&ready, 1, int(left.count())) <= 0) break;
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, size_t(n));
        // With untilNewline, the first complete line is enough, even though Xvfb keeps its end of
        // the pipe open while it runs.
        if (untilNewline && text.find('\n') != std::string::npos) break;
    }
    return text;
}

}  // namespace

Display::Display() {
    // Without Xvfb, an empty or unset DISPLAY leaves name_ empty, which is what available()
    // reports as false.
    if (!onPath("Xvfb")) {
        const char* shared = std::getenv("DISPLAY");
        if (shared && *shared) name_ = shared;
        return;
    }
    int ends[2];
    if (pipe(ends) != 0) throw std::runtime_error("pipe");
    pid_ = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "3200x1800x24", "-nolisten", "tcp"},
                 environmentWith({}), -1, {}, ends[1]);
    // The parent's copy of the write end is closed so that, if Xvfb dies, the read sees end of
    // file instead of waiting out the 20 s.
    close(ends[1]);
    const std::string number = drain(ends[0], 20s, true);
    close(ends[0]);
    if (number.find('\n') == std::string::npos) throw std::runtime_error("Xvfb did not start");
    // Xvfb writes the chosen display number and a newline, for example "5\n", which becomes ":5".
    name_ = ":" + number.substr(0, number.find('\n'));
}

Display::~Display() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

// Output is read first and the exit is waited for after, so a tool that writes more than a pipe
// holds cannot block on a full pipe.
int runTool(const std::vector<std::string>& argv, const std::string& display, std::string* out) {
    int ends[2];
    if (pipe(ends) != 0) throw std::runtime_error("pipe");
    // An empty `display` removes DISPLAY from the child's environment, as publishGame relies on.
    const pid_t pid = spawn(argv, environmentWith({{"DISPLAY", display}}), ends[1], {});
    close(ends[1]);
    const std::string text = drain(ends[0], 15s);
    close(ends[0]);
    if (out) *out = text;
    int status = 0;
    // A tool still running after its output closed is waited for, within bounds.
    for (int i = 0; i < 1500 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(10ms);
    // 1500 polls of 10 ms allow about 15 s. A child reaped inside the loop makes this call fail
    // rather than return 0, so only a still-running tool is killed and reported as -1.
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

LauncherWindow::LauncherWindow(const Display& display, const TempDir& work, Setup setup)
    : display_(display.name()), work_(work.path()) {
    const fs::path home = work_ / "home";
    fs::create_directories(home / ".local/share");
    fs::create_directories(work_ / "runtime");
    // The runtime folder is restricted to the owner (0700), as the XDG base directory rules
    // require of XDG_RUNTIME_DIR.
    fs::permissions(work_ / "runtime", fs::perms::owner_all);
    std::map<std::string, std::string> environment = {
        {"DISPLAY", display_},
        {"HOME", home.string()},
        {"XDG_DATA_HOME", (home / ".local/share").string()},
        {"XDG_CONFIG_HOME", (home / ".config").string()},
        {"XDG_RUNTIME_DIR", (work_ / "runtime").string()},
    };
    // Entries from the Setup override these defaults, and an empty value removes the variable
    // altogether.
    for (const auto& [name, value] : setup.environment) environment[name] = value;

    const fs::path directory =
        setup.launcherDirectory.empty() ? builtLauncherDirectory() : setup.launcherDirectory;
    std::vector<std::string> argv = {(directory / "pellmora_launcher.exe").string(), "--state",
                                     stateDirectory().string(), "--diagnostics",
                                     diagnosticsPath().string()};
    argv.insert(argv.end(), setup.arguments.begin(), setup.arguments.end());
    // The launcher's stderr goes to work_/stderr.txt, which errors() reads back.
    pid_ = spawn(argv, environmentWith(environment), -1, work_ / "stderr.txt");
}

LauncherWindow::~LauncherWindow() {
    // exitCode_ stays -2 until the child is reaped, so only a launcher still running is killed
    // here.
    if (exitCode_ == -2 && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

json LauncherWindow::diagnostics() const {
    std::ifstream in(diagnosticsPath());
    if (!in) return nullptr;
    // Parsing without exceptions lets a half-written file, read while the launcher rewrites it,
    // count as no document instead of failing the test.
    json document = json::parse(in, nullptr, false);
    return document.is_discarded() ? json(nullptr) : document;
}

// Sanitized builds run the window several times slower; their stage stretches every
// limit by PEL_TEST_TIME_FACTOR.
static std::chrono::milliseconds stretched(std::chrono::milliseconds limit) {
    const char* factor = std::getenv("PEL_TEST_TIME_FACTOR");
    // For example PEL_TEST_TIME_FACTOR=4 turns the 30 s default into 120 s. Values of 1 or less,
    // or values that are not numbers, leave the limit unchanged.
    return factor && std::atoi(factor) > 1 ? limit * std::atoi(factor) : limit;
}

json LauncherWindow::waitFor(const std::function<bool(const json&)>& condition,
                             std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + stretched(limit);
    for (;;) {
        // ended() is read before the file, so a document written just before the launcher exited
        // is still checked once before giving up.
        const bool over = ended();
        const json document = diagnostics();
        if (!document.is_null() && condition(document)) return document;
        if (over || std::chrono::steady_clock::now() > end) return nullptr;
        std::this_thread::sleep_for(20ms);
    }
}

json LauncherWindow::nextFrames(int count) {
    const json now = diagnostics();
    // With the document at frame 10 and count 2, the wait below ends at the first document whose
    // "frames" is at least 12. With no document yet, counting starts from 0.
    const std::int64_t frame = now.is_null() ? 0 : now["frames"].get<std::int64_t>();
    return waitFor([&](const json& d) { return d["frames"].get<std::int64_t>() >= frame + count; });
}

std::string LauncherWindow::windowId() {
    if (!windowId_.empty()) return windowId_;
    // Up to 200 searches 20 ms apart, about 4 s plus the tools' own time. The first line of output
    // is taken as the window id, and the result is cached in windowId_.
    for (int attempt = 0; attempt < 200 && windowId_.empty(); ++attempt) {
        std::string out;
        runTool({"xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(pid_)},
                display_, &out);
        windowId_ = out.substr(0, out.find('\n'));
        if (windowId_.empty()) std::this_thread::sleep_for(20ms);
    }
    if (windowId_.empty()) throw std::runtime_error("the launcher window never appeared");
    // Keyboard focus is what a player's first click gives; there is no window manager here.
    runTool({"xdotool", "windowfocus", "--sync", windowId_}, display_);
    return windowId_;
}

bool LauncherWindow::click(const std::string& id) {
    // A control is clicked once it has stood still for a frame: a window that sizes
    // itself to its content moves its controls after their first frame.
    json before = diagnostics();
    for (int attempt = 0; attempt < 50; ++attempt) {
        // An id missing from either frame means the item is not drawn, so the click is refused
        // instead of aiming at a stale place.
        if (before.is_null() || !before["items"].contains(id)) return false;
        const json after = nextFrames(2);
        if (after.is_null() || !after["items"].contains(id)) return false;
        if (after["items"][id] == before["items"][id]) {
            const Point point = centre(after["items"][id]);
            return runTool({"xdotool", "mousemove", "--window", windowId(),
                            std::to_string(std::lround(point.x)),
                            std::to_string(std::lround(point.y)), "click", "1"},
                           display_) == 0;
        }
        // When the rectangle moved, the newer one becomes the reference. After 50 moves the click
        // gives up.
        before = after;
    }
    return false;
}

bool LauncherWindow::reveal(const std::string& id, double top, double bottom, double atX,
                            double atY) {
    const std::string window = windowId();
    for (int turn = 0; turn < 30; ++turn) {
        const json document = nextFrames(2);
        if (document.is_null() || !document["items"].contains(id)) return false;
        const json& r = document["items"][id];
        // Rectangles are [x, y, w, h], so index 1 is the top and index 3 is the height.
        const double y = r[1].get<double>();
        const double height = r[3].get<double>();
        // The item counts as revealed only when it lies wholly within the band; partial visibility
        // still scrolls.
        if (y >= top && y + height <= bottom) return true;
        // Wheel button 5 scrolls the content up, bringing lower items into view.
        runTool({"xdotool", "mousemove", "--window", window, std::to_string(std::lround(atX)),
                 std::to_string(std::lround(atY)), "click", y + height > bottom ? "5" : "4"},
                display_);
    }
    return false;
}

void LauncherWindow::type(const std::string& text) {
    // Called for its side effect: it waits for the window and focuses it before any keystroke is
    // sent.
    windowId();
    runTool({"xdotool", "type", "--delay", "20", "--", text}, display_);
}

void LauncherWindow::key(const std::string& keys) {
    windowId();
    // The window reads held keys once per frame, so a chord is held across frames.
    runTool({"xdotool", "keydown", keys}, display_);
    // Waiting for two frames between the press and the release makes sure at least one frame sees
    // the keys held down.
    nextFrames(2);
    runTool({"xdotool", "keyup", keys}, display_);
    nextFrames(1);
}

bool LauncherWindow::ended() {
    if (exitCode_ != -2) return true;
    int status = 0;
    // Only a reap of this pid records the status. A still-running child (0) or an error (-1) both
    // count as not ended.
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
}

int LauncherWindow::exit(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + stretched(limit);
    while (!ended()) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            // A killed launcher is recorded as -1, so later calls to ended() and the destructor
            // leave it alone.
            return exitCode_ = -1;
        }
        std::this_thread::sleep_for(10ms);
    }
    return exitCode_;
}

const std::string& LauncherWindow::errors() {
    std::ifstream in(work_ / "stderr.txt");
    std::stringstream text;
    text << in.rdbuf();
    // The file is reread on every call, and the member keeps the text alive for the returned
    // reference.
    return errors_ = text.str();
}

Point centre(const json& rectangle) {
    return {rectangle[0].get<double>() + rectangle[2].get<double>() / 2,
            rectangle[1].get<double>() + rectangle[3].get<double>() / 2};
}

std::vector<int> Image::at(int x, int y) const {
    // Four bytes per pixel, row-major. For example, with width 100, pixel (3, 2) starts at
    // (2*100+3)*4 = 812. Coordinates are not checked.
    const std::size_t offset = (std::size_t(y) * width + x) * 4;
    return {pixels[offset], pixels[offset + 1], pixels[offset + 2], pixels[offset + 3]};
}

Image readPng(const fs::path& file) {
    Image image;
    int channels = 0;
    // Asking stb for 4 channels converts any PNG to RGBA, whatever `channels` reports.
    stbi_uc* data = stbi_load(file.c_str(), &image.width, &image.height, &channels, 4);
    if (!data) throw std::runtime_error("not a PNG: " + file.string());
    image.pixels.assign(data, data + std::size_t(image.width) * image.height * 4);
    stbi_image_free(data);
    return image;
}

json publishGame(const fs::path& tree, const std::map<std::string, std::string>& files,
                 const fs::path& scratch, const std::vector<std::string>& arguments) {
    // The scratch folder is emptied first, so files from an earlier call are never published
    // again.
    fs::remove_all(scratch);
    for (const auto& [path, bytes] : files) writeFile(scratch / path, bytes);
    std::vector<std::string> argv = {
        (fs::path(PEL_BINARY_DIR) / "tools/publish/publish").string(), "--source",
        scratch.string(), "--tree", tree.string(), "--component", "game"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::string out;
    // The publish tool's standard output is parsed as the release manifest, which is the value
    // returned.
    if (runTool(argv, "", &out) != 0) throw std::runtime_error("publish failed");
    return json::parse(out);
}

json installGame(const fs::path& state, const std::string& serverUrl) {
    pel::updates::Client client(state, serverUrl, true);
    // The flag stays false for the whole install.
    const std::atomic<bool> never{false};
    const json manifest = client.check();
    client.install(manifest, {}, never);
    return manifest;
}

fs::path builtLauncherDirectory() { return fs::path(PEL_BINARY_DIR) / "launcher-dir"; }

fs::path standinGame() { return fs::path(PEL_BINARY_DIR) / "standin-game/pellmora.exe"; }

}  // namespace pel::test
