// Moving and uninstalling the game.
#include <gtest/gtest.h>

#include <set>

#include "tests/support/bytes.h"
#include "tests/support/release.h"
#include "tests/support/temp_dir.h"
#include "tests/support/update_server.h"
#include "updates/move.h"
#include "updates/updater.h"

namespace fs = std::filesystem;
using nlohmann::json;
using pel::test::failureOf;
using pel::test::Files;
using pel::test::readFile;
using pel::test::writeFile;
using pel::updates::Progress;

namespace {

// Returns the names of the direct children of a folder, or an empty set when the folder does not
// exist.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    if (fs::exists(folder))
        for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// The rows show that within resolves ".." and symbolic links, ignores letter case, counts a folder
// as inside itself, accepts paths that do not exist yet, and matches whole components only, so
// "ab" is not inside "a".
TEST(Within, ComparesWholeComponentsWithoutLetterCase) {
    pel::test::TempDir dir;
    fs::create_directories(dir / "a" / "b");
    fs::create_directory_symlink(dir / "a", dir / "link");
    const struct {
        fs::path path;
        fs::path folder;
        bool inside;
    } cases[] = {
        {dir / "a" / "b", dir / "a", true},
        {dir / "a", dir / "a", true},
        {dir / "a" / "new" / "deeper", dir / "a", true},
        {dir / "A" / "B", dir / "a", true},
        {dir / "a" / "x" / ".." / "b", dir / "a", true},
        {dir / "link" / "b", dir / "a", true},
        {dir / "a", dir / "a" / "b", false},
        {dir / "ab", dir / "a", false},
        {dir / "b", dir / "a", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string() + " in " + c.folder.string());
        EXPECT_EQ(pel::updates::detail::within(c.path, c.folder), c.inside);
    }
}

// One update server serves the whole suite; it is created in SetUpTestSuite, deleted in
// TearDownTestSuite, and reset with its request log cleared before each test.
class MoveTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { shared = new pel::test::UpdateServer(); }
    static void TearDownTestSuite() { delete shared; }

    void SetUp() override {
        server.reset();
        server.clearRequests();
    }
    // Clears any copy hook so a damaging hook cannot reach later tests.
    void TearDown() override { pel::updates::detail::setMoveCopyHook(nullptr); }

    json publishGame(const Files& extra) {
        Files files = pel::test::gameFiles();
        files.insert(extra.begin(), extra.end());
        return pel::test::publishFiles(files, server.tree(), "game");
    }

    // Throws on an unknown path so a mistyped path fails the test loudly instead of matching
    // nothing.
    static std::string sha(const json& manifest, const std::string& path) {
        for (const auto& entry : manifest["files"])
            if (entry["path"] == path) return entry["sha256"];
        throw std::runtime_error("no such path: " + path);
    }

    // The set of digests a manifest references; the object store is checked against it by file
    // name.
    static std::set<std::string> objectsOf(const json& manifest) {
        std::set<std::string> objects;
        for (const auto& entry : manifest["files"]) objects.insert(entry["sha256"]);
        return objects;
    }

    void installGame(const json& manifest) { client.install(manifest, {}, cancel); }
    void move(const fs::path& target) { client.moveGame(target, record); }

    static inline pel::test::UpdateServer* shared = nullptr;
    // Bound when each fixture is constructed, which happens after SetUpTestSuite has created the
    // shared server.
    pel::test::UpdateServer& server = *shared;
    pel::test::TempDir dir;
    pel::updates::Client client{dir / "state", server.url(), true};
    std::atomic<bool> cancel{false};
    std::vector<Progress> reports;
    // Collects every progress report; tests use an empty list to show that nothing was copied.
    pel::updates::ProgressCallback record = [this](const Progress& p) { reports.push_back(p); };
};

TEST_F(MoveTest, TargetsThatNameTheCurrentRootDoNothing) {
    installGame(publishGame({}));
    fs::create_directory_symlink(client.root, dir / "link");
    // The first target goes up and back down to the same state folder, and the second is a link to
    // the root; both must be treated as the current root, with no move, no installation.json and
    // no progress.
    for (const fs::path& target : {client.root / "." / ".." / "state", dir / "link"}) {
        SCOPED_TRACE(target.string());
        move(target);
        EXPECT_FALSE(fs::exists(client.root / "installation.json"));
        EXPECT_TRUE(reports.empty());
        EXPECT_EQ(client.installationRoot(), client.root);
    }
}

TEST_F(MoveTest, TargetsInsideOrAroundTheRootsAreRefused) {
    installGame(publishGame({}));
    writeFile(dir / "full" / "something", "x");
    const struct {
        fs::path target;
        std::string message;
    } cases[] = {
        {dir / "STATE", "Choisissez un dossier distinct du dossier actuel et du cache du lanceur."},
        {client.root / "games", "Choisissez un dossier distinct du dossier actuel et du cache du lanceur."},
        {dir.path(), "Choisissez un dossier distinct du dossier actuel et du cache du lanceur."},
        {dir / "full", "Choisissez un dossier vide pour installer ou déplacer Pellmora."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.string());
        EXPECT_EQ(failureOf([&] { move(c.target); }), c.message);
        EXPECT_EQ(client.installationRoot(), client.root);
    }
    EXPECT_FALSE(fs::exists(dir / "STATE"));
    EXPECT_FALSE(fs::exists(client.root / "games"));
    // A refused move must not create the target or touch what is already there.
    EXPECT_EQ(namesIn(dir / "full"), std::set<std::string>{"something"});
}

TEST_F(MoveTest, PausedDownloadMovesAndResumesAtTheNewRoot) {
    const std::string a = pel::test::randomBytes(150000, 1);
    const std::string b = pel::test::randomBytes(150000, 2);
    const std::string c = pel::test::randomBytes(150000, 3);
    const json manifest = publishGame({{"data/a.bin", a}, {"data/b.bin", b}, {"data/c.bin", c}});
    // Cancels once a.bin's progress is reported, so a.bin is stored and b.bin and c.bin are not.
    const pel::updates::ProgressCallback pauseAfterA = [&](const Progress& p) {
        if (p.label == "Installation : data/a.bin") cancel = true;
    };
    EXPECT_EQ(failureOf([&] { client.install(manifest, pauseAfterA, cancel); }),
              "Installation annulée. La version précédente reste disponible.");
    // Plants a 50000-byte partial object, named by digest plus ".part", to check that the move
    // carries it and the resumed download continues from it.
    writeFile(client.root / "objects" / (sha(manifest, "data/b.bin") + ".part"), b.substr(0, 50000));
    client.pauseDownload(true);
    const json before = client.pending();

    const fs::path games = dir / "games";
    move(games);
    EXPECT_EQ(client.installationRoot(), games);
    // installation.json at the state folder records the new directory, while the pending download,
    // paused flag included, is unchanged.
    EXPECT_EQ(json::parse(readFile(client.root / "installation.json")), json({{"directory", games.string()}}));
    EXPECT_EQ(client.pending(), before);
    EXPECT_EQ(client.pending()["paused"], true);

    // The old root keeps no game file.
    EXPECT_FALSE(fs::exists(client.root / "releases"));
    EXPECT_FALSE(fs::exists(client.root / "download.json"));
    EXPECT_TRUE(namesIn(client.root / "objects").empty());

    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().label, "Déplacement des téléchargements");
    EXPECT_EQ(reports.back().done, reports.back().total);
    EXPECT_TRUE(std::any_of(reports.begin(), reports.end(),
                            [](const Progress& p) { return p.label == "Déplacement du jeu"; }));

    server.clearRequests();
    cancel = false;
    installGame(manifest);
    // After the move a.bin is not fetched again, b.bin resumes with a range starting at byte
    // 50000, and c.bin is fetched whole with no range header.
    EXPECT_TRUE(server.requests("/objects/" + sha(manifest, "data/a.bin")).empty());
    EXPECT_EQ(server.requests("/objects/" + sha(manifest, "data/b.bin")).at(0).header("range"), "bytes=50000-");
    EXPECT_EQ(server.requests("/objects/" + sha(manifest, "data/c.bin")).at(0).header("range"), "");
    EXPECT_EQ(client.installed(), manifest);
    EXPECT_EQ(client.gameRoot(), games / "releases" / manifest["revision"].get<std::string>());
    EXPECT_TRUE(pel::test::sameBytes(readFile(client.gameRoot() / "data/b.bin"), b));
}

// The hook alters one copied file: first the executable's object in the cache, then a release
// file. Either way the move is rolled back, leaving the target present but empty, no
// installation.json, and every object still at the old root.
TEST_F(MoveTest, CopyThatDiffersFromItsSourceRollsTheMoveBack) {
    const json manifest = publishGame({});
    installGame(manifest);
    const struct {
        std::string damaged;  // file name of the copy to alter
        std::string message;
    } cases[] = {
        {sha(manifest, "pellmora.exe"), "Le cache déplacé n’a pas pu être vérifié."},
        {"gameplay.json", "La copie du jeu n’a pas pu être vérifiée."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damaged);
        pel::updates::detail::setMoveCopyHook([&](const fs::path& copy) {
            if (copy.filename() == c.damaged) writeFile(copy, "altered");
        });
        const fs::path games = dir / "games";
        EXPECT_EQ(failureOf([&] { move(games); }), c.message);
        EXPECT_TRUE(fs::is_directory(games));
        EXPECT_TRUE(namesIn(games).empty());
        EXPECT_FALSE(fs::exists(client.root / "installation.json"));
        EXPECT_EQ(client.installed(), manifest);
        for (const auto& object : objectsOf(manifest)) EXPECT_TRUE(fs::exists(client.root / "objects" / object));
    }
}

TEST_F(MoveTest, LinkInsideTheReleasesStopsTheMoveBeforeAnyCopy) {
    installGame(publishGame({}));
    // A symbolic link inside the release stops the move before anything is copied or any progress
    // is reported.
    fs::create_symlink(dir / "outside", client.gameRoot() / "data" / "link");
    EXPECT_EQ(failureOf([&] { move(dir / "games"); }), "Lien symbolique refusé.");
    EXPECT_TRUE(namesIn(dir / "games").empty());
    EXPECT_TRUE(reports.empty());
}

TEST_F(MoveTest, LauncherObjectsStayInTheStateDirectory) {
    const Files launcherFiles = pel::test::launcherFiles();
    const json launcher = pel::test::publishFiles(launcherFiles, server.tree(), "launcher");
    client.installLauncher(launcher, {}, cancel);
    // The game shares one object with the launcher.
    const json game = publishGame({{"fonts/sans.ttf", launcherFiles.at("sans.ttf")}});
    installGame(game);

    move(dir / "games");
    EXPECT_EQ(namesIn(client.root / "objects"), objectsOf(launcher));
    EXPECT_EQ(namesIn(dir / "games" / "objects"), objectsOf(game));
    EXPECT_EQ(client.installedLauncher(), launcher);
    EXPECT_EQ(client.installed(), game);

    // Moving on between two other folders leaves nothing behind.
    move(dir / "elsewhere");
    // The second move leaves the previous game folder without objects or releases.
    EXPECT_TRUE(namesIn(dir / "games" / "objects").empty());
    EXPECT_FALSE(fs::exists(dir / "games" / "releases"));
    EXPECT_EQ(client.installed(), game);
}

TEST_F(MoveTest, UninstallKeepsTheLauncherObjectsOnly) {
    const Files launcherFiles = pel::test::launcherFiles();
    const json launcher = pel::test::publishFiles(launcherFiles, server.tree(), "launcher");
    client.installLauncher(launcher, {}, cancel);
    const json game = publishGame({{"fonts/sans.ttf", launcherFiles.at("sans.ttf")}});
    installGame(game);
    // A stray partial that no manifest references; uninstall must remove it along with the game's
    // objects.
    writeFile(client.root / "objects" / (std::string(64, 'a') + ".part"), "stray partial");
    client.pauseDownload(true);  // nothing pending: writes nothing
    // Writes a paused pending download directly so the uninstall has one to clear.
    pel::updates::atomicJson(client.root / "download.json", {{"manifest", game}, {"paused", true}});

    client.uninstallGame();
    EXPECT_EQ(namesIn(client.root / "objects"), objectsOf(launcher));
    EXPECT_FALSE(fs::exists(client.root / "releases"));
    EXPECT_FALSE(fs::exists(client.root / "current.json"));
    EXPECT_FALSE(fs::exists(client.root / "download.json"));
    EXPECT_EQ(client.installed(), json::object());
    EXPECT_EQ(client.pending(), json::object());
    EXPECT_EQ(client.installedLauncher(), launcher);
}

TEST_F(MoveTest, UninstallingAMovedGameEmptiesItsFolder) {
    installGame(publishGame({}));
    const fs::path games = dir / "games";
    move(games);
    client.uninstallGame();
    // Uninstalling a moved game leaves its folder holding only an empty objects folder, and the
    // installation root stays at that folder.
    EXPECT_EQ(namesIn(games), std::set<std::string>{"objects"});
    EXPECT_TRUE(namesIn(games / "objects").empty());
    EXPECT_EQ(client.installationRoot(), games);
    EXPECT_EQ(client.installed(), json::object());
}

TEST_F(MoveTest, UninstallRefusesLinksBeforeRemovingAnything) {
    const json game = publishGame({});
    installGame(game);
    writeFile(dir / "precious.json", "{}");
    fs::remove(client.root / "download.json");
    // download.json becomes a link to an outside file; the uninstall must refuse before removing
    // anything, leaving both the install and that file intact.
    fs::create_symlink(dir / "precious.json", client.root / "download.json");
    EXPECT_EQ(failureOf([&] { client.uninstallGame(); }), "Lien symbolique refusé.");
    EXPECT_EQ(client.installed(), game);
    EXPECT_TRUE(fs::exists(dir / "precious.json"));
}

}  // namespace
