// The single-instance lock: exclusive while held, free again once released, and not
// handed to child processes.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include <gtest/gtest.h>

#include "platform/lock.h"
#include "tests/support/temp_dir.h"

namespace pel::test {
namespace {

namespace fs = std::filesystem;
const char* const busy = "Un autre lanceur est déjà ouvert.";

// Whether another process could take the lock right now.
bool freeForAnotherProcess(const fs::path& file) {
    const pid_t child = fork();
    if (child == 0) {
        const int descriptor = open(file.c_str(), O_RDWR);
        _exit(descriptor >= 0 && flock(descriptor, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void expectRefused(const fs::path& file) {
    try {
        platform::LockFile second(file, busy);
        ADD_FAILURE() << "a second holder got the lock";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), busy);
    }
}

TEST(LockFile, IsExclusiveUntilReleasedAndCreatesItsFile) {
    TempDir temp;
    const fs::path file = temp / "launcher.lock";
    {
        platform::LockFile lock(file, busy);
        EXPECT_TRUE(lock.held());
        EXPECT_TRUE(fs::is_regular_file(file));
        expectRefused(file);
        EXPECT_FALSE(freeForAnotherProcess(file));

        lock.release();
        EXPECT_FALSE(lock.held());
        EXPECT_TRUE(freeForAnotherProcess(file));
        // A second release must not close a descriptor that now belongs to someone else.
        platform::LockFile other(file, busy);
        lock.release();
        expectRefused(file);
    }
    // Destroying the holder releases it; the file itself stays.
    EXPECT_TRUE(freeForAnotherProcess(file));
    EXPECT_TRUE(fs::exists(file));
}

TEST(LockFile, AMovedLockIsReleasedOnceByItsNewOwner) {
    TempDir temp;
    const fs::path file = temp / "launcher.lock";
    platform::LockFile first(file, busy);
    platform::LockFile second(std::move(first));
    EXPECT_FALSE(first.held());
    first.release();
    expectRefused(file);
    second.release();
    EXPECT_TRUE(freeForAnotherProcess(file));
}

TEST(LockFile, ChildProgramsDoNotInheritIt) {
    TempDir temp;
    const fs::path file = temp / "launcher.lock";
    platform::LockFile lock(file, busy);
    // A program started while the lock is held (the game, a restarted launcher) must
    // not keep it alive after this process lets it go.
    int started[2];
    ASSERT_EQ(pipe2(started, O_CLOEXEC), 0);
    const pid_t child = fork();
    if (child == 0) {
        execl("/bin/sleep", "sleep", "5", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The pipe closes in the child at its exec, when close-on-exec descriptors go.
    close(started[1]);
    char ignored;
    while (read(started[0], &ignored, 1) > 0) {
    }
    close(started[0]);
    lock.release();
    const bool free = freeForAnotherProcess(file);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(free);
}

TEST(LockFile, AnUnopenableFileIsReportedWithTheCallersText) {
    TempDir temp;
    EXPECT_THROW(platform::LockFile(temp / "missing" / "launcher.lock", busy), std::runtime_error);
    fs::create_directory(temp / "folder.lock");
    expectRefused(temp / "folder.lock");
}

}  // namespace
}  // namespace pel::test
