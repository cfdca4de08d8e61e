// Replacing a file over its target, with the retry while the target is in use.
#include <cerrno>
#include <chrono>
#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using pel::test::readFile;
using pel::test::TempDir;
using pel::test::writeFile;

namespace {

// Each test starts with the source holding "new" and the target holding "old" in a fresh folder,
// so a failed replace shows as both contents unchanged.
class ReplaceFile : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(source, "new");
        writeFile(target, "old");
    }
    // The fault hook belongs to the platform code, not the fixture, so it is cleared here to keep
    // one test's injected errors out of the next.
    void TearDown() override { pel::platform::setReplaceFault(nullptr); }

    // Makes the first `failures` attempts fail with `error`; counts every attempt.
    void failFirst(int failures, int error) {
        // The hook runs once per attempt and returns either an errno to inject or 0 to let the
        // real move happen. With failures set to 40, attempts 1 to 40 get the error and attempt 41
        // gets 0.
        pel::platform::setReplaceFault([this, failures, error] {
            return ++attempts <= failures ? error : 0;
        });
    }

    // A failed activation must throw the fixed message and leave both files exactly as they were.
    void expectActivationFailure() {
        try {
            pel::platform::replaceFile(source, target);
            FAIL() << "the move succeeded";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Activation impossible (fichier ouvert ?).");
        }
        EXPECT_EQ(readFile(target), "old");
        EXPECT_EQ(readFile(source), "new");
    }

    TempDir folder;
    fs::path source = folder / "state.json.tmp";
    fs::path target = folder / "state.json";
    int attempts = 0;
};

// Only EBUSY, ETXTBSY and EACCES are treated as the target being in use and retried; an errno of 0
// is not.
TEST(ReplaceErrors, OnlyTargetInUseErrorsAreRetried) {
    const struct {
        int error;
        bool retried;
    } cases[] = {
        {EBUSY, true},   {ETXTBSY, true}, {EACCES, true},  {ENOENT, false}, {EXDEV, false},
        {EISDIR, false}, {ENOTDIR, false}, {EPERM, false}, {EROFS, false},  {ENOSPC, false},
        {EIO, false},    {0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pel::platform::isRetriedReplaceError(c.error), c.retried) << "errno " << c.error;
}

TEST_F(ReplaceFile, ReplacesTheTargetAndConsumesTheSource) {
    pel::platform::replaceFile(source, target);
    EXPECT_EQ(readFile(target), "new");
    EXPECT_FALSE(fs::exists(source));

    // The second replace aims at a file that does not exist yet, so replaceFile also serves for
    // plain creation.
    writeFile(source, "created");
    const fs::path fresh = folder / "fresh.json";
    pel::platform::replaceFile(source, fresh);
    EXPECT_EQ(readFile(fresh), "created");
}

// Forty injected failures followed by a success show the bound is forty-one attempts. An elapsed
// time of at least 40 × 5 ms shows there is a wait of at least 5 ms before each retry.
TEST_F(ReplaceFile, SucceedsOnTheLastOfFortyOneAttemptsAfterFortyWaits) {
    failFirst(40, EBUSY);
    const auto start = std::chrono::steady_clock::now();
    pel::platform::replaceFile(source, target);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(attempts, 41);
    EXPECT_GE(elapsed, std::chrono::milliseconds(40 * 5));
    EXPECT_EQ(readFile(target), "new");
}

TEST_F(ReplaceFile, GivesUpAfterFortyOneAttemptsKeepingTheTarget) {
    // The counter is reset for each errno because the fixture's attempts field is shared across
    // the loop, while failFirst installs a new hook each time.
    for (const int error : {EBUSY, ETXTBSY, EACCES}) {
        attempts = 0;
        failFirst(1000, error);
        expectActivationFailure();
        EXPECT_EQ(attempts, 41) << "errno " << error;
    }
}

// EXDEV is not retried, so the failure surfaces after a single attempt.
TEST_F(ReplaceFile, OtherErrorsFailAtTheFirstAttempt) {
    failFirst(1000, EXDEV);
    expectActivationFailure();
    EXPECT_EQ(attempts, 1);
}

// A missing source gives the same message. The inner catch checks the text and rethrows, so
// EXPECT_THROW can also check the type.
TEST_F(ReplaceFile, MissingSourceFailsAtOnce) {
    fs::remove(source);
    EXPECT_THROW(
        {
            try {
                pel::platform::replaceFile(source, target);
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "Activation impossible (fichier ouvert ?).");
                throw;
            }
        },
        std::runtime_error);
    EXPECT_EQ(readFile(target), "old");
}

// isSymlink judges the link itself, not where it points: links to a file, to a directory and to
// nothing all count, while real entries and an absent path do not.
TEST(Symlinks, OnlyTheLinkItselfCounts) {
    TempDir folder;
    writeFile(folder / "file", "x");
    fs::create_directory(folder / "dir");
    fs::create_symlink(folder / "file", folder / "to-file");
    fs::create_symlink(folder / "dir", folder / "to-dir");
    fs::create_symlink(folder / "nowhere", folder / "dangling");

    EXPECT_TRUE(pel::platform::isSymlink(folder / "to-file"));
    EXPECT_TRUE(pel::platform::isSymlink(folder / "to-dir"));
    EXPECT_TRUE(pel::platform::isSymlink(folder / "dangling"));
    EXPECT_FALSE(pel::platform::isSymlink(folder / "file"));
    EXPECT_FALSE(pel::platform::isSymlink(folder / "dir"));
    EXPECT_FALSE(pel::platform::isSymlink(folder / "absent"));
}

}  // namespace
