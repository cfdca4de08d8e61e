/*
 * Carries out one launcher run once the state directory's lock is held: the first requested
 * command-line mode, or else the window. Each mode prints a single JSON answer on standard output
 * through `answer`, which also releases the lock. The order of checks in `runMode` decides which
 * mode wins when several are asked for. A move always runs first, and it may be followed by
 * another game mode. The window path either hands over to an installed launcher release or runs
 * the window, and it releases the lock before any restart.
 */
#include "launcher/modes.h"

#include <atomic>
#include <fstream>
#include <iostream>

#include <nlohmann/json.hpp>

#include "launcher/desktop_shortcut.h"
#include "launcher/graphical.h"
#include "launcher/program_folder.h"
#include "launcher/restart.h"
#include "launcher/utf8.h"
#include "telemetry/telemetry.h"

namespace pel {

namespace {

// The answer goes out only after the work succeeded; the lock goes right after it.
int answer(platform::LockFile& lock, const nlohmann::json& document, bool indented = false) {
    // Manifests are printed with a two-space indent; the other answers are printed on one line.
    const std::string text = indented ? document.dump(2) : document.dump();
    std::cout << text << '\n' << std::flush;
    lock.release();
    // Returns 0 so that `runMode` can return the call directly as its exit code.
    return 0;
}

// Consent as a statistics hand-over reads it: only "shareStatistics", default true.
// Unlike the window, a damaged file stops the run instead of counting as empty.
bool flushConsent(const std::filesystem::path& root) {
    const std::filesystem::path file = root / "launcher" / "preferences.json";
    // With no preferences file yet, consent defaults to true, so a fresh state directory still
    // flushes.
    if (!std::filesystem::exists(file)) return true;
    std::ifstream in(file, std::ios::binary);
    nlohmann::json preferences;
    in >> preferences;
    // nlohmann's value() throws when the document is not an object or when "shareStatistics" is
    // not a boolean.
    return preferences.value("shareStatistics", true);
}

bool telemetryFlush(pel::updates::Client& client) {
    const bool consent = flushConsent(client.root);
    if (consent) {
        pel::telemetry::Reporter reporter(client, true);
        reporter.flush();
    }
    // The answer's "sent" is the consent read above, not any result reported by the flush.
    return consent;
}

// Rows after the move: each returns true when it ran and answered.
bool gameModes(pel::updates::Client& client, platform::LockFile& lock, const RunSettings& run) {
    // Nothing sets this flag, so command-line installs are never cancelled.
    const std::atomic<bool> cancel{false};
    if (run.uninstallGame) {
        client.uninstallGame();
        answer(lock, {{"uninstalled", true}});
        return true;
    }
    // Pausing still answers with the pending download state, as a status request does.
    if (run.downloadStatus || run.pauseDownload) {
        if (run.pauseDownload) client.pauseDownload(true);
        answer(lock, client.pending());
        return true;
    }
    // Either launcher flag makes a combined check fetch the launcher manifest instead of the
    // game's. For example, "--check" with "--update-launcher" runs checkLauncher, then
    // installLauncher, then prints that manifest.
    const bool launcherManifest = run.checkLauncher || run.updateLauncher;
    if (run.check || run.install) {
        const nlohmann::json manifest = launcherManifest ? client.checkLauncher() : client.check();
        // When both installs are asked for, the game install runs before the launcher install, and
        // both use the same manifest.
        if (run.install) client.install(manifest, {}, cancel);
        if (run.updateLauncher) client.installLauncher(manifest, {}, cancel);
        answer(lock, manifest, true);
        return true;
    }
    if (launcherManifest) {
        const nlohmann::json manifest = client.checkLauncher();
        if (run.updateLauncher) client.installLauncher(manifest, {}, cancel);
        answer(lock, manifest, true);
        return true;
    }
    // False lets the caller go on to its next step.
    return false;
}

int windowPath(pel::updates::Client& client, platform::LockFile& lock, const Options& options,
               const std::vector<std::string>& arguments) {
    const std::filesystem::path release = client.launcherRoot();
    const std::filesystem::path running = programFolder();
    std::filesystem::path restart;
    // The run hands over without opening the window only when frames is 0, self-update is allowed,
    // an installed launcher release exists, and that release is not the folder running now.
    if (options.frames == 0 && !options.noSelfUpdate && !release.empty() &&
        !sameFolder(release, running)) {
        restart = release;
    } else {
        // graphical gives a release directory to restart into, or an empty path for none.
        restart = graphical(client, options);
    }
    // The new launcher must be able to take the lock at once.
    lock.release();
    // The forwarded arguments let the new launcher repeat this run's options.
    if (!restart.empty()) restartLauncher(restart, arguments);
    return 0;
}

}  // namespace

int runMode(pel::updates::Client& client, platform::LockFile& lock, const Options& options,
            const RunSettings& run, const std::vector<std::string>& arguments) {
    if (!run.shortcutFolder.empty()) {
        const std::filesystem::path shortcut = createDesktopShortcut(
            programFolder() / "pellmora_launcher.exe", client.root, run.shortcutFolder);
        return answer(lock, {{"shortcut", utf8(shortcut)}});
    }
    if (run.machineInfo) return answer(lock, pel::telemetry::machineProfile());
    if (run.telemetryFlush) return answer(lock, {{"sent", telemetryFlush(client)}});
    if (!run.moveTarget.empty()) {
        // The move happens first. If another game mode was also asked for, that mode gives the
        // answer; otherwise the answer is the new installation directory.
        client.moveGame(run.moveTarget, {});
        if (gameModes(client, lock, run)) return 0;
        return answer(lock, {{"directory", utf8(client.installationRoot())}});
    }
    if (gameModes(client, lock, run)) return 0;
    return windowPath(client, lock, options, arguments);
}

}  // namespace pel
