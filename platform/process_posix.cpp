// Child processes on POSIX: posix_spawn, and a reaper for children whose exit
// nobody reads any more.
#include "platform/process.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/command_line.h"

extern char** environ;

namespace fs = std::filesystem;

namespace pel::platform {

namespace {

// Windows reports a crashed process with a non-zero code; the shell's convention
// of 128 plus the signal number keeps that and stays readable.
int exitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

// Waits for children that were let go, so none of them stays a zombie. One thread
// serves the whole program; it sleeps while there is nothing to reap.
class Reaper {
public:
    static Reaper& instance() {
        static Reaper reaper;
        return reaper;
    }

    void adopt(pid_t pid) {
        {
            std::lock_guard lock(mutex_);
            children_.push_back(pid);
        }
        wake_.notify_one();
    }

    ~Reaper() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

private:
    Reaper() : thread_([this] { run(); }) {}

    void run() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            if (children_.empty()) {
                wake_.wait(lock, [this] { return stopping_ || !children_.empty(); });
                continue;
            }
            std::erase_if(children_, [](pid_t pid) {
                const pid_t result = ::waitpid(pid, nullptr, WNOHANG);
                return result == pid || (result < 0 && errno != EINTR);
            });
            wake_.wait_for(lock, std::chrono::milliseconds(20), [this] { return stopping_; });
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<pid_t> children_;
    bool stopping_ = false;
    std::thread thread_;
};

// The pieces of a posix_spawn call, released on every path.
class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
        // A Windows child inherits no handles; here the same keeps a descriptor such
        // as the launcher's lock from living on in the game. Standard streams stay.
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
        // Start from a clean signal state whatever this thread blocks or ignores.
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnSetup() {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

// glibc's posix_spawn reports a failed exec or chdir in the child as its own
// error, so a program that cannot start is known before this returns.
pid_t spawn(const std::string& program, const std::vector<std::string>& arguments,
            const fs::path& workingDirectory) {
    SpawnSetup setup;
    if (!workingDirectory.empty() &&
        posix_spawn_file_actions_addchdir_np(&setup.actions, workingDirectory.c_str()) != 0)
        return -1;
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(),
                    environ) != 0)
        return -1;
    return pid;
}

}  // namespace

Process::Process(int pid) : pid_(pid) {}

Process::Process(Process&& other) noexcept
    : pid_(other.pid_), finished_(other.finished_), exitCode_(other.exitCode_) {
    other.pid_ = -1;
    other.finished_ = false;
    other.exitCode_ = stillActive;
}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        close();
        pid_ = other.pid_;
        finished_ = other.finished_;
        exitCode_ = other.exitCode_;
        other.pid_ = -1;
        other.finished_ = false;
        other.exitCode_ = stillActive;
    }
    return *this;
}

Process::~Process() { close(); }

bool Process::poll() {
    if (finished_) return true;
    if (pid_ <= 0) return false;
    int status = 0;
    const pid_t result = ::waitpid(pid_, &status, WNOHANG);
    if (result == pid_) {
        exitCode_ = exitCodeOf(status);
    } else if (result < 0 && errno != EINTR) {
        // Someone else reaped the child: it has ended, but its code cannot be read.
        exitCode_ = 1;
    } else {
        return false;
    }
    finished_ = true;
    pid_ = -1;
    return true;
}

bool Process::wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto pause = std::chrono::milliseconds(1);
    while (!poll()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(10));
    }
    return true;
}

int Process::exitCode() {
    poll();
    return exitCode_;
}

void Process::close() {
    if (pid_ > 0 && !poll()) Reaper::instance().adopt(pid_);
    pid_ = -1;
    finished_ = false;
    exitCode_ = stillActive;
}

Process startProcess(const fs::path& executable, const std::string& commandLine,
                     const fs::path& workingDirectory, const std::string& failureMessage) {
    std::vector<std::string> arguments = splitCommandLine(commandLine);
    if (arguments.empty()) arguments.push_back(executable.string());
    // The program is found from this process's folder, as Windows does, not from
    // the child's working directory.
    std::error_code error;
    const fs::path program = fs::absolute(executable, error);
    const pid_t pid = error ? -1 : spawn(program.string(), arguments, workingDirectory);
    if (pid <= 0) throw std::runtime_error(failureMessage);
    return Process(pid);
}

bool startDetached(const std::vector<std::string>& argv) {
    if (argv.empty()) return false;
    const pid_t pid = spawn(argv.front(), argv, {});
    if (pid <= 0) return false;
    Reaper::instance().adopt(pid);
    return true;
}

}  // namespace pel::platform
