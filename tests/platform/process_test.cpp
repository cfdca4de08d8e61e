// Starting child programs: arguments, working directory, exit codes, failures, and
// children that are let go without waiting.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "platform/command_line.h"
#include "platform/process.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pel::platform::Process;
using pel::platform::startProcess;
using pel::test::readFile;
using pel::test::TempDir;
using pel::test::writeFile;

namespace {

// Every child runs the shell, so a script can write down what the started process actually saw.
const std::string shell = "/bin/sh";
const std::string cannotStart = "Lancement impossible.";

// A command line that runs `script` in the shell, with `arguments` after it.
std::string shellLine(const std::string& script, const std::vector<std::string>& arguments = {}) {
    // The shell path, -c and the script come first, all quoted; for the script, the first argument
    // after it becomes $0 and the next ones $1 onward.
    std::string line = pel::quote(shell) + " -c " + pel::quote(script);
    for (const std::string& argument : arguments) line += " " + pel::quote(argument);
    return line;
}

Process runShell(const std::string& script, const fs::path& folder,
                 const std::vector<std::string>& arguments = {}) {
    // The executable is passed apart from the command line, which names the shell again as its
    // first word.
    return startProcess(shell, shellLine(script, arguments), folder, cannotStart);
}

// Waits, bounded, until `done` holds.
template <typename Condition>
bool eventually(Condition done, std::chrono::milliseconds limit = 10s) {
    // Checks every 5 ms and returns false once the deadline passes, so a stuck child fails the
    // test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Script fragment: note the shell's pid, then wait (bounded) for the file "go".
const std::string waitForGo =
    "echo $$ > pid; i=0; while [ ! -e go ] && [ $i -lt 2000 ]; do sleep 0.01; i=$((i+1)); done; ";

// Reads /proc/<pid>/stat, where the state letter sits two characters after the last closing
// parenthesis, because the command name inside parentheses may itself hold spaces or parentheses.
// A missing stat file means the process is gone.
bool isZombieOrGone(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/stat");
    if (!status) return true;
    std::string line;
    std::getline(status, line);
    const auto close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

// The /proc entry disappears only once the process has been reaped, not while it is a zombie.
bool isGone(pid_t pid) { return !fs::exists("/proc/" + std::to_string(pid)); }

// The shell writes its pid some time after it starts, so reading is retried until a number parses;
// on timeout 0 is returned.
pid_t readPid(const fs::path& file) {
    pid_t pid = 0;
    eventually([&] {
        std::ifstream in(file);
        return static_cast<bool>(in >> pid);
    });
    return pid;
}

// /proc/<pid>/cmdline holds the argv words, each followed by a NUL byte. Matching it checks that
// every quoted argument, including the empty one and the backslash cases, arrived byte for byte.
TEST(StartProcess, ChildReceivesExactlyTheQuotedArgumentsInItsWorkingDirectory) {
    TempDir folder;
    const std::vector<std::string> arguments = {
        "plain", "two words", "", "say \"hi\"", "C:\\games\\", "\\\\server\\share",
        "a\\\"b", "\ttab", "déjà vu \xF0\x9F\x98\x80",
    };
    Process child = runShell("cat /proc/$$/cmdline > cmdline; pwd -P > cwd", folder.path(),
                             arguments);
    ASSERT_TRUE(child.wait(10s));
    EXPECT_EQ(child.exitCode(), 0);

    std::string expected = shell + '\0' + "-c" + '\0' +
                           "cat /proc/$$/cmdline > cmdline; pwd -P > cwd" + '\0';
    for (const std::string& argument : arguments) expected += argument + '\0';
    EXPECT_EQ(readFile(folder / "cmdline"), expected);
    // pwd -P prints the physical path, so the folder is canonicalized before comparing.
    EXPECT_EQ(readFile(folder / "cwd"), fs::canonical(folder.path()).string() + "\n");
}

// The executable path is relative to this process's current folder, while the child runs in deep.
// The script runs only if that path is resolved before the working folder changes.
TEST(StartProcess, RelativeExecutableIsFoundFromThisProcessNotTheChildFolder) {
    TempDir programs;
    writeFile(programs / "child.sh", "#!/bin/sh\necho started > marker\n");
    fs::permissions(programs / "child.sh", fs::perms::owner_all);
    // Deeper than the current folder, so the relative path cannot reach the script
    // from there.
    const fs::path here = fs::current_path();
    TempDir work;
    fs::path deep = work.path();
    // The depth is the current path's component count plus two, so deep is longer than the current
    // path and the same chain of .. steps from deep lands elsewhere.
    for (auto depth = std::distance(here.begin(), here.end()) + 2; depth > 0; --depth)
        deep /= "d";
    fs::create_directories(deep);

    const fs::path relative = fs::relative(programs / "child.sh", here);
    Process child = startProcess(relative, pel::quote(relative.string()), deep, cannotStart);
    ASSERT_TRUE(child.wait(10s));
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_EQ(readFile(deep / "marker"), "started\n");
}

// A normal exit reports its status. A death by signal is reported as 128 plus the signal number,
// so kill -KILL gives 128 + SIGKILL.
TEST(StartProcess, ReportsExitCodes) {
    TempDir folder;
    const struct {
        const char* script;
        int exitCode;
    } cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"exit 255", 255}, {"kill -KILL $$", 128 + SIGKILL}};
    for (const auto& c : cases) {
        Process child = runShell(c.script, folder.path());
        ASSERT_TRUE(child.wait(10s)) << c.script;
        EXPECT_EQ(child.exitCode(), c.exitCode) << c.script;
        // Once wait has succeeded, poll must also see the child as finished.
        EXPECT_TRUE(child.poll());
    }
}

// Each case fails differently: a missing file, a file without execute permission, an executable
// with no interpreter line, a directory, and a working folder that does not exist. All must throw
// the caller's message from startProcess rather than show up as an exit code.
TEST(StartProcess, FailureToStartThrowsTheCallersMessage) {
    TempDir folder;
    writeFile(folder / "not-executable", "#!/bin/sh\nexit 0\n");
    writeFile(folder / "no-interpreter", "just text\n");
    fs::permissions(folder / "no-interpreter", fs::perms::owner_all);
    const struct {
        fs::path executable;
        fs::path workingDirectory;
    } cases[] = {
        {folder / "absent.exe", folder.path()},
        {folder / "not-executable", folder.path()},
        {folder / "no-interpreter", folder.path()},
        {folder.path(), folder.path()},
        {shell, folder / "missing-folder"},
    };
    for (const auto& c : cases) {
        try {
            startProcess(c.executable, shellLine("exit 0"), c.workingDirectory, cannotStart);
            ADD_FAILURE() << c.executable << " started in " << c.workingDirectory;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(), cannotStart) << c.executable;
        }
    }
}

// The descriptor is opened without close-on-exec. The child exits 1 if it appears under
// /proc/$$/fd, and exits 0 only if standard input and error are open.
TEST(StartProcess, DescriptorsOfThisProcessAreNotInherited) {
    TempDir folder;
    const int descriptor = ::open(folder.path().c_str(), O_RDONLY);  // no close-on-exec
    ASSERT_GE(descriptor, 3);
    const std::string fd = std::to_string(descriptor);
    Process child = runShell("if [ -e /proc/$$/fd/" + fd + " ]; then exit 1; fi; "
                             "[ -e /proc/$$/fd/0 ] && [ -e /proc/$$/fd/2 ]",
                             folder.path());
    ASSERT_TRUE(child.wait(10s));
    ::close(descriptor);
    EXPECT_EQ(child.exitCode(), 0);
}

// While the child waits for the go file, poll is false, exitCode gives stillActive and a short
// wait times out. Moving leaves the source invalid, and the new owner still reaps the child and
// reports the same code twice.
TEST(Process, PollAndWaitWhileRunningThenTheExitCode) {
    TempDir folder;
    Process child = runShell(waitForGo + "exit 7", folder.path());
    EXPECT_TRUE(child.valid());
    EXPECT_FALSE(child.poll());
    EXPECT_EQ(child.exitCode(), pel::platform::stillActive);
    EXPECT_FALSE(child.wait(20ms));

    Process moved = std::move(child);
    EXPECT_FALSE(child.valid());
    writeFile(folder / "go", "");
    ASSERT_TRUE(moved.wait(10s));
    EXPECT_TRUE(moved.poll());
    EXPECT_EQ(moved.exitCode(), 7);
    EXPECT_EQ(moved.exitCode(), 7);
}

// close must let go without waiting: right after it the child is still running, not a zombie, and
// once it exits it must still be reaped.
TEST(Process, ClosingDoesNotWaitAndTheChildIsReapedLater) {
    TempDir folder;
    Process child = runShell(waitForGo + "exit 0", folder.path());
    const pid_t pid = readPid(folder / "pid");
    ASSERT_GT(pid, 0);
    child.close();
    EXPECT_FALSE(child.valid());
    EXPECT_FALSE(isZombieOrGone(pid)) << "close waited for the child";

    writeFile(folder / "go", "");
    EXPECT_TRUE(eventually([&] { return isGone(pid); })) << "the child stayed a zombie";
}

// Destroying the object acts like close: the running child goes on and is reaped after it exits.
TEST(Process, DestroyingARunningChildLetsItGo) {
    TempDir folder;
    pid_t pid = 0;
    {
        Process child = runShell(waitForGo + "exit 0", folder.path());
        pid = readPid(folder / "pid");
    }
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(isZombieOrGone(pid));
    writeFile(folder / "go", "");
    EXPECT_TRUE(eventually([&] { return isGone(pid); }));
}

// startDetached takes argv directly and no working folder. The word "detached" fills $0, so the
// folder arrives as $1 for the script to cd into.
TEST(StartDetached, RunsTheProgramAndReapsIt) {
    TempDir folder;
    const fs::path pidFile = folder / "pid";
    const fs::path go = folder / "go";
    ASSERT_TRUE(pel::platform::startDetached(
        {shell, "-c",
         "cd \"$1\" && " + waitForGo + "exit 5", "detached", folder.path().string()}));
    const pid_t pid = readPid(pidFile);
    ASSERT_GT(pid, 0);
    writeFile(go, "");
    EXPECT_TRUE(eventually([&] { return isGone(pid); }));

    // A missing program and an empty argument list both return false rather than throw.
    EXPECT_FALSE(pel::platform::startDetached({(folder / "absent").string()}));
    EXPECT_FALSE(pel::platform::startDetached({}));
}

}  // namespace
