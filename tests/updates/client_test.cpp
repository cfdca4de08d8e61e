// The client object: its server rule, the installation root, the installed releases
// and the download record.
#include <gtest/gtest.h>

#include "tests/support/bytes.h"
#include "tests/support/release.h"
#include "tests/support/temp_dir.h"
#include "updates/updater.h"

namespace fs = std::filesystem;
using nlohmann::json;
using pel::test::failureOf;
using pel::test::readFile;
using pel::test::writeFile;
using pel::updates::Client;
using pel::updates::Component;

namespace {

// Tests the update client's address rule and its read-only view of an existing state directory. A
// Client is built over a temporary state path. A refused address throws before anything is
// created. An accepted one creates the objects and releases subdirectories. The fixture then
// writes manifests, installation.json, download.json and partial objects by hand, and checks what
// the client's queries return or which message failureOf captures. The server host is in the
// reserved .invalid domain, so nothing can be fetched from it.
const std::string offlineServer = "https://updates.invalid/pellmora-desktop";

TEST(ClientServerRule, AcceptsHttpsAndAllowedLoopbackHttpOnly) {
    // Each case pairs an address and the allowLocal flag with the form the client should keep. The
    // cases show the following. Trailing slashes are stripped. The scheme must be lowercase https
    // with a non-empty host. Plain http passes only with allowLocal, on a loopback host, with an
    // explicit port and no query. Any other scheme is refused.
    const struct {
        std::string url;
        bool allowLocal;
        std::string stored;  // "" = refused
    } cases[] = {
        {"https://example.org/pellmora-desktop///", false, "https://example.org/pellmora-desktop"},
        {"https://example.org", true, "https://example.org"},
        {"https://", false, ""},
        {"HTTPS://example.org", false, ""},
        {"http://127.0.0.1:8080/", true, "http://127.0.0.1:8080"},
        {"http://localhost:80/base/v1_2-x.y", true, "http://localhost:80/base/v1_2-x.y"},
        {"http://127.0.0.1/", true, ""},
        {"http://127.0.0.1:8080/?x=1", true, ""},
        {"http://127.0.0.1:8080", false, ""},
        {"http://example.org:80", true, ""},
        {"ftp://127.0.0.1:21", true, ""},
    };
    // A fresh TempDir per case keeps a directory created by an accepted case from hiding the next
    // case's check that a refused address creates nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        pel::test::TempDir dir;
        const fs::path state = dir / "state";
        if (c.stored.empty()) {
            // A refused address must fail before the constructor touches the disk, which is why
            // the state path is then checked to be absent.
            EXPECT_EQ(failureOf([&] { Client(state, c.url, c.allowLocal); }),
                      "Une adresse HTTPS est requise.");
            EXPECT_FALSE(fs::exists(state));
        } else {
            // On acceptance the constructor has already built the store layout. Later tests drop
            // files named by SHA-256 into objects and unpacked revisions into releases.
            const Client client(state, c.url, c.allowLocal);
            EXPECT_EQ(client.server, c.stored);
            EXPECT_EQ(client.root, state);
            EXPECT_TRUE(fs::is_directory(state / "objects"));
            EXPECT_TRUE(fs::is_directory(state / "releases"));
        }
    }
}

// The message names the linked directory, not the full state path. Nothing is created through the
// link, so the real directory stays without a state subdirectory.
TEST(ClientServerRule, StateDirectoryBehindALinkIsRefused) {
    pel::test::TempDir dir;
    fs::create_directories(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "link");
    EXPECT_EQ(failureOf([&] { Client(dir / "link" / "state", offlineServer, false); }),
              "Lien symbolique refusé : " + (dir / "link").string());
    EXPECT_FALSE(fs::exists(dir / "real" / "state"));
}

// Publishes a game and a launcher release into a scratch tree only to obtain their manifests. The
// client is built against the unreachable server and given its releases by placeRelease. Members
// are initialised in declaration order, so dir exists before client is built inside it.
class ClientStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // publishFiles returns the manifest of what it wrote. Only these manifests are used by the
        // tests. Release files in the state directory come from placeRelease.
        game = pel::test::publishFiles(pel::test::gameFiles(), tree.path(), "game");
        launcher = pel::test::publishFiles(pel::test::launcherFiles(), tree.path(), "launcher");
    }

    // A release directory with every file and the active manifest, as an install leaves it.
    void placeRelease(const fs::path& componentDirectory, const json& manifest,
                      const pel::test::Files& files) {
        // Files go under releases/<revision>, the same directory gameRoot and launcherRoot resolve
        // to.
        pel::test::writeFiles(componentDirectory / "releases" / manifest["revision"].get<std::string>(), files);
        // current.json is written after the files, so the release directory is complete by the
        // time a manifest names it.
        pel::updates::atomicJson(componentDirectory / "current.json", manifest);
    }

    void writeJson(const fs::path& file, const json& value) { writeFile(file, value.dump()); }

    pel::test::TempDir dir;
    pel::test::TempDir tree;
    // allowLocal is false, so only an https address passes here, and this one does.
    Client client{dir / "state", offlineServer, false};
    json game;
    json launcher;
};

TEST_F(ClientStateTest, InstallationRootFollowsInstallationJson) {
    const fs::path file = client.root / "installation.json";
    // Without installation.json the installation root is the state root itself.
    EXPECT_EQ(client.installationRoot(), client.root);

    // A dangling link counts as no file at all and falls back to the state root, unlike the link
    // to an existing file at the end of this test.
    fs::create_symlink(dir / "absent.json", file);
    EXPECT_EQ(client.installationRoot(), client.root);

    fs::remove(file);
    // An absolute directory redirects the root even though that directory was never created.
    writeJson(file, {{"directory", (dir / "game").string()}});
    EXPECT_EQ(client.installationRoot(), dir / "game");

    // Relative and empty directories are both refused with the same message.
    const struct {
        std::string document;
        std::string message;
    } refused[] = {
        {R"({"directory":"games/pellmora"})", "Répertoire d’installation invalide."},
        {R"({"directory":""})", "Répertoire d’installation invalide."},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.document);
        writeFile(file, c.document);
        EXPECT_EQ(failureOf([&] { client.installationRoot(); }), c.message);
    }

    // Documents of the wrong shape are not turned into client messages; nlohmann's exceptions pass
    // through. A non-object or a non-string directory gives type_error, a missing key gives
    // out_of_range, and truncated text gives parse_error.
    writeFile(file, "[]");
    EXPECT_THROW(client.installationRoot(), json::type_error);
    writeFile(file, R"({"directory":5})");
    EXPECT_THROW(client.installationRoot(), json::type_error);
    writeFile(file, "{}");
    EXPECT_THROW(client.installationRoot(), json::out_of_range);
    writeFile(file, "{");
    EXPECT_THROW(client.installationRoot(), json::parse_error);

    // Unlike the dangling link above, a link whose target exists is refused, even though the
    // target holds a valid document.
    writeJson(dir / "elsewhere.json", {{"directory", (dir / "game").string()}});
    fs::remove(file);
    fs::create_symlink(dir / "elsewhere.json", file);
    EXPECT_EQ(failureOf([&] { client.installationRoot(); }), "Lien symbolique refusé.");
}

// An empty state directory gives empty objects and empty paths, not exceptions.
TEST_F(ClientStateTest, NothingInstalledGivesEmptyAnswers) {
    EXPECT_EQ(client.installed(), json::object());
    EXPECT_EQ(client.installedLauncher(), json::object());
    EXPECT_EQ(client.gameRoot(), fs::path());
    EXPECT_EQ(client.launcherRoot(), fs::path());
    EXPECT_EQ(client.pending(), json::object());
}

// The game slot is the state root and the launcher slot its launcher subdirectory. Each root
// resolves to releases/<revision> below its own slot.
TEST_F(ClientStateTest, InstalledReleasesAndTheirDirectories) {
    placeRelease(client.root, game, pel::test::gameFiles());
    placeRelease(client.root / "launcher", launcher, pel::test::launcherFiles());
    EXPECT_EQ(client.installed(), game);
    EXPECT_EQ(client.installedComponent(Component::game), game);
    EXPECT_EQ(client.installedLauncher(), launcher);
    EXPECT_EQ(client.gameRoot(), client.root / "releases" / game["revision"].get<std::string>());
    EXPECT_EQ(client.launcherRoot(),
              client.root / "launcher" / "releases" / launcher["revision"].get<std::string>());

    // Without its executable a release counts as not installed, its current.json kept.
    fs::remove(client.gameRoot() / "pellmora.exe");
    EXPECT_EQ(client.installed(), json::object());
    EXPECT_EQ(client.gameRoot(), fs::path());
    EXPECT_TRUE(fs::exists(client.root / "current.json"));
}

// Nothing is placed under the state root. installed and gameRoot can only find the release through
// the directory that installation.json names.
TEST_F(ClientStateTest, MovedGameIsReadFromItsInstallationRoot) {
    const fs::path moved = dir / "moved";
    placeRelease(moved, game, pel::test::gameFiles());
    writeJson(client.root / "installation.json", {{"directory", moved.string()}});
    EXPECT_EQ(client.installed(), game);
    EXPECT_EQ(client.gameRoot(), moved / "releases" / game["revision"].get<std::string>());
}

TEST_F(ClientStateTest, InstalledStateRefusesLinksAndBrokenManifests) {
    const fs::path current = client.root / "launcher" / "current.json";
    fs::create_directories(current.parent_path());
    // A dangling current.json link is refused. installation.json's dangling link, by contrast,
    // falls back.
    fs::create_symlink(dir / "absent.json", current);
    EXPECT_EQ(failureOf([&] { client.installedLauncher(); }), "Lien symbolique refusé.");
    fs::remove(current);

    // A launcher manifest where the game's is expected.
    writeJson(client.root / "current.json", launcher);
    // The manifest's component field must match the slot it was read from.
    EXPECT_EQ(failureOf([&] { client.installed(); }), "Composant de mise à jour incorrect.");

    pel::updates::atomicJson(client.root / "current.json", game);
    pel::test::writeFiles(dir / "elsewhere", pel::test::gameFiles());
    // The release directory itself being a link is refused, even though its target holds the right
    // files.
    fs::create_directory_symlink(dir / "elsewhere", client.root / "releases" / game["revision"].get<std::string>());
    EXPECT_EQ(failureOf([&] { client.installed(); }), "Lien symbolique refusé.");
}

TEST_F(ClientStateTest, PendingCountsObjectsAndPartialFilesBySize) {
    json manifest = game;
    const fs::path objects = client.root / "objects";
    const json& files = manifest["files"];
    // sha and size read the i-th file entry, so the three writes below touch the first three files
    // of the game manifest.
    const auto sha = [&](int i) { return files[i]["sha256"].get<std::string>(); };
    const auto size = [&](int i) { return files[i]["size"].get<std::uint64_t>(); };
    std::uint64_t total = 0;
    // total sums every listed size, whatever is on disk.
    for (const auto& entry : files) total += entry["size"].get<std::uint64_t>();

    writeFile(objects / sha(0), std::string(size(0), '?'));  // right size, wrong content: counted
    writeFile(objects / (sha(1) + ".part"), "abc");           // partial: counted
    writeFile(objects / (sha(2) + ".part"), std::string(size(2) + 1, 'x'));  // too big: not counted
    // The note key is not one the client computes. The checks below show pending keeps it next to
    // the manifest and the paused flag.
    writeJson(client.root / "download.json", {{"manifest", manifest}, {"paused", false}, {"note", "kept"}});

    const json record = client.pending();
    // Worked case: a first file of 100 bytes gives 103. The full-size object counts its size
    // without being hashed, the 3-byte partial adds 3, and the oversized partial adds nothing.
    EXPECT_EQ(record["done"], size(0) + 3);
    EXPECT_EQ(record["total"], total);
    EXPECT_EQ(record["paused"], false);
    EXPECT_EQ(record["note"], "kept");
    EXPECT_EQ(record["manifest"], manifest);

    fs::remove(objects / (sha(1) + ".part"));
    // A .part that is a link fails the whole query instead of being skipped.
    fs::create_symlink(dir / "absent", objects / (sha(1) + ".part"));
    EXPECT_EQ(failureOf([&] { client.pending(); }), "Lien symbolique refusé.");
}

TEST_F(ClientStateTest, PauseRecordRoundTrip) {
    // Pausing with no download record does nothing and creates no record.
    client.pauseDownload(true);
    EXPECT_FALSE(fs::exists(client.root / "download.json"));

    const fs::path objects = client.root / "objects";
    const auto& first = game["files"][0];
    // A 5-byte partial for the first file is all the store holds, so the rewritten record reports
    // done as 5.
    writeFile(objects / (first["sha256"].get<std::string>() + ".part"), "12345");
    writeJson(client.root / "download.json", {{"manifest", game}, {"paused", false}});

    // Pausing rewrites download.json with the values pending computes and sets paused.
    client.pauseDownload(true);
    const std::string text = readFile(client.root / "download.json");
    const json record = json::parse(text);
    EXPECT_EQ(record["paused"], true);
    EXPECT_EQ(record["done"], 5u);
    // The stored record equals a fresh pending answer, so done and total are written to disk, not
    // only computed on read.
    EXPECT_EQ(record, client.pending());
    // Keys in byte order, two-space indentation, one final line feed.
    EXPECT_EQ(text, record.dump(2) + "\n");
    EXPECT_LT(text.find("\"done\""), text.find("\"manifest\""));
    EXPECT_LT(text.find("\"paused\""), text.find("\"total\""));

    // Unpausing only clears the flag; the record stays readable through pending.
    client.pauseDownload(false);
    EXPECT_EQ(client.pending()["paused"], false);
}

TEST_F(ClientStateTest, PendingRecordWithABrokenManifestFails) {
    writeJson(client.root / "download.json", {{"paused", false}});
    // A record without a manifest lets nlohmann's out_of_range escape rather than a client
    // message.
    EXPECT_THROW(client.pending(), json::out_of_range);
    json manifest = game;
    // A manifest format the client does not accept is refused with the incompatible-version
    // message.
    manifest["format"] = 2;
    writeJson(client.root / "download.json", {{"manifest", manifest}});
    EXPECT_EQ(failureOf([&] { client.pending(); }), "Version incompatible avec ce lanceur.");
}

}  // namespace
