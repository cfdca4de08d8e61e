// SHA-256 of files and texts.
#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "updates/updater.h"

namespace fs = std::filesystem;
using pel::test::TempDir;
using pel::test::writeFile;

namespace {

// Checks both hashing entry points of the updates library against fixed digests: sha256Text over a
// string and sha256 over a file. The file sizes include 65536 and 65537, on either side of a block
// boundary, and one million bytes. The file tests also check that read failures name the path.
// emptyDigest and abcDigest are the values the first test pairs with the empty text and "abc".
const std::string emptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const std::string abcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Bytes 0, 1, ..., 250, 0, 1, ...: no block looks like its neighbour.
std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t index = 0; index < size; ++index)
        bytes[index] = static_cast<char>(index % 251);
    return bytes;
}

// Returns the runtime_error text, or "no failure" if sha256 returns, so tests can compare messages
// with EXPECT_EQ.
std::string messageOf(const fs::path& file) {
    try {
        pel::updates::sha256(file);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "no failure";
}

TEST(Sha256Text, PublishedVectors) {
    EXPECT_EQ(pel::updates::sha256Text(""), emptyDigest);
    EXPECT_EQ(pel::updates::sha256Text("abc"), abcDigest);
    EXPECT_EQ(pel::updates::sha256Text(std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256File, KnownDigestsAcrossBlockBoundaries) {
    TempDir folder;
    const struct {
        std::string contents;
        std::string digest;
    } cases[] = {
        {"", emptyDigest},
        {"abc", abcDigest},
        {pattern(65536), "4b640d85ab3ba30fd02c9fc9db4a8928f416322ad27022ea58a65aaee68a4df2"},
        {pattern(65537), "237356e18b503616912abb8ffaed3a72591e397d4ac294c4637917d48a3f529d"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        const fs::path file = folder / "file.bin";
        writeFile(file, c.contents);
        // Only the size is streamed into the failure output, since the contents can run to a
        // million bytes.
        EXPECT_EQ(pel::updates::sha256(file), c.digest) << c.contents.size() << " bytes";
    }
}

TEST(Sha256File, FailuresNameThePath) {
    TempDir folder;
    fs::create_directory(folder / "a folder");
    EXPECT_EQ(messageOf(folder / "absent.bin"),
              "Lecture impossible : " + (folder / "absent.bin").string());
    // A directory gives the incomplete-read message, not the open failure an absent file gets.
    EXPECT_EQ(messageOf(folder / "a folder"),
              "Lecture incomplète : " + (folder / "a folder").string());
}

}  // namespace
