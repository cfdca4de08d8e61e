#include "tests/bootstrap/bootstrap_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "updates/updater.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace pel::test {

namespace {

// Every program and release path is resolved against the build folder that PEL_BINARY_DIR names at
// compile time.
fs::path binary(const fs::path& relative) { return fs::path(PEL_BINARY_DIR) / relative; }

// Reads what is available now; false once the writer side is closed.
bool drain(int descriptor, std::string& into) {
    // The descriptor must be non-blocking, or the loop would block once the pipe is empty instead
    // of returning true.
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count > 0) {
            into.append(buffer, static_cast<std::size_t>(count));
            continue;
        }
        // A read of zero bytes is end of file: every writer has closed its end, so the caller
        // stops draining this pipe.
        if (count == 0) return false;
        // With nothing left to read (EAGAIN) or an interrupted read (EINTR) the pipe stays open;
        // any other error is treated like end of file.
        return errno == EAGAIN || errno == EINTR;
    }
}

// A string of `count` copies of one digit, e.g. hex('5', 64) is 64 fives, shaped like a revision
// or commit id.
std::string hex(char digit, std::size_t count) { return std::string(count, digit); }

}  // namespace

fs::path bootstrapProgram() { return binary("bootstrap-dir/pellmora_bootstrap"); }
fs::path shortWaitBootstrap() { return binary("helpers/bootstrap_short_wait/bootstrap_short_wait"); }
fs::path bootstrapWithoutPayload() {
    return binary("helpers/bootstrap_without_payload/bootstrap_without_payload");
}
fs::path payloadTool() { return binary("tools/payload/payload"); }
fs::path standInLauncher() { return binary("helpers/bootstrap_stand_in/bootstrap_stand_in"); }
fs::path launcherRelease() { return binary("launcher-release"); }

json launcherReleaseManifest() {
    std::ifstream in(binary("launcher-release.json"), std::ios::binary);
    return json::parse(in);
}

// The child's environment is only the given map, and posix_spawn takes `program` as a path, with
// no PATH search.
Finished runProgram(const fs::path& program, const std::vector<std::string>& arguments,
                    const fs::path& directory, const std::map<std::string, std::string>& environment,
                    std::chrono::seconds limit) {
    int out[2], err[2];
    // O_CLOEXEC keeps the read ends and the original write ends out of the child; the dup2 actions
    // below give it plain descriptors 1 and 2.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input comes from /dev/null, so a child that reads input sees end of file at once
    // instead of waiting.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // The working folder is set inside the spawn by this glibc extension, so the test process
    // never changes its own.
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());

    std::vector<std::string> argvText = {program.string()};
    argvText.insert(argvText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into argvText and envp into envText, so those vectors must outlive the
    // posix_spawn call.
    for (std::string& text : argvText) argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    for (const auto& [name, value] : environment) envText.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& text : envText) envp.push_back(text.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned != 0) {
        ::close(out[0]);
        ::close(err[0]);
        throw std::runtime_error("cannot start " + program.string());
    }
    ::fcntl(out[0], F_SETFL, O_NONBLOCK);
    ::fcntl(err[0], F_SETFL, O_NONBLOCK);

    // A launcher that the bootstrap leaves running keeps the pipes open, so the end
    // of the run is the bootstrap's own exit, not the end of its output.
    Finished finished;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool outOpen = true, errOpen = true;
    int status = 0;
    for (;;) {
        // poll only waits up to 20 ms for output; whether the child has ended is checked by
        // waitpid on every pass regardless.
        pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        ::poll(fds, 2, 20);
        if (outOpen) outOpen = drain(out[0], finished.out);
        if (errOpen) errOpen = drain(err[0], finished.err);
        // WNOHANG makes waitpid return at once; only the return of this pid means the child has
        // ended and `status` is filled in.
        if (::waitpid(pid, &status, WNOHANG) == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ::close(out[0]);
            ::close(err[0]);
            throw std::runtime_error(program.filename().string() + " did not end in time");
        }
    }
    // One last read picks up output the child wrote just before it ended; a pipe still held open
    // by a launcher it started is read no further.
    if (outOpen) drain(out[0], finished.out);
    if (errOpen) drain(err[0], finished.err);
    ::close(out[0]);
    ::close(err[0]);
    // A child ended by a signal gets the shell's convention, e.g. SIGKILL (9) gives 128 + 9 = 137.
    finished.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return finished;
}

// lstat describes a symbolic link itself rather than its target, and keys are paths relative to
// `folder`, so two snapshots of the same folder compare entry by entry.
Snapshot snapshot(const fs::path& folder) {
    Snapshot entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        struct stat info {};
        if (::lstat(entry.path().c_str(), &info) != 0) throw std::runtime_error("lstat failed");
        entries[fs::relative(entry.path(), folder).string()] = {
            info.st_mtim.tv_sec, info.st_mtim.tv_nsec, static_cast<std::int64_t>(info.st_size),
            static_cast<std::int64_t>(info.st_ino)};
    }
    return entries;
}

void BootstrapTest::SetUp() {
    // Only home and work exist at first; the data folder under XDG_DATA_HOME is left for the
    // program under test to create.
    fs::create_directories(home());
    fs::create_directories(work());
}

// The same temp_/"data" folder that environment() passes as XDG_DATA_HOME.
fs::path BootstrapTest::defaultState() const { return temp_ / "data" / "Brightmoor" / "Pellmora"; }

std::map<std::string, std::string> BootstrapTest::environment() const {
    std::map<std::string, std::string> environment = {
        {"HOME", home().string()},
        {"XDG_DATA_HOME", (temp_ / "data").string()},
        {"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"}};
    // Assignment lets extraEnvironment_ both add variables and replace the defaults, e.g. an empty
    // HOME.
    for (const auto& [name, value] : extraEnvironment_) environment[name] = value;
    return environment;
}

Finished BootstrapTest::bootstrap(const std::vector<std::string>& arguments) {
    return run(bootstrapProgram(), arguments);
}

Finished BootstrapTest::run(const fs::path& program, const std::vector<std::string>& arguments) {
    return runProgram(program, arguments, work(), environment());
}

fs::path BootstrapTest::installStandIn(const fs::path& state) {
    // The revision is 64 fives, which tests can tell apart from the carried release's revision.
    const std::string revision = hex('5', 64);
    const fs::path release = state / "launcher" / "releases" / revision;
    // As a launcher that installed this release would have left the state directory.
    fs::create_directories(state / "objects");
    fs::create_directories(state / "releases");
    fs::create_directories(release);
    fs::copy_file(standInLauncher(), release / "pellmora_launcher.exe");
    writeFile(release / "sans.ttf", "stand-in sans");
    writeFile(release / "serif.ttf", "stand-in serif");
    writeFile(release / "launcher.png", "stand-in background");
    json files = json::array();
    // Entries are listed in byte order of path and their hashes and sizes are taken from the files
    // just written, so the release matches its manifest.
    for (const char* path : {"launcher.png", "pellmora_launcher.exe", "sans.ttf", "serif.ttf"})
        files.push_back({{"path", path},
                         {"sha256", pel::updates::sha256(release / path)},
                         {"size", fs::file_size(release / path)}});
    const json manifest = {{"format", 1},       {"platform", "windows-x64"},
                           {"revision", revision}, {"commit", hex('7', 40)},
                           {"component", "launcher"}, {"files", files}};
    // The manifest is written last, once every file it lists is in place.
    pel::updates::atomicJson(state / "launcher" / "current.json", manifest);
    return release;
}

StandInStart BootstrapTest::standInStart(const fs::path& release) const {
    const fs::path file = release / "started";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(file)) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("the stand-in launcher never started");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::string record = readFile(file);
    StandInStart start;
    std::size_t at = 0;
    bool first = true;
    // The record is NUL-separated fields, the first the working folder and the rest the arguments,
    // e.g. "dir\0--check\0" gives "dir" and {"--check"}.
    while (at < record.size()) {
        const std::size_t end = record.find('\0', at);
        const std::string field = record.substr(at, end - at);
        if (first) start.workingDirectory = field;
        else start.arguments.push_back(field);
        first = false;
        at = end + 1;
    }
    return start;
}

}  // namespace pel::test
