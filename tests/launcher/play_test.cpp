// Starting the game: the stand-in game, installed from a real local update server,
// records the arguments and working directory it was started with.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "launcher/play.h"
#include "tests/launcher/release_tree.h"
#include "tests/support/temp_dir.h"
#include "tests/support/update_server.h"
#include "updates/updater.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace pel::test {
namespace {

// Each test gets a fresh state folder and client, with the game installed from the suite's server.
// Members are initialised in declaration order, and the client needs the state folder, which needs
// `work`. The client also reads `server->url()`, so the server must exist before any fixture
// object is built.
class PlayTest : public ::testing::Test {
protected:
    // The server only offers the stand-in game: one for the whole suite.
    static void SetUpTestSuite() {
        // Created in SetUpTestSuite, which runs before any fixture object is constructed, so the
        // `client` initialiser below can already reach the server.
        server = std::make_unique<UpdateServer>();
        TempDir sources;
        auto files = gameFiles("stand-in");
        files["pellmora.exe"] = readFile(fs::path(PEL_BINARY_DIR) / "standin-game" / "pellmora.exe");
        // The source folder is deleted when `sources` leaves scope. Only the manifest is kept, and
        // every test's SetUp installs from it.
        manifest = publishRelease(sources.path(), files, server->tree(), "game", "--executable pellmora.exe");
    }
    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override {
        // The flag is never set, so the install is never cancelled and runs to its end.
        const std::atomic<bool> never{false};
        client.install(manifest, {}, never);
        release = client.gameRoot();
        // An empty game root means nothing was installed. ASSERT stops the test rather than
        // letting it start a game from an empty path.
        ASSERT_FALSE(release.empty());
    }

    // Starts the game and waits for it; returns its exit code.
    int playAndWait(bool editor, const fs::path& report) {
        // Removing the previous record makes `launch()` read only what this run wrote. Without it,
        // a case could pass on a stale record left by an earlier case.
        fs::remove(release / "launch.json");
        pel::platform::Process game = play(client, editor, report);
        // EXPECT rather than ASSERT, so a game that overruns the 20 s still has its exit code read
        // and reported.
        EXPECT_TRUE(game.wait(20s)) << "the stand-in game did not end";
        return game.exitCode();
    }

    json launch() const { return json::parse(readFile(release / "launch.json")); }

    static inline std::unique_ptr<UpdateServer> server;
    static inline json manifest;
    TempDir work;
    // A state directory with a space and an accent, so quoting is exercised end to end.
    fs::path state = work / "état du jeu";
    pel::updates::Client client{state, server->url(), true};
    fs::path release;
};

TEST_F(PlayTest, PassesTheFixedCommandLineInTheReleaseDirectory) {
    // The folder name holds double quotes, a space and a trailing backslash. Report paths must
    // therefore reach the game verbatim, without any shell-style splitting or unescaping.
    const fs::path reports = work / "rapports \"du\" jeu\\";
    fs::create_directories(reports);
    struct Case {
        const char* name;
        bool editor;
        fs::path report;
    };
    // The four cases cover every combination of the editor flag and a report path.
    const Case cases[] = {
        {"neither", false, {}},
        {"editor", true, {}},
        {"report", false, reports / "session.json"},
        {"editor and report", true, reports / "session two.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(playAndWait(c.editor, c.report), 0);

        // The fixed prefix is executable, then `--root` with the release, then `--save` with the
        // progression file under the state folder. Options follow in a set order, so "editor and
        // report" expects 8 entries with `--editor` before `--performance-report`.
        std::vector<std::string> expected{(release / "pellmora.exe").string(), "--root", release.string(),
                                          "--save", (state / "progression.json").string()};
        if (c.editor) expected.push_back("--editor");
        if (!c.report.empty()) {
            expected.push_back("--performance-report");
            expected.push_back(c.report.string());
        }
        const json recorded = launch();
        EXPECT_EQ(recorded.at("arguments").get<std::vector<std::string>>(), expected);
        EXPECT_EQ(fs::path(recorded.at("workingDirectory").get<std::string>()), release);
        if (!c.report.empty()) {
            const json report = json::parse(readFile(c.report));
            EXPECT_EQ(report.at("schema"), 1);
            EXPECT_FALSE(report.at("samples").empty());
        }
    }
}

TEST_F(PlayTest, TheGamesExitCodeIsReadAfterItEnds) {
    writeFile(release / "exit-code.txt", "3");
    EXPECT_EQ(playAndWait(false, {}), 3);
    fs::remove(release / "exit-code.txt");
    EXPECT_EQ(playAndWait(false, {}), 0);
}

TEST_F(PlayTest, AMovedGameStartsFromItsNewRootWithTheSaveLeftInPlace) {
    const fs::path target = work / "jeux" / "Pellmora";
    // After the move, the game root lies two levels below the target. `release` is reassigned so
    // that `playAndWait` and `launch()` look in the moved folder.
    client.moveGame(target, {});
    const fs::path moved = client.gameRoot();
    ASSERT_EQ(moved.parent_path().parent_path(), target);
    release = moved;

    ASSERT_EQ(playAndWait(false, {}), 0);
    const auto arguments = launch().at("arguments").get<std::vector<std::string>>();
    ASSERT_EQ(arguments.size(), 5u);
    // Index 2 follows `--root` and index 4 follows `--save`. The save stays under the original
    // state folder even though the game moved.
    EXPECT_EQ(arguments[2], moved.string());
    EXPECT_EQ(arguments[4], (state / "progression.json").string());
}

TEST_F(PlayTest, FailuresCarryThePlayersSentence) {
    TempDir empty;
    // A client over an empty folder has no installed game, so `play` must throw before starting
    // anything.
    const pel::updates::Client nothingInstalled(empty.path(), server->url(), true);
    try {
        play(nothingInstalled, false, {});
        ADD_FAILURE() << "started without a game";
    } catch (const std::runtime_error& failure) {
        EXPECT_STREQ(failure.what(), "Installez d’abord le jeu.");
    }

    // Still a regular file, so the game counts as installed, but nothing that can run.
    writeFile(release / "pellmora.exe", "pas un programme");
    try {
        play(client, false, {});
        ADD_FAILURE() << "started a game that cannot run";
    } catch (const std::runtime_error& failure) {
        EXPECT_STREQ(failure.what(), "Démarrage du jeu impossible. Essayez Réparer dans les paramètres.");
    }
}

}  // namespace
}  // namespace pel::test
