// A program started as a child with a private home, which a test can kill at any
// moment (SIGKILL, no chance to clean up) or let run to its end.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace pel::test {

// <build>/launcher-dir/pellmora_launcher.exe of the build that holds this test.
std::filesystem::path builtLauncher();

class ChildProcess {
public:
    // HOME, XDG_DATA_HOME and XDG_CONFIG_HOME point inside `home`; `extra` adds or
    // replaces variables. Output goes to files in `home`.
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                 const std::filesystem::path& home,
                 const std::map<std::string, std::string>& extra = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Sends SIGKILL unless the child already ended; returns whether it was still running.
    bool kill();
    // Waits for the end, killing the child after `timeout`; the exit code, or -1
    // when a signal ended it.
    int wait(std::chrono::milliseconds timeout);
    std::string out() const;
    std::string err() const;

private:
    bool reap(bool block);

    int pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    std::filesystem::path out_;
    std::filesystem::path err_;
};

// Runs the built launcher to its end on `arguments`; fails the current test when it
// does not end within `timeout`.
struct LauncherResult {
    int exitCode;
    std::string out;
    std::string err;
};
LauncherResult runLauncher(const std::vector<std::string>& arguments,
                           const std::filesystem::path& home,
                           std::chrono::milliseconds timeout = std::chrono::seconds(120),
                           const std::map<std::string, std::string>& extra = {});

// Waits until the condition holds, at most `timeout`; returns its last value.
template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace pel::test
