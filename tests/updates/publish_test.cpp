// The publish tool: a folder of release files becomes a server tree the client reads.
#include <gtest/gtest.h>

#include "tests/support/bytes.h"
#include "tests/support/release.h"
#include "tests/support/temp_dir.h"
#include "updates/updater.h"

namespace fs = std::filesystem;
using nlohmann::json;
using pel::test::failureOf;
using pel::test::readFile;

namespace {

// The manifest this returns must equal the file written to current/windows-x64.json, and each
// file's bytes must be stored once under objects/ with its SHA-256 as the file name.
TEST(Publish, WritesObjectsByHashAndTheCurrentManifest) {
    pel::test::TempDir tree;
    pel::test::Files files = pel::test::gameFiles();
    files["data/Zebra.txt"] = "z";
    // Two manifest entries then share one sha256, so the loop reads the same object for both paths
    // and still checks each entry's own size and executable flag.
    files["data/apple.txt"] = files.at("pellmora.exe");  // one object under two paths
    const json manifest = pel::test::publishFiles(
        files, tree.path(), "game",
        {"--executable", "pellmora.exe", "--capability", "rendering-statistics-v1"});

    // Passing validateManifest for the game component shows that publishing produces a manifest
    // the updater's own check accepts.
    EXPECT_NO_THROW(pel::updates::validateManifest(manifest, pel::updates::Component::game));
    EXPECT_EQ(json::parse(readFile(tree / "current" / "windows-x64.json")), manifest);
    EXPECT_EQ(manifest["component"], "game");
    EXPECT_EQ(manifest["capabilities"], json::array({"rendering-statistics-v1"}));

    std::vector<std::string> paths;
    for (const auto& entry : manifest["files"]) {
        const std::string path = entry["path"];
        paths.push_back(path);
        // The object's name, its bytes, its recomputed hash and the entry's size must all agree.
        // Only the path given with --executable may carry an "executable" key.
        const fs::path object = tree / "objects" / entry["sha256"].get<std::string>();
        EXPECT_EQ(readFile(object), files.at(path)) << path;
        EXPECT_EQ(pel::updates::sha256(object), entry["sha256"]) << path;
        EXPECT_EQ(entry["size"], files.at(path).size()) << path;
        EXPECT_EQ(entry.contains("executable"), path == "pellmora.exe") << path;
    }
    // Byte order: capitals before lower case.
    EXPECT_EQ(paths, (std::vector<std::string>{"data/Zebra.txt", "data/apple.txt", "data/combat.json",
                                               "data/gameplay.json", "pellmora.exe"}));
}

// Without --revision, the revision follows the file contents. Publishing the same files twice
// gives the same revision, and other contents give a different revision and commit. Explicit
// --revision and --commit values are kept as given.
TEST(Publish, RevisionFollowsTheFilesUnlessGiven) {
    pel::test::TempDir tree;
    const json first = pel::test::publishFiles(pel::test::gameFiles("1"), tree.path(), "game");
    const json again = pel::test::publishFiles(pel::test::gameFiles("1"), tree.path(), "game");
    const json other = pel::test::publishFiles(pel::test::gameFiles("2"), tree.path(), "game");
    EXPECT_EQ(first["revision"], again["revision"]);
    EXPECT_NE(first["revision"], other["revision"]);
    EXPECT_NE(first["commit"], other["commit"]);

    // A 64-character value is accepted here, while the three-letter "ABC" in the next test is
    // refused as incompatible.
    const std::string revision(64, 'e');
    const std::string commit(40, 'c');
    const json given = pel::test::publishFiles(pel::test::gameFiles("1"), tree.path(), "game",
                                               {"--revision", revision, "--commit", commit});
    EXPECT_EQ(given["revision"], revision);
    EXPECT_EQ(given["commit"], commit);
}

// Each case must fail with a message that contains the expected text. None of the failures may
// touch what the first publish left on the server.
TEST(Publish, RefusesWhatTheClientWouldRefuse) {
    pel::test::TempDir tree;
    const json current = pel::test::publishFiles(pel::test::gameFiles(), tree.path(), "game");
    pel::test::Files incomplete = pel::test::gameFiles();
    // Removing gameplay.json leaves the release incomplete, and the error names the file that is
    // missing.
    incomplete.erase("data/gameplay.json");
    const struct {
        pel::test::Files files;
        std::string component;
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {incomplete, "game", {}, "Version incomplète : data/gameplay.json"},
        {pel::test::gameFiles(), "launcher", {}, "Version incomplète : pellmora_launcher.exe"},
        {pel::test::gameFiles(), "game", {"--revision", "ABC"}, "Version incompatible avec ce lanceur."},
        {pel::test::gameFiles(), "game", {"--executable", "missing.exe"}, "missing.exe"},
    };
    // The check uses find rather than equality because the full failure may add text around the
    // expected part. In the last case only the file name is required.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const std::string failure =
            failureOf([&] { pel::test::publishFiles(c.files, tree.path(), c.component, c.arguments); });
        EXPECT_NE(failure.find(c.message), std::string::npos) << failure;
    }
    // The server keeps offering the release published before.
    EXPECT_EQ(json::parse(readFile(tree / "current" / "windows-x64.json")), current);
    // The launcher case failed, so no launcher manifest may appear next to the game one.
    EXPECT_FALSE(fs::exists(tree / "current" / "launcher-windows-x64.json"));
}

}  // namespace
