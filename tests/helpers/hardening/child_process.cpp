/*
 * Starts a program with posix_spawnp inside the folder `home`, with standard input from /dev/null,
 * standard output and error sent to files in `home`, and this process's environment with HOME and
 * the XDG folders pointed into `home`. The child's wait status is collected only through reap,
 * which caches it. kill, wait and the destructor all go through reap, so a child is never waited
 * for twice and is never left running once its object ends. runLauncher combines these steps for
 * the built launcher.
 */
#include "tests/helpers/hardening/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "tests/support/temp_dir.h"

// The POSIX process environment, declared here because unistd.h need not declare it.
extern char** environ;

namespace fs = std::filesystem;

namespace pel::test {

fs::path builtLauncher() {
    return fs::path(PEL_BINARY_DIR) / "launcher-dir" / "pellmora_launcher.exe";
}

namespace {

// Each "NAME=VALUE" entry of this process is copied and entries without '=' are dropped. The map
// keeps one value per name, so the home variables and then `extra` replace earlier values. `extra`
// can therefore override even HOME.
std::vector<std::string> environmentFor(const fs::path& home,
                                        const std::map<std::string, std::string>& extra) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    variables["HOME"] = home.string();
    variables["XDG_DATA_HOME"] = (home / ".local" / "share").string();
    variables["XDG_CONFIG_HOME"] = (home / ".config").string();
    for (const auto& [name, value] : extra) variables[name] = value;
    std::vector<std::string> list;
    for (const auto& [name, value] : variables) list.push_back(name + "=" + value);
    return list;
}

// Counts children within this process so that, together with the pid, the out and err file names
// of two children sharing one home never collide.
std::atomic<int> serial{0};

}  // namespace

ChildProcess::ChildProcess(const fs::path& program, const std::vector<std::string>& arguments,
                           const fs::path& home, const std::map<std::string, std::string>& extra) {
    fs::create_directories(home);
    const std::string tag = std::to_string(getpid()) + "-" + std::to_string(serial++);
    out_ = home / ("out-" + tag);
    err_ = home / ("err-" + tag);

    std::vector<std::string> words = {program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers point into the buffers of `words` and `variables`, which must stay alive and
    // unchanged until posix_spawnp returns.
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables = environmentFor(home, extra);
    std::vector<char*> envp;
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // This glibc extension changes directory in the child only, so relative paths given to the
    // program resolve inside `home`.
    posix_spawn_file_actions_addchdir_np(&actions, home.c_str());
    pid_t pid = -1;
    // The error comes back as the return value, not in errno.
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot start " + program.string());
    pid_ = pid;
}

ChildProcess::~ChildProcess() {
    if (!reaped_) {
        ::kill(pid_, SIGKILL);
        reap(true);
    }
}

bool ChildProcess::reap(bool block) {
    if (reaped_) return true;
    // With WNOHANG, waitpid returns 0 while the child still runs. reaped_ is set only when it
    // returns this pid, so a failed call leaves the child counted as running.
    const pid_t done = waitpid(pid_, &status_, block ? 0 : WNOHANG);
    if (done == pid_) reaped_ = true;
    return reaped_;
}

bool ChildProcess::kill() {
    // When the child has already ended, it is reaped here and false is returned without sending a
    // signal.
    if (reap(false)) return false;
    ::kill(pid_, SIGKILL);
    reap(true);
    // It may have ended on its own between the two looks.
    return WIFSIGNALED(status_) && WTERMSIG(status_) == SIGKILL;
}

int ChildProcess::wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Polls every 5 ms until the child ends or the deadline passes.
    while (!reap(false) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!reaped_) {
        ::kill(pid_, SIGKILL);
        reap(true);
    }
    // A child killed at the deadline also reports -1, the same as one ended by any other signal.
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

std::string ChildProcess::out() const { return readFile(out_); }
std::string ChildProcess::err() const { return readFile(err_); }

LauncherResult runLauncher(const std::vector<std::string>& arguments, const fs::path& home,
                           std::chrono::milliseconds timeout,
                           const std::map<std::string, std::string>& extra) {
    ChildProcess child(builtLauncher(), arguments, home, extra);
    const int code = child.wait(timeout);
    // wait has already reaped the child, so the destructor of `child` sends nothing.
    return {code, child.out(), child.err()};
}

}  // namespace pel::test
