// Checking for and installing releases against the local update server.
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/files.h"
#include "tests/support/bytes.h"
#include "tests/support/release.h"
#include "tests/support/temp_dir.h"
#include "tests/support/update_server.h"
#include "updates/updater.h"

namespace fs = std::filesystem;
using nlohmann::json;
using pel::test::failureOf;
using pel::test::Files;
using pel::test::readFile;
using pel::test::sameBytes;
using pel::test::writeFile;
using pel::updates::Progress;

namespace {

// Runs check and install against a local update server served under a base path. One server is
// shared by the suite and reset before each test. The client allows local addresses so it can
// reach that plain-HTTP server. publishGame writes a game release, optionally with extra files,
// into the server tree and returns its manifest. Tests install it with the fixture's progress
// recorder and cancel flag, then inspect the state directory, the logged object requests and the
// reports. TearDown removes any replace fault a test set, so later tests move files normally.
class InstallTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pel::test::UpdateServer::Options options;
        // Every route is served under this prefix; the first check test confirms both manifest
        // requests begin with it.
        options.basePath = "/pellmora-desktop";
        shared = new pel::test::UpdateServer(options);
    }
    static void TearDownTestSuite() { delete shared; }

    void SetUp() override {
        server.reset();
        server.clearRequests();
    }
    void TearDown() override { pel::platform::setReplaceFault(nullptr); }

    json publishGame(const Files& extra, const std::string& tag = "1") {
        Files files = pel::test::gameFiles(tag);
        // Extras are added to the standard game files before publishing, so the manifest lists
        // both.
        files.insert(extra.begin(), extra.end());
        return pel::test::publishFiles(files, server.tree(), "game");
    }

    // Returns the object name of one path and throws if the path is not listed, so a mistyped path
    // fails the test.
    static std::string sha(const json& manifest, const std::string& path) {
        for (const auto& entry : manifest["files"])
            if (entry["path"] == path) return entry["sha256"];
        throw std::runtime_error("no such path: " + path);
    }

    // The sum of all file sizes, which every progress report of an install carries as its total.
    static std::uint64_t totalOf(const json& manifest) {
        std::uint64_t total = 0;
        for (const auto& entry : manifest["files"]) total += entry["size"].get<std::uint64_t>();
        return total;
    }

    std::vector<pel::test::ServerRequest> objectRequests() const {
        std::vector<pel::test::ServerRequest> found;
        for (auto& request : server.requests())
            if (request.route.rfind("/objects/", 0) == 0) found.push_back(request);
        return found;
    }

    void install(const json& manifest) { client.install(manifest, record, cancel); }

    std::string installFailure(const json& manifest) {
        return failureOf([&] { install(manifest); });
    }

    static inline pel::test::UpdateServer* shared = nullptr;
    pel::test::UpdateServer& server = *shared;
    pel::test::TempDir dir;
    // Declared after dir and server so both exist when it is built. The true flag admits the
    // server's plain-http loopback address.
    pel::updates::Client client{dir / "state", server.url(), true};
    std::atomic<bool> cancel{false};
    std::vector<Progress> reports;
    pel::updates::ProgressCallback record = [this](const Progress& p) { reports.push_back(p); };

    const std::string big = pel::test::randomBytes(200000, 11);
};

TEST_F(InstallTest, CheckFetchesAndValidatesTheCurrentManifests) {
    const json game = publishGame({});
    const json launcher = pel::test::publishFiles(pel::test::launcherFiles(), server.tree(), "launcher");
    EXPECT_EQ(client.check(), game);
    EXPECT_EQ(client.checkLauncher(), launcher);
    // check fetches into available.tmp and leaves no such file behind on success.
    EXPECT_FALSE(fs::exists(client.root / "available.tmp"));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/pellmora-desktop/current/windows-x64.json");
    EXPECT_EQ(requests[1].path, "/pellmora-desktop/current/launcher-windows-x64.json");
    EXPECT_EQ(requests[0].header("range"), "");
}

TEST_F(InstallTest, CheckFailuresKeepWhatWasDownloaded) {
    const json game = publishGame({});
    const std::string route = "/current/windows-x64.json";

    // The cap: a manifest padded to exactly 8 MiB still passes, one byte more does not.
    const std::string text = game.dump();
    server.setFault(route, {{"body", text + std::string(8388608 - text.size(), ' ')}});
    EXPECT_EQ(client.check(), game);
    server.setFault(route, {{"body", text + std::string(8388609 - text.size(), ' ')}});
    EXPECT_EQ(failureOf([&] { client.check(); }), "Téléchargement annulé ou taille incorrecte.");

    json wrong = game;
    wrong["component"] = "launcher";
    server.setFault(route, {{"body", wrong.dump()}});
    EXPECT_EQ(failureOf([&] { client.check(); }), "Composant de mise à jour incorrect.");
    // When a manifest is refused, the downloaded text stays in available.tmp.
    EXPECT_EQ(json::parse(readFile(client.root / "available.tmp")), wrong);

    server.setFault(route, {{"status", 404}});
    EXPECT_EQ(failureOf([&] { client.check(); }), "Téléchargement refusé (HTTP 404).");

    fs::remove(client.root / "available.tmp");
    // A link in place of available.tmp is refused, and nothing is written through it, so its
    // target never appears.
    fs::create_symlink(dir / "elsewhere", client.root / "available.tmp");
    server.clearFault(route);
    EXPECT_EQ(failureOf([&] { client.check(); }), "Lien symbolique refusé.");
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
}

TEST_F(InstallTest, WholeInstallThenASecondInstallDownloadsNothing) {
    const json manifest = publishGame({{"data/big.bin", big}});
    const std::uint64_t total = totalOf(manifest);
    install(manifest);

    const fs::path release = client.gameRoot();
    ASSERT_EQ(release, client.root / "releases" / manifest["revision"].get<std::string>());
    EXPECT_TRUE(sameBytes(readFile(release / "data/big.bin"), big));
    EXPECT_EQ(readFile(release / "pellmora.exe"), pel::test::gameFiles().at("pellmora.exe"));
    EXPECT_EQ(client.installed(), manifest);
    EXPECT_EQ(json::parse(readFile(release / "manifest.json")), manifest);
    // A finished install removes the download record.
    EXPECT_FALSE(fs::exists(client.root / "download.json"));
    // The store started empty, so each listed file cost exactly one object request.
    EXPECT_EQ(objectRequests().size(), manifest["files"].size());
    for (const auto& request : objectRequests()) EXPECT_EQ(request.header("user-agent"), "PellmoraLauncher/1");

    // Reports open with the store scan at 0 bytes, labelled as a resume, and close with the copy
    // of pellmora.exe at the total. The low-level function's plain download label never appears.
    ASSERT_GE(reports.size(), 5u);
    EXPECT_EQ(reports.front().label, "Reprise du téléchargement");
    EXPECT_EQ(reports.front().done, 0u);
    EXPECT_EQ(reports.back().label, "Installation : pellmora.exe");
    EXPECT_EQ(reports.back().done, total);
    for (const auto& report : reports) {
        EXPECT_EQ(report.total, total);
        EXPECT_NE(report.label, "Téléchargement");
    }

    // Everything is in the store now: nothing is fetched, every file is copied again.
    fs::remove(release / "data/combat.json");
    server.clearRequests();
    reports.clear();
    install(manifest);
    EXPECT_TRUE(objectRequests().empty());
    EXPECT_EQ(readFile(release / "data/combat.json"), pel::test::gameFiles().at("data/combat.json"));
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front().label, "Reprise du téléchargement");
    // The scan finds every object already stored, so the first report already equals the total.
    EXPECT_EQ(reports.front().done, total);
    EXPECT_FALSE(fs::exists(client.root / "download.json"));
}

TEST_F(InstallTest, OneObjectUnderTwoPathsIsFetchedOnceAndCopiedTwice) {
    const json manifest = publishGame({{"data/a.bin", big}, {"data/b.bin", big}});
    install(manifest);

    const std::string object = sha(manifest, "data/a.bin");
    EXPECT_EQ(server.requests("/objects/" + object).size(), 1u);
    EXPECT_TRUE(sameBytes(readFile(client.gameRoot() / "data/a.bin"), big));
    EXPECT_TRUE(sameBytes(readFile(client.gameRoot() / "data/b.bin"), big));
    EXPECT_EQ(reports.back().total, totalOf(manifest));
    EXPECT_EQ(reports.back().done, totalOf(manifest));

    // While the object arrives, each byte counts for both paths.
    std::uint64_t before = 0;
    std::uint64_t last = 0;
    // before holds the last report preceding any data/a.bin report, and last holds the final
    // data/a.bin report. For the 200000-byte object their difference is 400000, twice its size.
    for (const auto& report : reports) {
        if (report.label == "data/a.bin") last = report.done;
        else if (last == 0) before = report.done;
    }
    EXPECT_EQ(last - before, 2 * big.size());
}

TEST_F(InstallTest, PartialObjectIsResumedWhereItStopped) {
    const json manifest = publishGame({{"data/big.bin", big}});
    const std::string object = sha(manifest, "data/big.bin");
    writeFile(client.root / "objects" / (object + ".part"), big.substr(0, 100000));

    install(manifest);
    const auto requests = server.requests("/objects/" + object);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("range"), "bytes=100000-");
    // The scan counts the 100000 stored bytes before any request is made.
    EXPECT_EQ(reports.front().done, 100000u);
    EXPECT_TRUE(sameBytes(readFile(client.gameRoot() / "data/big.bin"), big));
    // The verified object is moved into place, so no .part remains.
    EXPECT_FALSE(fs::exists(client.root / "objects" / (object + ".part")));
}

TEST_F(InstallTest, RangeIgnoredByTheServerRestartsTheObjectAndItsProgress) {
    const json manifest = publishGame({{"data/big.bin", big}});
    const std::string object = sha(manifest, "data/big.bin");
    writeFile(client.root / "objects" / (object + ".part"), big.substr(0, 100000));
    server.setFault("/objects/" + object, {{"ignoreRange", true}});

    install(manifest);
    EXPECT_TRUE(sameBytes(readFile(client.gameRoot() / "data/big.bin"), big));
    std::vector<std::uint64_t> progress;
    for (const auto& report : reports)
        if (report.label == "data/big.bin") progress.push_back(report.done);
    ASSERT_FALSE(progress.empty());
    EXPECT_LT(progress.front(), reports.front().done);  // dropped below what the scan counted
    EXPECT_EQ(progress.back(), big.size());            // data/big.bin comes first
}

TEST_F(InstallTest, StoredObjectWithOtherContentIsFetchedAgainAndReplaced) {
    const json manifest = publishGame({{"data/big.bin", big}});
    const std::string object = sha(manifest, "data/big.bin");
    writeFile(client.root / "objects" / object, std::string(big.size(), 'z'));

    install(manifest);
    // An object of the right size but wrong content counts 0 at scan time. pending, by contrast,
    // counts such an object by its size alone.
    EXPECT_EQ(reports.front().done, 0u);
    EXPECT_EQ(server.requests("/objects/" + object).size(), 1u);
    // The fetched object replaces the wrong one under the same name.
    EXPECT_TRUE(sameBytes(readFile(client.root / "objects" / object), big));
}

TEST_F(InstallTest, CorruptedObjectIsRefusedAndThePreviousReleaseStays) {
    const json first = publishGame({}, "1");
    install(first);
    const json second = publishGame({{"data/big.bin", big}}, "2");
    const std::string object = sha(second, "data/big.bin");
    server.setFault("/objects/" + object, {{"corrupt", true}});

    EXPECT_EQ(installFailure(second), "Intégrité incorrecte : data/big.bin. Réessayez la mise à jour.");
    // A failed hash check removes both the partial and the stored object, so none of the bad bytes
    // are reused.
    EXPECT_FALSE(fs::exists(client.root / "objects" / (object + ".part")));
    EXPECT_FALSE(fs::exists(client.root / "objects" / object));
    EXPECT_EQ(client.installed(), first);
    // The download record keeps the second manifest while the first stays the active release.
    EXPECT_EQ(client.pending()["manifest"], second);

    // The next attempt fetches the object from its first byte.
    server.clearFault("/objects/" + object);
    server.clearRequests();
    install(second);
    // No Range is sent on the retry, since the partial was deleted.
    EXPECT_EQ(server.requests("/objects/" + object).at(0).header("range"), "");
    EXPECT_EQ(client.installed(), second);
}

TEST_F(InstallTest, CancelBeforeTheFirstFileLeavesTheRecordAndTheScan) {
    const json manifest = publishGame({{"data/big.bin", big}});
    // Cancel is set before starting: the scan, its one report and the record still happen, and
    // nothing is fetched.
    cancel = true;
    EXPECT_EQ(installFailure(manifest), "Installation annulée. La version précédente reste disponible.");
    EXPECT_TRUE(objectRequests().empty());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].label, "Reprise du téléchargement");
    EXPECT_EQ(reports[0].total, totalOf(manifest));
    // The record written at the start holds only the manifest and paused false, without done or
    // total.
    EXPECT_EQ(json::parse(readFile(client.root / "download.json")),
              json({{"manifest", manifest}, {"paused", false}}));
    EXPECT_EQ(client.installed(), json::object());
}

TEST_F(InstallTest, CancelAfterTheLastCopyLeavesTheReleaseInactive) {
    const json manifest = publishGame({});
    pel::updates::ProgressCallback stopAtTheEnd = [&](const Progress& p) {
        // Raised on the report for the last file copy. The release files stay, but current.json is
        // never written, so nothing counts as installed.
        if (p.label == "Installation : pellmora.exe") cancel = true;
    };
    EXPECT_EQ(failureOf([&] { client.install(manifest, stopAtTheEnd, cancel); }), "Installation annulée.");
    EXPECT_EQ(client.installed(), json::object());
    EXPECT_FALSE(fs::exists(client.root / "current.json"));
    EXPECT_TRUE(fs::exists(client.root / "download.json"));
    const fs::path release = client.root / "releases" / manifest["revision"].get<std::string>();
    EXPECT_TRUE(fs::exists(release / "pellmora.exe"));
}

TEST_F(InstallTest, ObjectThatCannotEnterTheStoreStaysVerifiedAsAPartialFile) {
    const json manifest = publishGame({});
    const std::string first = manifest["files"][0]["sha256"];
    int moves = 0;
    // The first move writes the download record; every later one finds its target busy.
    pel::platform::setReplaceFault([&] { return moves++ == 0 ? 0 : EBUSY; });
    EXPECT_EQ(installFailure(manifest), "Activation impossible (fichier ouvert ?).");
    EXPECT_EQ(moves, 1 + 41);
    // The verified bytes remain under the .part name, and no object of the final name exists.
    EXPECT_TRUE(fs::exists(client.root / "objects" / (first + ".part")));
    EXPECT_FALSE(fs::exists(client.root / "objects" / first));
}

TEST_F(InstallTest, InstallingTheSameLauncherAgainDoesNothingWhileItIsIntact) {
    const json launcher = pel::test::publishFiles(pel::test::launcherFiles(), server.tree(), "launcher");
    client.installLauncher(launcher, record, cancel);
    const fs::path release = client.launcherRoot();
    ASSERT_EQ(release, client.root / "launcher" / "releases" / launcher["revision"].get<std::string>());
    EXPECT_EQ(readFile(release / "sans.ttf"), pel::test::launcherFiles().at("sans.ttf"));
    EXPECT_FALSE(fs::exists(client.root / "download.json"));
    // Installing the launcher leaves the game slot empty.
    EXPECT_EQ(client.installed(), json::object());

    server.clearRequests();
    reports.clear();
    client.installLauncher(launcher, record, cancel);
    // An intact launcher of the same revision is left alone: there is no request and no progress
    // report.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(reports.empty());

    // A changed file and a removed file are both reported as a damaged launcher instead of being
    // repaired, and neither starts a download.
    writeFile(release / "serif.ttf", "damaged");
    EXPECT_EQ(failureOf([&] { client.installLauncher(launcher, record, cancel); }),
              "Lanceur endommagé : relancez le fichier téléchargé.");
    fs::remove(release / "serif.ttf");
    EXPECT_EQ(failureOf([&] { client.installLauncher(launcher, record, cancel); }),
              "Lanceur endommagé : relancez le fichier téléchargé.");
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(reports.empty());
}

TEST_F(InstallTest, ManifestBreakingARuleWritesNothing) {
    json manifest = publishGame({});
    // A revision of ABC is refused before the record is written or any progress is reported.
    manifest["revision"] = "ABC";
    EXPECT_EQ(installFailure(manifest), "Version incompatible avec ce lanceur.");
    EXPECT_FALSE(fs::exists(client.root / "download.json"));
    EXPECT_TRUE(reports.empty());
    // A game manifest passed to installLauncher fails the component check.
    EXPECT_EQ(failureOf([&] { client.installLauncher(publishGame({}), record, cancel); }),
              "Composant de mise à jour incorrect.");
}

}  // namespace
