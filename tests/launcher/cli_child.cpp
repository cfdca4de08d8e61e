/*
 * Starts test programs as child processes and collects their output and exit status. A Child
 * builds the child's environment from this process's own, leaving out names that `set` replaces or
 * `unset` removes and then appending `set`. It connects stdout and stderr to pipes and stdin to
 * /dev/null, and can change the child's directory. finish drains both pipes until they close or
 * the deadline passes, waits for the exit, and kills the child when time runs out. runChild
 * combines the two, publish uses runChild to run the publish tool, and ScopedEnvironment changes
 * this process's own variables for a scope.
 */
#include "tests/launcher/cli_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

// The current process's variable list, read entry by entry as the base of the child's environment.
extern char** environ;

namespace pel::test {

// PEL_BINARY_DIR must be defined by the build; a relative path such as "tools/publish/publish" is
// joined onto it.
std::filesystem::path builtFile(const std::filesystem::path& relative) {
    return std::filesystem::path(PEL_BINARY_DIR) / relative;
}

std::filesystem::path launcherExecutable() {
    return builtFile("launcher-dir/pellmora_launcher.exe");
}

// XDG_DESKTOP_DIR is removed rather than set, so the child does not inherit the caller's value.
ChildEnvironment privateHome(const std::filesystem::path& home) {
    return {{{"HOME", home.string()},
             {"XDG_DATA_HOME", (home / ".local" / "share").string()},
             {"XDG_CONFIG_HOME", (home / ".config").string()}},
            {"XDG_DESKTOP_DIR"}};
}

Child::Child(const std::filesystem::path& program, const std::vector<std::string>& arguments,
             const ChildEnvironment& environment, const std::filesystem::path& directory) {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable = *entry;
        // An entry without '=' gives npos, so the whole entry is taken as the name.
        const std::string name = variable.substr(0, variable.find('='));
        // With set {HOME}, an inherited "HOME=/root" is dropped here and "HOME=<home>" is appended
        // below, so no name appears twice.
        bool replaced = environment.set.count(name) > 0;
        for (const auto& unset : environment.unset) replaced = replaced || unset == name;
        if (!replaced) variables.push_back(variable);
    }
    for (const auto& [name, value] : environment.set) variables.push_back(name + "=" + value);

    std::vector<std::string> argvText = {program.string()};
    argvText.insert(argvText.end(), arguments.begin(), arguments.end());
    // argv points into argvText's buffers, and envp into those of variables, so those vectors must
    // stay alive and unchanged until posix_spawn returns.
    std::vector<char*> argv;
    for (auto& argument : argvText) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    int outPipe[2];
    int errPipe[2];
    // O_CLOEXEC keeps the original pipe ends out of the child; only the dup2 copies on 1 and 2
    // stay open there, so end of file arrives once the child closes them.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    // stdin reads from /dev/null, so a child that reads input gets end of file at once.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // An empty directory keeps this process's working directory; addchdir_np is a glibc extension.
    if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    pid_t pid = -1;
    // posix_spawn returns the error number instead of setting errno, hence strerror(error) below.
    const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(),
                                  envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write ends are closed in both outcomes; while they stay open, the read ends
    // would never see end of file.
    close(outPipe[1]);
    close(errPipe[1]);
    out_ = outPipe[0];
    err_ = errPipe[0];
    if (error != 0) {
        // The constructor throws here, so the destructor never runs and the read ends must be
        // closed now.
        close(out_);
        close(err_);
        throw std::runtime_error("cannot start " + program.string() + ": " + std::strerror(error));
    }
    pid_ = pid;
}

Child::~Child() {
    // Killing first guarantees the child is reaped before its pipes are closed; kill does nothing
    // once reaped_ is set.
    kill();
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
}

bool Child::ended() {
    if (reaped_) return true;
    // waitpid writes status_ only when it reaps; reaped_ keeps the pid from being waited on twice.
    if (waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
    return reaped_;
}

void Child::kill() {
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        // The blocking wait after SIGKILL reaps the child, so no zombie is left.
        waitpid(pid_, &status_, 0);
        reaped_ = true;
    }
}

ChildResult Child::finish(std::chrono::milliseconds timeout) {
    ChildResult result;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Both pipes are drained until the child (and anything it left holding them)
    // closes them, so a full pipe never blocks the child.
    while (out_ >= 0 || err_ >= 0) {
        // The time left is recomputed on each pass and given to poll, so the whole loop stays
        // within the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        // A closed stream has fd -1, which poll ignores, so only the open pipes are watched.
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        const int ready = poll(fds, 2, static_cast<int>(left.count()));
        // A poll interrupted by a signal is retried with the time still left.
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP with no data makes read return 0, which closes that end below.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                (i == 0 ? out_ : err_) = -1;
            }
        }
    }
    // The pipes can close before the child has exited; it is checked every 5 ms until the
    // deadline.
    while (!ended() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!ended()) kill();
    // exitCode stays -1 for a signal death, including the kill after a time-out.
    if (reaped_ && WIFEXITED(status_)) result.exitCode = WEXITSTATUS(status_);
    return result;
}

ScopedEnvironment::ScopedEnvironment(const std::map<std::string, const char*>& variables) {
    for (const auto& [name, value] : variables) {
        const char* earlier = std::getenv(name.c_str());
        // A variable absent before is saved as nullopt and removed again on restore.
        saved_[name] = earlier ? std::optional<std::string>(earlier) : std::nullopt;
        if (value) setenv(name.c_str(), value, 1);
        else unsetenv(name.c_str());
    }
}

ScopedEnvironment::~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
        if (value) setenv(name.c_str(), value->c_str(), 1);
        else unsetenv(name.c_str());
    }
}

nlohmann::json publish(const std::filesystem::path& folder,
                       const std::map<std::string, std::string>& files,
                       const std::filesystem::path& tree, const std::string& component,
                       const std::vector<std::string>& executables) {
    // File paths are relative to `folder`; each key is written with its bytes as content.
    for (const auto& [path, bytes] : files) writeFile(folder / path, bytes);
    std::vector<std::string> arguments = {"--source", folder.string(), "--tree", tree.string(),
                                          "--component", component};
    for (const auto& executable : executables) {
        arguments.push_back("--executable");
        arguments.push_back(executable);
    }
    const auto result = runChild(builtFile("tools/publish/publish"), arguments, {}, {});
    // On failure the tool's stderr becomes the exception text; on success its stdout must be the
    // manifest JSON.
    if (result.exitCode != 0) throw std::runtime_error("publish failed: " + result.err);
    return nlohmann::json::parse(result.out);
}

ChildResult runChild(const std::filesystem::path& program,
                     const std::vector<std::string>& arguments,
                     const ChildEnvironment& environment, const std::filesystem::path& directory,
                     std::chrono::milliseconds timeout) {
    // If finish gives up at its deadline, Child's destructor kills and reaps the child.
    Child child(program, arguments, environment, directory);
    return child.finish(timeout);
}

}  // namespace pel::test
