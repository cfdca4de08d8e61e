// Text and paths: the strict conversions, the lenient one for arguments, and how two
// folders are compared for the start-up redirect.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "launcher/restart.h"
#include "launcher/utf8.h"
#include "tests/support/temp_dir.h"

namespace pel::test {
namespace {

namespace fs = std::filesystem;

// One test input with its expected lenient conversion. Strict validity is derived from the two
// strings being equal.
struct Bytes {
    const char* name;
    std::string bytes;
    std::string replaced;  // with U+FFFD for each ill-formed part; == bytes when valid
};

// The UTF-8 encoding of U+FFFD, the replacement character.
const std::string fffd = "\xEF\xBF\xBD";

// An ill-formed sequence is replaced piece by piece, by how far it stays a valid prefix. A
// truncated valid prefix ("\xE2\x82", or "\xF0\x9F\x98" before 'x') gives one U+FFFD. A lead byte
// that cannot start a valid sequence, or a byte that cannot follow its lead, breaks at once. So
// "\xE0\x80\xAF" gives three U+FFFD, and so do the surrogate and the four bytes above U+10FFFF
// (four U+FFFD).
const Bytes samples[] = {
    {"ASCII", "C:/jeux/Pellmora", "C:/jeux/Pellmora"},
    {"empty", "", ""},
    {"two to four bytes", "é€𝄞", "é€𝄞"},
    {"highest scalar", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
    {"lone continuation", "a\x80z", "a" + fffd + "z"},
    {"overlong slash", "\xC0\xAF", fffd + fffd},
    {"overlong three bytes", "\xE0\x80\xAF", fffd + fffd + fffd},
    {"surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
    {"above U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
    {"truncated sequence", "\xE2\x82", fffd},
    {"truncated then ASCII", "\xF0\x9F\x98x", fffd + "x"},
    {"invalid lead byte", "\xFF", fffd},
};

// Valid text round-trips unchanged through both conversions. Any ill-formed input makes both throw
// filesystem_error rather than replace.
TEST(CliUtf8, StrictConversionsAcceptOnlyValidText) {
    for (const auto& sample : samples) {
        SCOPED_TRACE(sample.name);
        const bool valid = sample.bytes == sample.replaced;
        if (valid) {
            // The path's native form is compared as a byte string, so the bytes must come through
            // untouched.
            EXPECT_EQ(utf8Path(sample.bytes).native(), sample.bytes);
            EXPECT_EQ(utf8(fs::path(sample.bytes)), sample.bytes);
        } else {
            EXPECT_THROW(utf8Path(sample.bytes), fs::filesystem_error);
            EXPECT_THROW(utf8(fs::path(sample.bytes)), fs::filesystem_error);
        }
    }
}

// The lenient conversion used for arguments never throws and yields exactly the expected
// replacements, valid samples included.
TEST(CliUtf8, ArgumentsReplaceEachIllFormedPart) {
    for (const auto& sample : samples) {
        SCOPED_TRACE(sample.name);
        EXPECT_EQ(replaceInvalidUtf8(sample.bytes), sample.replaced);
    }
}

// The failure carries the standard illegal_byte_sequence error code, like the library's own
// conversion errors.
TEST(CliUtf8, AConversionFailureReadsLikeTheFilesystemLibrarys) {
    try {
        utf8Path("\xFF");
        // Reached only if utf8Path returned without throwing.
        ADD_FAILURE() << "no failure";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::make_error_code(std::errc::illegal_byte_sequence));
    }
}

// Folders are resolved before comparing: a trailing separator, ".." and a symbolic link all count
// as the same folder. Two paths to missing folders match when they differ only by a trailing
// separator. Letter case always counts, and a missing folder never matches an existing one.
TEST(CliSameFolder, FoldersAreComparedCanonicallyAndWithLetterCase) {
    TempDir temp;
    fs::create_directories(temp / "release" / "inner");
    // A link to the release folder, which sameFolder must treat as the release itself.
    fs::create_directory_symlink(temp / "release", temp / "link");
    struct Case {
        fs::path first;
        fs::path second;
        bool same;
    };
    const Case cases[] = {
        {temp / "release", temp / "release", true},
        {temp / "release" / "", temp / "release", true},
        {temp / "release" / "inner" / "..", temp / "release", true},
        {temp / "link", temp / "release", true},
        {temp / "link" / "", temp / "release" / "", true},
        {temp / "missing" / "x" / "", temp / "missing" / "x", true},
        {temp / "Release", temp / "release", false},
        {temp / "release" / "inner", temp / "release", false},
        {temp / "missing", temp / "release", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first.string() + " | " + c.second.string());
        EXPECT_EQ(sameFolder(c.first, c.second), c.same);
    }
}

}  // namespace
}  // namespace pel::test
