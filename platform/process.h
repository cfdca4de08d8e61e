// Starting other programs: the game, the installed launcher, the statistics hand-over.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace pel::platform {

// Exit code reported while the process still runs (Windows' STILL_ACTIVE).
inline constexpr int stillActive = 259;

// A started child. Move-only; closing (or destroying) never waits for the child,
// which is reaped in the background so it never lingers as a zombie.
class Process {
public:
    Process() = default;
    explicit Process(int pid);
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    bool valid() const { return pid_ > 0 || finished_; }
    // True once the child has ended; never blocks.
    bool poll();
    // Waits at most `timeout`; true once the child has ended.
    bool wait(std::chrono::milliseconds timeout);
    // The child's exit code, or stillActive while it runs.
    int exitCode();
    void close();

private:
    int pid_ = -1;
    bool finished_ = false;
    int exitCode_ = stillActive;
};

// Starts `executable` with the arguments that a Windows program would read from
// `commandLine` (split with CommandLineToArgvW's rules) in `workingDirectory`.
// Throws std::runtime_error(failureMessage) when the program cannot be started.
Process startProcess(const std::filesystem::path& executable, const std::string& commandLine,
                     const std::filesystem::path& workingDirectory,
                     const std::string& failureMessage);

// Starts argv[0] with argv, detached: its exit is never read. Returns false when it
// could not be started.
bool startDetached(const std::vector<std::string>& argv);

}  // namespace pel::platform
