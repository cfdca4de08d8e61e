// Reading and atomically writing JSON state files, and creating their folders.
#include <cerrno>
#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/support/temp_dir.h"
#include "updates/internal.h"
#include "updates/updater.h"

namespace fs = std::filesystem;
using nlohmann::json;
using pel::test::readFile;
using pel::test::TempDir;
using pel::test::writeFile;
using pel::updates::atomicJson;

namespace {

// Returns the what() text of a std::runtime_error, or "no failure" when the action returns
// normally. Exceptions of other types propagate, which is why the JSON library errors below are
// checked with EXPECT_THROW.
template <typename Action>
std::string messageOf(Action action) {
    try {
        action();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "no failure";
}

// Each test gets a fresh folder. The temporary is the target's name plus ".tmp", which is the path
// the error messages and leftover checks below expect.
class AtomicJson : public ::testing::Test {
protected:
    // Clears the replace hook so the fault installed by the retry test cannot leak into later
    // tests.
    void TearDown() override { pel::platform::setReplaceFault(nullptr); }

    TempDir folder;
    // folder must stay declared before these two members, because members are initialized in
    // declaration order and both paths are built from it.
    fs::path target = folder / "current.json";
    fs::path temporary = folder / "current.json.tmp";
};

TEST_F(AtomicJson, WritesTwoSpaceIndentedSortedUtf8WithOneFinalLineFeed) {
    const json value = {{"zèbre", {1, {{"x", "é\xF0\x9F\x98\x80"}}, nullptr}},
                        {"a", "ünï"},
                        {"empty", json::object()},
                        {"list", json::array()},
                        {"n", 2.5}};
    atomicJson(target, value);
    EXPECT_EQ(readFile(target),
              "{\n"
              "  \"a\": \"ünï\",\n"
              "  \"empty\": {},\n"
              "  \"list\": [],\n"
              "  \"n\": 2.5,\n"
              "  \"zèbre\": [\n"
              "    1,\n"
              "    {\n"
              "      \"x\": \"é\xF0\x9F\x98\x80\"\n"
              "    },\n"
              "    null\n"
              "  ]\n"
              "}\n");
    // A successful write leaves no temporary behind, and reading the file back returns the same
    // value.
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_EQ(pel::updates::detail::read(target), value);
}

// The leftover temporary is 4096 bytes, far longer than the new text, yet the result holds only
// the new text. The temporary is therefore rewritten from the start, not appended to.
TEST_F(AtomicJson, ReplacesTheTargetAndReusesALeftoverTemporaryFile) {
    writeFile(target, "{\"old\": true}\n");
    writeFile(temporary, std::string(4096, 'x'));
    atomicJson(target, {{"new", 1}});
    EXPECT_EQ(readFile(target), "{\n  \"new\": 1\n}\n");
    EXPECT_FALSE(fs::exists(temporary));
}

// The link is placed first at the target and then at the temporary. Either one stops the write,
// the link stays a link, and the file it points to keeps "kept".
TEST_F(AtomicJson, RefusesSymbolicLinksWithoutWriting) {
    writeFile(folder / "elsewhere.json", "kept");
    for (const fs::path& link : {target, temporary}) {
        fs::create_symlink(folder / "elsewhere.json", link);
        EXPECT_EQ(messageOf([&] { atomicJson(target, {{"a", 1}}); }), "Lien symbolique refusé.");
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(readFile(folder / "elsewhere.json"), "kept");
        fs::remove(link);
    }
    EXPECT_FALSE(fs::exists(target));
}

// The error names the .tmp path, since opening the temporary is what fails. atomicJson does not
// create the missing parent folder.
TEST_F(AtomicJson, MissingFolderNamesTheTemporaryFile) {
    const fs::path missing = folder / "missing" / "state.json";
    EXPECT_EQ(messageOf([&] { atomicJson(missing, json::object()); }),
              "Écriture impossible : " + (folder / "missing" / "state.json.tmp").string());
    EXPECT_FALSE(fs::exists(folder / "missing"));
}

// Serialization throws json::type_error on the invalid sequence before the target is replaced, so
// "old" survives.
TEST_F(AtomicJson, InvalidUtf8FailsWithTheLibraryErrorAndKeepsTheTarget) {
    writeFile(target, "old");
    EXPECT_THROW(atomicJson(target, {{"bad", "\xC3\x28"}}), json::type_error);
    EXPECT_EQ(readFile(target), "old");
}

// The hook returns an errno for each replace attempt. Three EBUSY answers followed by 0 mean four
// attempts in all.
TEST_F(AtomicJson, RetriesWhileTheTargetIsInUse) {
    writeFile(target, "old");
    int attempts = 0;
    pel::platform::setReplaceFault([&] { return ++attempts <= 3 ? EBUSY : 0; });
    atomicJson(target, {{"v", 2}});
    EXPECT_EQ(attempts, 4);
    EXPECT_EQ(readFile(target), "{\n  \"v\": 2\n}\n");

    attempts = 0;
    // The comma operator counts the attempt and then always answers EBUSY. Writing gives up after
    // 41 attempts, keeps the previous target, and leaves the new text in the temporary.
    pel::platform::setReplaceFault([&] { return ++attempts, EBUSY; });
    EXPECT_EQ(messageOf([&] { atomicJson(target, {{"v", 3}}); }),
              "Activation impossible (fichier ouvert ?).");
    EXPECT_EQ(attempts, 41);
    EXPECT_EQ(readFile(target), "{\n  \"v\": 2\n}\n");
    EXPECT_EQ(readFile(temporary), "{\n  \"v\": 3\n}\n");
}

// Whitespace around a single value is allowed. An empty file, a second value, comments of either
// kind and a syntax error all raise the library's parse_error.
TEST(ReadJson, ParsesOneValueAndRejectsEverythingElse) {
    TempDir folder;
    writeFile(folder / "good.json", " {\"a\": [1, \"é\"]}\n\n");
    EXPECT_EQ(pel::updates::detail::read(folder / "good.json"), json({{"a", {1, "é"}}}));

    EXPECT_EQ(messageOf([&] { pel::updates::detail::read(folder / "absent.json"); }),
              "Fichier absent : " + (folder / "absent.json").string());
    // Each literal is copied into a std::string, so writeFile and the failure message get the
    // exact contents.
    for (const std::string bad : {"", "{} {}", "{} // note", "/* note */ {}", "{\"a\": }"}) {
        writeFile(folder / "bad.json", bad);
        EXPECT_THROW(pel::updates::detail::read(folder / "bad.json"), json::parse_error)
            << "contents " << bad;
    }
}

// Intermediate folders are created, and calling again on an existing chain does not throw.
TEST(EnsureDirectory, CreatesTheChainAndAcceptsAnExistingOne) {
    TempDir folder;
    const fs::path chain = folder / "a" / "b" / "c";
    pel::updates::detail::ensureDirectory(chain);
    EXPECT_TRUE(fs::is_directory(chain));
    pel::updates::detail::ensureDirectory(chain);
    EXPECT_TRUE(fs::is_directory(chain));
}

// A link in the middle of the path is refused and the message names that link, not the full path.
// Nothing is created through it inside real. A link as the last component is refused the same way.
TEST(EnsureDirectory, RefusesALinkAnywhereInTheChainAndCreatesNothing) {
    TempDir folder;
    fs::create_directories(folder / "real");
    fs::create_directory_symlink(folder / "real", folder / "link");

    EXPECT_EQ(messageOf([&] { pel::updates::detail::ensureDirectory(folder / "link" / "x" / "y"); }),
              "Lien symbolique refusé : " + (folder / "link").string());
    EXPECT_TRUE(fs::is_empty(folder / "real"));
    EXPECT_EQ(messageOf([&] { pel::updates::detail::ensureDirectory(folder / "link"); }),
              "Lien symbolique refusé : " + (folder / "link").string());
}

// A regular file standing in for a parent surfaces as the standard library's filesystem_error, not
// as a French sentence.
TEST(EnsureDirectory, AFileInTheWayIsTheFilesystemError) {
    TempDir folder;
    writeFile(folder / "file", "x");
    EXPECT_THROW(pel::updates::detail::ensureDirectory(folder / "file" / "sub"),
                 fs::filesystem_error);
}

}  // namespace
