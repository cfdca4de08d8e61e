// The window's background jobs: one job thread, its control flags and every piece of
// state a job shows to the player. The window reads that state only through a
// per-frame Snapshot and the atomic flags, so it never waits on network or disk work.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "updates/updater.h"

namespace pel {

// What a job reports through: the client's progress callback.
using ProgressCallback = pel::updates::ProgressCallback;

// A move or uninstall job: runs on the job thread with the job's progress callback.
using Job = std::function<void(const ProgressCallback&)>;

// The frame's copy of the shown state, taken under UI::stateMutex once per frame.
struct Snapshot {
    std::string statusText;
    std::string gameCommit;
    std::string latestCommit;
    std::string progressLabel;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    bool failed = false;
    bool online = false;
    bool gameInstalled = false;
    bool upToDate = false;
    bool paused = false;
    bool downloadPending = false;
    std::filesystem::path restartPath;
};

struct UI {
    // `selfUpdate` is false when "--no-self-update" was given or a frame limit is set.
    UI(pel::updates::Client& client, bool selfUpdate);
    UI(const UI&) = delete;
    UI& operator=(const UI&) = delete;
    UI(UI&&) = delete;
    UI& operator=(UI&&) = delete;
    // Sets `stop` and joins the job thread: a running install stops at its next
    // cancellation point, a move or uninstall is waited for.
    ~UI();

    // Starts the update job (check, and install when `resume`) unless a job runs.
    void start(bool resume);
    // Starts a move or uninstall job unless a job runs; `message` is its status text.
    void operation(const Job& job, const std::string& message);
    // Re-reads the installed game into gameInstalled and gameCommit.
    void refresh();
    // Shows `message` as the status with the error flag.
    void error(const std::string& message);
    // One consistent copy of the shown state.
    Snapshot snapshot();

    pel::updates::Client* client;
    std::thread worker;
    std::atomic<bool> busy{false};
    std::atomic<bool> stop{false};
    std::atomic<bool> installing{false};
    std::atomic<bool> pauseRequested{false};

    // Leaf lock: nothing else is ever locked while it is held.
    std::mutex stateMutex;
    std::string statusText = "Recherche des mises à jour…";
    std::string gameCommit;
    std::string latestCommit;
    std::string progressLabel;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    bool failed = false;
    bool online = false;
    bool gameInstalled = false;
    bool upToDate = false;
    bool paused = false;
    bool downloadPending = false;
    std::filesystem::path restartPath;

    const bool selfUpdate;

private:
    bool claim();
    ProgressCallback progress();
    void updateJob(bool resume);
    void operationJob(const Job& job, const std::string& message);
    bool updateLauncher();
};

}  // namespace pel
