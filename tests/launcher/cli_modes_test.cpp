// Every command-line mode of the launcher against a real local update server: its
// answer, its form, the work done, and the precedence between modes.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/launcher/cli_child.h"
#include "tests/support/update_server.h"

namespace pel::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Arguments = std::vector<std::string>;

// The game manifest route; whether a run fetched it is read back from the server's request log.
const std::string gameRoute = "/current/windows-x64.json";
const std::string launcherRoute = "/current/launcher-windows-x64.json";

class CliModes : public CliTest {
protected:
    // Each test starts with one published game and one published launcher release; the manifests
    // printed by publish are the answers expected from the modes.
    CliModes() {
        game = publish(temp / "game-files",
                       {{"pellmora.exe", "game"},
                        {"data/combat.json", "{\"combat\": 1}"},
                        {"data/gameplay.json", "{}"}},
                       server.tree(), "game");
        launcherRelease = publish(temp / "launcher-files",
                                  {{"pellmora_launcher.exe", "launcher"},
                                   {"sans.ttf", "sans"},
                                   {"serif.ttf", "serif"},
                                   {"launcher.png", "picture"}},
                                  server.tree(), "launcher");
        // Clearing the log here means request checks only see the launcher runs.
        server.clearRequests();
    }

    // The launcher on `state` (the fixture's state directory unless given), talking
    // to the local server.
    ChildResult run(const Arguments& arguments, const fs::path& stateDirectory = {}) const {
        // Every run names a state directory and the local server and allows plain HTTP; the mode
        // arguments come last.
        Arguments full = {"--state", (stateDirectory.empty() ? state() : stateDirectory).string(),
                          "--url", server.url(), "--allow-local-http"};
        full.insert(full.end(), arguments.begin(), arguments.end());
        return launcher(full);
    }

    static json readJson(const fs::path& file) { return json::parse(readFile(file)); }

    UpdateServer server;
    json game;
    json launcherRelease;
};

// The form of the manifest answers: two-space indentation plus a final newline, unlike the compact
// dump() of the other modes.
std::string indented(const json& document) { return document.dump(2) + "\n"; }

TEST_F(CliModes, ManifestModesFetchInstallAndAnswerIndented) {
    struct Case {
        Arguments arguments;
        bool launcherAnswer;     // else the game's manifest
        bool gameInstalled;
        bool launcherInstalled;
        bool gameManifestFetched;
    };
    // The last two rows show launcher modes taking precedence: with --check also present, the
    // answer is the launcher's and the game manifest is never fetched.
    const Case cases[] = {
        {{"--check"}, false, false, false, true},
        {{"--install"}, false, true, false, true},
        {{"--check-launcher"}, true, false, false, false},
        {{"--update-launcher"}, true, false, true, false},
        {{"--check", "--check-launcher"}, true, false, false, false},
        {{"--check", "--update-launcher"}, true, false, true, false},
    };
    int index = 0;
    for (const auto& c : cases) {
        // The trace names up to the first two arguments, e.g. "--check --update-launcher".
        SCOPED_TRACE(c.arguments.front() + (c.arguments.size() > 1 ? " " + c.arguments[1] : ""));
        // Each case gets its own state directory, state-0 to state-5, so an install in one case
        // cannot show up in another.
        const fs::path folder = temp / ("state-" + std::to_string(index++));
        server.clearRequests();
        const auto result = run(c.arguments, folder);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, indented(c.launcherAnswer ? launcherRelease : game));
        EXPECT_EQ(fs::exists(folder / "current.json"), c.gameInstalled);
        if (c.gameInstalled) {
            EXPECT_EQ(readJson(folder / "current.json"), game);
        }
        EXPECT_EQ(fs::exists(folder / "launcher" / "current.json"), c.launcherInstalled);
        if (c.launcherInstalled) {
            EXPECT_EQ(readJson(folder / "launcher" / "current.json"), launcherRelease);
        }
        EXPECT_EQ(!server.requests(gameRoute).empty(), c.gameManifestFetched);
    }
}

TEST_F(CliModes, MoveGameRunsFirstThenTheNextModeAnswers) {
    ASSERT_EQ(run({"--install"}).exitCode, 0);
    // The release folder under an install directory is named after this revision.
    const std::string revision = game.at("revision");

    const fs::path first = temp / "first";
    auto result = run({"--move-game", first.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Alone, the move answers a compact {"directory": ...}.
    EXPECT_EQ(result.out, json({{"directory", first.string()}}).dump() + "\n");
    EXPECT_TRUE(fs::is_regular_file(first / "releases" / revision / "pellmora.exe"));

    // With a mode after it, the move answers nothing of its own.
    const fs::path second = temp / "second";
    // The move runs before --check: the release is moved from first to second, then the game
    // manifest is the answer.
    result = run({"--check", "--move-game", second.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, indented(game));
    EXPECT_TRUE(fs::is_regular_file(second / "releases" / revision / "pellmora.exe"));
    EXPECT_FALSE(fs::exists(first / "releases" / revision));

    // The machine profile comes before the move, which then never happens.
    const fs::path third = temp / "third";
    // --machine-info answers before the move, so third is never created and installation.json
    // still names second.
    result = run({"--move-game", third.string(), "--machine-info"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const json profile = json::parse(result.out);
    EXPECT_TRUE(profile.contains("cpu"));
    // The profile is printed in compact form.
    EXPECT_EQ(result.out, profile.dump() + "\n");
    EXPECT_FALSE(fs::exists(third));
    EXPECT_EQ(readJson(state() / "installation.json").at("directory"), second.string());
}

TEST_F(CliModes, DownloadStatusAndPauseAnswerTheRecordCompact) {
    // Nothing pending: both answer {} and write nothing.
    for (const Arguments& arguments : {Arguments{"--pause-download"}, Arguments{"--download-status"}}) {
        const auto result = run(arguments);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, "{}\n");
        EXPECT_FALSE(fs::exists(state() / "download.json"));
    }

    // An install cut short by the server leaves its record behind.
    const std::string broken = game.at("files").at(0).at("sha256");
    server.setFault("/objects/" + broken, {{"status", 500}});
    auto result = run({"--install"});
    // The install fails after writing download.json, leaving a pending record to query.
    ASSERT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    ASSERT_TRUE(fs::exists(state() / "download.json"));

    result = run({"--download-status"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    json record = json::parse(result.out);
    EXPECT_EQ(result.out, record.dump() + "\n");
    EXPECT_EQ(record.at("manifest"), game);
    EXPECT_EQ(record.at("paused"), false);

    // With both modes, the answer is the record after pausing, and the pause is also saved to
    // download.json.
    result = run({"--download-status", "--pause-download"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    record = json::parse(result.out);
    EXPECT_EQ(record.at("paused"), true);
    std::uint64_t total = 0;
    // total is the sum of the manifest's file sizes; done stays below it because one object never
    // arrived.
    for (const auto& file : game.at("files")) total += file.at("size").get<std::uint64_t>();
    EXPECT_EQ(record.at("total"), total);
    EXPECT_LT(record.at("done").get<std::uint64_t>(), total);
    EXPECT_EQ(readJson(state() / "download.json").at("paused"), true);
}

TEST_F(CliModes, UninstallGameRemovesTheReleaseAndAnswers) {
    ASSERT_EQ(run({"--install"}).exitCode, 0);
    const auto result = run({"--uninstall-game"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "{\"uninstalled\":true}\n");
    EXPECT_FALSE(fs::exists(state() / "current.json"));
    EXPECT_FALSE(fs::exists(state() / "releases" / game.at("revision").get<std::string>()));
}

TEST_F(CliModes, AFailingModeAnswersNothingAndReleasesTheState) {
    // "times": 1 fails only the first request, so the second run can succeed, which shows the
    // failed run released the state.
    server.setFault(gameRoute, {{"status", 404}, {"times", 1}});
    auto result = run({"--check"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err, "");
    // The error is one line: its only newline is the last character.
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << result.err;

    result = run({"--check"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, indented(game));
}

TEST_F(CliModes, TelemetryFlushFollowsTheSharedStatisticsPreference) {
    struct Case {
        const char* name;
        // With no preferences file, statistics are sent, as the first row shows.
        const char* preferences;  // nullptr: no file
        int exitCode;
        std::string out;
        std::string errorStart;
        bool flushed;
    };
    const Case cases[] = {
        {"no preferences", nullptr, 0, "{\"sent\":true}\n", "", true},
        {"sharing on", "{\"shareStatistics\": true, \"editor\": 3}", 0, "{\"sent\":true}\n", "",
         true},
        {"sharing off", "{\"shareStatistics\": false}", 0, "{\"sent\":false}\n", "", false},
        {"only the first value is read", "{\"shareStatistics\": false} trailing", 0,
         "{\"sent\":false}\n", "", false},
        {"not an object", "[false]", 1, "", "[json.exception.type_error", false},
        {"not a boolean", "{\"shareStatistics\": \"no\"}", 1, "", "[json.exception.type_error",
         false},
        {"not JSON", "share", 1, "", "[json.exception.parse_error", false},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = temp / ("state-" + std::to_string(index++));
        // The preference lives in the state directory at launcher/preferences.json.
        if (c.preferences) writeFile(folder / "launcher" / "preferences.json", c.preferences);
        server.clearRequests();
        const auto result = run({"--telemetry-flush"}, folder);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err.substr(0, c.errorStart.size()), c.errorStart);
        EXPECT_EQ(!server.requests("/telemetry/profile").empty(), c.flushed);
        // Without consent no statistics file is written.
        EXPECT_EQ(fs::exists(folder / "telemetry"), c.flushed);
    }
}

TEST_F(CliModes, AFailedFlushEndsTheRunWithItsText) {
    // The telemetry endpoint answers 500 with an empty object, so the flush fails.
    server.setDefaultReply("/telemetry/profile", json::object(), 500);
    const auto result = run({"--telemetry-flush"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    const json status = readJson(state() / "telemetry" / "status.json");
    EXPECT_EQ(status.at("sent"), false);
    // stderr carries the same error that status.json records, plus a newline.
    EXPECT_EQ(result.err, status.at("error").get<std::string>() + "\n");
}

}  // namespace
}  // namespace pel::test
