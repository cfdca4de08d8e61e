// The window's background jobs against a real local update server: what each job
// shows, when the launcher updates itself, pausing and resuming, and the order in
// which a job publishes its end.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "launcher/ui.h"
#include "tests/launcher/release_tree.h"
#include "tests/support/temp_dir.h"
#include "tests/support/update_server.h"
#include "updates/updater.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace pel::test {
namespace {

// The status texts the jobs are expected to show, compared exactly.
const std::string checking = "Recherche des mises à jour…";
const std::string ready = "Votre prochaine aventure vous attend.";
const std::string newer = "Découvrez la dernière version de Pellmora.";
const std::string launcherUpdated = "Le lanceur est à jour. Redémarrage…";
const std::string launcherUnavailable = "Mise à jour du lanceur indisponible : ";
const std::string pausedText = "Téléchargement en pause. Les fichiers reçus sont conservés.";
const std::string done = "Opération terminée.";

// Waits for the job to end, then takes the frame's copy, as the frame loop does.
Snapshot finish(UI& ui) {
    // Polls until busy is false and reports if it never becomes false. The snapshot is taken only
    // afterwards, as the frame loop does.
    EXPECT_TRUE(eventually([&] { return !ui.busy; })) << "the job never ended";
    return ui.snapshot();
}

class JobsTest : public ::testing::Test {
protected:
    // extra is merged with std::map::insert, which leaves existing keys alone. An extra file
    // therefore adds to the game's files but cannot replace one of them.
    json publishGame(const std::string& flavour, std::map<std::string, std::string> extra = {}) {
        auto files = gameFiles(flavour);
        files.insert(extra.begin(), extra.end());
        return publishRelease(sources / ("game-" + flavour), files, server.tree(), "game");
    }
    json publishLauncher(const std::string& flavour) {
        return publishRelease(sources / ("launcher-" + flavour), launcherFiles(flavour), server.tree(),
                              "launcher");
    }

    // The text a client call fails with, to compare with what a job shows.
    template <typename Call>
    static std::string failureOf(Call call) {
        // Runs the call and returns its exception text. If it does not throw, the test fails and
        // an empty string comes back.
        try {
            call();
        } catch (const std::exception& failure) {
            return failure.what();
        }
        ADD_FAILURE() << "the call did not fail";
        return {};
    }

    // Sums the sizes listed in a manifest; this is what a finished install reports as its progress
    // total.
    static std::uint64_t totalSize(const json& manifest) {
        std::uint64_t total = 0;
        for (const json& file : manifest.at("files")) total += file.at("size").get<std::uint64_t>();
        return total;
    }

    // One server for the suite (starting it is the slow part); each test starts from
    // an empty offer, no faults and no recorded requests.
    static void SetUpTestSuite() { shared = std::make_unique<UpdateServer>(); }
    static void TearDownTestSuite() { shared.reset(); }
    // Clearing the offer by removing the tree's current folder leaves each test with nothing
    // published until it publishes.
    void SetUp() override {
        server.reset();
        server.clearRequests();
        fs::remove_all(server.tree() / "current");
    }

    // Members are initialised in declaration order, so server and state must come before client,
    // which is built from both.
    static inline std::unique_ptr<UpdateServer> shared;
    UpdateServer& server = *shared;
    TempDir state;
    TempDir sources;
    pel::updates::Client client{state.path(), server.url(), true};
};

TEST_F(JobsTest, ChecksInstallsAndFindsANewerRelease) {
    // With false as the second argument, no job asks for the launcher's release, as the end of
    // this test checks.
    UI ui(client, false);
    // Before any job runs, the shown status is already the checking text.
    EXPECT_EQ(ui.snapshot().statusText, checking);
    const json first = publishGame("first");

    // start(false) only checks. start(true) installs and sets installing before returning, as the
    // check after the next start shows.
    ui.start(false);
    Snapshot s = finish(ui);
    EXPECT_FALSE(ui.installing);
    EXPECT_TRUE(s.online);
    EXPECT_EQ(s.latestCommit, first.at("commit"));
    EXPECT_FALSE(s.gameInstalled);
    EXPECT_FALSE(s.upToDate);
    EXPECT_FALSE(s.failed);
    EXPECT_EQ(s.statusText, newer);

    ui.start(true);
    EXPECT_TRUE(ui.installing);
    s = finish(ui);
    EXPECT_TRUE(s.gameInstalled);
    EXPECT_EQ(s.gameCommit, first.at("commit"));
    EXPECT_TRUE(s.upToDate);
    EXPECT_FALSE(s.downloadPending);
    EXPECT_FALSE(s.paused);
    EXPECT_FALSE(s.failed);
    EXPECT_EQ(s.statusText, ready);
    // A finished install reports the sum of the manifest's file sizes as both total and done.
    EXPECT_EQ(s.total, totalSize(first));
    EXPECT_EQ(s.done, s.total);
    EXPECT_TRUE(s.restartPath.empty());

    const json second = publishGame("second");
    ui.start(false);
    s = finish(ui);
    EXPECT_EQ(s.latestCommit, second.at("commit"));
    EXPECT_EQ(s.gameCommit, first.at("commit"));
    EXPECT_FALSE(s.upToDate);
    EXPECT_EQ(s.statusText, newer);
    EXPECT_EQ(s.total, 0u) << "a plain check without a pending download clears the progress";

    // Without self-update no job ever asks for the launcher's release.
    EXPECT_TRUE(server.requests("/current/launcher-windows-x64.json").empty());
}

TEST_F(JobsTest, PauseKeepsTheReceivedBytesAndResumeFinishesWithARange) {
    // 2 << 20 gives a 2 MiB file. The fault stalls its download once, after 262144 bytes, so the
    // job is still receiving it when paused.
    const json manifest = publishGame("big", {{"big.bin", patternBytes(2 << 20)}});
    std::string bigObject;
    for (const json& file : manifest.at("files"))
        if (file.at("path") == "big.bin") bigObject = "/objects/" + file.at("sha256").get<std::string>();
    server.setFault(bigObject, {{"stallAfter", 262144}, {"stall", 1}, {"times", 1}});

    UI ui(client, false);
    ui.start(true);
    // Waits until the job is inside big.bin and has received some bytes, so the pause lands
    // mid-file.
    ASSERT_TRUE(eventually([&] {
        const Snapshot s = ui.snapshot();
        return s.progressLabel == "big.bin" && s.done > 0;
    }));
    // A pause is asked for by setting pauseRequested together with stop.
    ui.pauseRequested = true;
    ui.stop = true;

    Snapshot s = finish(ui);
    EXPECT_TRUE(s.paused);
    EXPECT_TRUE(s.downloadPending);
    EXPECT_FALSE(s.failed);
    EXPECT_EQ(s.statusText, pausedText);
    EXPECT_FALSE(s.gameInstalled);
    const json record = client.pending();
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(record.at("paused"), true);

    // Faults and request history are cleared so that only the resume's request for the object is
    // counted.
    server.clearFault(bigObject);
    server.clearRequests();
    ui.start(true);
    s = finish(ui);
    EXPECT_FALSE(s.paused);
    EXPECT_FALSE(s.downloadPending);
    EXPECT_FALSE(s.failed);
    EXPECT_TRUE(s.gameInstalled);
    EXPECT_TRUE(s.upToDate);
    EXPECT_EQ(s.statusText, ready);
    EXPECT_TRUE(client.pending().empty());
    const auto resumed = server.requests(bigObject);
    ASSERT_EQ(resumed.size(), 1u);
    // The resumed download must ask for a range that does not begin at zero.
    EXPECT_NE(resumed[0].header("range"), "") << "the kept bytes must not be fetched again";
    EXPECT_NE(resumed[0].header("range"), "bytes=0-");
}

// Destroying the window while it installs stops the job, leaving the download recorded as
// unfinished but not paused.
TEST_F(JobsTest, ClosingTheWindowStopsAnInstallWithoutRecordingAPause) {
    const json manifest = publishGame("big", {{"big.bin", patternBytes(2 << 20)}});
    for (const json& file : manifest.at("files"))
        if (file.at("path") == "big.bin")
            server.setFault("/objects/" + file.at("sha256").get<std::string>(),
                            {{"stallAfter", 262144}, {"stall", 1}, {"times", 1}});

    auto ui = std::make_unique<UI>(client, false);
    ui->start(true);
    ASSERT_TRUE(eventually([&] { return ui->snapshot().done > 0; }));
    ui.reset();

    // The record is read right after destruction, so the job has already written it by then.
    const json record = client.pending();
    ASSERT_FALSE(record.empty()) << "the unfinished download stays on record";
    EXPECT_EQ(record.at("paused"), false);
    EXPECT_TRUE(client.installed().empty());
}

// With self-update on, a check first installs a newer launcher and stops with a restart path. The
// game's manifest is never requested.
TEST_F(JobsTest, ANewLauncherIsInstalledBeforeTheGameIsChecked) {
    const json launcher = publishLauncher("first");
    publishGame("first");
    UI ui(client, true);

    ui.start(false);
    Snapshot s = finish(ui);
    EXPECT_EQ(s.statusText, launcherUpdated);
    EXPECT_FALSE(s.failed);
    ASSERT_FALSE(s.restartPath.empty());
    EXPECT_EQ(s.restartPath, client.launcherRoot());
    // The restart path is the new launcher release's folder, named by its revision.
    EXPECT_EQ(s.restartPath, state.path() / "launcher" / "releases" / launcher.at("revision").get<std::string>());
    EXPECT_FALSE(s.online) << "the game is not checked before the restart";
    EXPECT_EQ(s.latestCommit, "");
    EXPECT_TRUE(server.requests("/current/windows-x64.json").empty());

    // With that launcher active the next check goes on to the game and clears the restart.
    ui.start(false);
    s = finish(ui);
    EXPECT_TRUE(s.restartPath.empty());
    EXPECT_TRUE(s.online);
    EXPECT_EQ(s.statusText, newer);
}

// An install with self-update on installs the game first, then the launcher, and ends on the
// launcher's status and restart path.
TEST_F(JobsTest, AnInstallUpdatesTheLauncherAfterTheGame) {
    const json game = publishGame("first");
    publishLauncher("first");
    UI ui(client, true);

    ui.start(true);
    const Snapshot s = finish(ui);
    EXPECT_TRUE(s.gameInstalled);
    EXPECT_TRUE(s.upToDate);
    EXPECT_FALSE(s.downloadPending);
    EXPECT_FALSE(s.failed);
    EXPECT_EQ(s.gameCommit, game.at("commit"));
    EXPECT_EQ(s.statusText, launcherUpdated);
    EXPECT_FALSE(s.restartPath.empty());
    EXPECT_EQ(s.restartPath, client.launcherRoot());
}

// A launcher step that fails never costs the player the game.
TEST_F(JobsTest, LauncherFailuresNeverBlockTheGame) {
    // In each case the game stays usable: no failure, online, no restart, and the game installed
    // only when resume is true.
    struct Case {
        const char* name;
        bool resume;
        bool corruptLauncher;  // published but its files fail verification; else not published
    };
    const Case cases[] = {
        {"manifest missing before the check", false, false},
        {"manifest missing after an install", true, false},
        {"installation failing before the check", false, true},
    };
    // The game is published once for all cases. The corrupt launcher case is last, because its
    // publication stays on the server for any case after it.
    publishGame("first");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.corruptLauncher) {
            const json launcher = publishLauncher("corrupt");
            for (const json& file : launcher.at("files"))
                server.setFault("/objects/" + file.at("sha256").get<std::string>(), {{"corrupt", true}});
        }
        TempDir ownState;
        // Each case gets its own state, so no launcher release or game install carries over from
        // an earlier case.
        pel::updates::Client ownClient(ownState.path(), server.url(), true);
        UI ui(ownClient, true);
        ui.start(c.resume);
        const Snapshot s = finish(ui);
        EXPECT_FALSE(s.failed);
        EXPECT_TRUE(s.online);
        EXPECT_TRUE(s.restartPath.empty());
        EXPECT_EQ(s.gameInstalled, c.resume);
        if (c.resume) {
            EXPECT_TRUE(s.upToDate);
            EXPECT_FALSE(s.downloadPending);
            // The reason is obtained by calling checkLauncher directly afterwards. The status must
            // be the unavailable prefix followed by that same text.
            const std::string reason = failureOf([&] { ownClient.checkLauncher(); });
            EXPECT_EQ(s.statusText, launcherUnavailable + reason);
        } else {
            EXPECT_EQ(s.statusText, newer);
        }
    }
}

// Nothing is published after SetUp, so the check fails and the job shows the client's own error
// text.
TEST_F(JobsTest, AFailedCheckShowsTheClientsMessage) {
    UI ui(client, false);
    ui.start(false);
    const Snapshot s = finish(ui);
    EXPECT_TRUE(s.failed);
    EXPECT_FALSE(s.online);
    EXPECT_EQ(s.statusText, failureOf([&] { client.check(); }));
    EXPECT_FALSE(s.statusText.empty());
}

TEST_F(JobsTest, MoveAndUninstallReportThroughTheStatus) {
    const json game = publishGame("first");
    UI ui(client, false);
    ui.start(true);
    ASSERT_TRUE(finish(ui).gameInstalled);

    // The target folder already holds a file, so the client refuses to move the game there.
    const fs::path occupied = sources / "occupied";
    writeFile(occupied / "something.txt", "already here");
    // The refusal text is taken from a direct call, with an empty progress callback, before the
    // same move runs as a job.
    const std::string refusal = failureOf([&] { client.moveGame(occupied, {}); });
    // operation runs the given work as a job under the given status text. It never sets
    // installing, whatever the work does.
    ui.operation([&](const ProgressCallback& progress) { client.moveGame(occupied, progress); },
                 "Déplacement du jeu…");
    EXPECT_FALSE(ui.installing);
    Snapshot s = finish(ui);
    EXPECT_TRUE(s.failed);
    EXPECT_EQ(s.statusText, refusal);
    EXPECT_TRUE(s.gameInstalled);
    EXPECT_EQ(s.gameCommit, game.at("commit"));

    ui.operation([&](const ProgressCallback&) { client.uninstallGame(); }, "Désinstallation du jeu…");
    s = finish(ui);
    EXPECT_FALSE(s.failed);
    EXPECT_EQ(s.statusText, done);
    EXPECT_FALSE(s.gameInstalled);
    EXPECT_EQ(s.gameCommit, "");
    EXPECT_FALSE(s.downloadPending);
    EXPECT_FALSE(s.upToDate);

    // error sets the failure status at once, without a job, so the next snapshot shows it.
    ui.error("Le jeu n’a pas pu démarrer correctement.");
    s = ui.snapshot();
    EXPECT_TRUE(s.failed);
    EXPECT_EQ(s.statusText, "Le jeu n’a pas pu démarrer correctement.");
}

TEST(Jobs, BusyClearsLastAndRequestsDuringAJobAreDropped) {
    TempDir state;
    // The address is never contacted: the only job that runs makes no request, and the job started
    // later is dropped.
    pel::updates::Client client(state.path(), "http://127.0.0.1:9", true);
    UI ui(client, false);
    std::atomic<bool> started{false}, release{false}, secondRan{false};
    // The first job reports progress, then blocks until release is set, so that the later requests
    // arrive while it is running.
    ui.operation(
        [&](const ProgressCallback& progress) {
            started = true;
            progress({"Étape", 5, 10});
            eventually([&] { return release.load(); });
        },
        "Travail en cours…");
    ASSERT_TRUE(eventually([&] { return started.load(); }));

    // Both requests come while a job is running and are dropped. Neither the flags nor the shown
    // status change, and the second work never runs.
    ui.start(true);
    ui.operation([&](const ProgressCallback&) { secondRan = true; }, "Autre travail…");
    EXPECT_FALSE(ui.installing) << "a dropped start must not touch the running job's flags";
    EXPECT_FALSE(ui.stop);
    Snapshot s = ui.snapshot();
    EXPECT_EQ(s.statusText, "Travail en cours…");
    EXPECT_EQ(s.progressLabel, "Étape");
    EXPECT_EQ(s.done, 5u);
    EXPECT_EQ(s.total, 10u);

    {
        // While the shown state cannot be written, the job cannot have ended.
        std::lock_guard<std::mutex> hold(ui.stateMutex);
        // The job is released while stateMutex is held. It cannot publish its end without that
        // mutex, so busy must stay true for the full 300 ms.
        release = true;
        EXPECT_FALSE(eventually([&] { return !ui.busy; }, 300ms));
    }
    s = finish(ui);
    // Once the mutex is free the job publishes "done" before busy clears, so the first snapshot
    // after busy clears already shows it.
    EXPECT_EQ(s.statusText, done);
    EXPECT_FALSE(secondRan);
}

}  // namespace
}  // namespace pel::test
