// One play session recorded for a program other than the launcher, whose upload is
// handed over to the launcher executable in the background.
#include <algorithm>
#include <string_view>
#include <vector>

#include <SDL.h>

#include "platform/process.h"
#include "telemetry/clock.h"
#include "telemetry/json_file.h"
#include "telemetry/telemetry.h"

namespace pel::telemetry {

namespace {

// The shortest gap between two hand-overs that tick is not forced to make.
constexpr auto handOverInterval = std::chrono::seconds(30);
constexpr const char* launcherExecutable = "pellmora_launcher.exe";

// The player's consent as the launcher's preferences hold it; on by default.
bool statisticsAllowed(const std::filesystem::path& stateDirectory) {
    const std::filesystem::path preferences = stateDirectory / "launcher" / "preferences.json";
    // A missing preferences file means consent; a file that does not parse makes read throw.
    if (!std::filesystem::exists(preferences)) return true;
    return read(preferences).value("shareStatistics", true);
}

// Exactly 40 lower-case hex characters. Any other commit leaves the session inert, with no client
// and an empty reportPath.
bool isCommit(const std::string& commit) {
    return commit.size() == 40 && std::all_of(commit.begin(), commit.end(), [](char c) {
               return std::string_view("0123456789abcdef").find(c) != std::string_view::npos;
           });
}

bool isRegularFile(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

}  // namespace

GameSession::GameSession(const std::filesystem::path& stateDirectory,
                         const std::filesystem::path& launcherDirectory, const std::string& commit,
                         std::string server, bool allowLocalHttp)
    : server(std::move(server)), allowLocalHttp(allowLocalHttp) {
    if (!statisticsAllowed(stateDirectory)) return;
    if (!isCommit(commit)) return;
    client = std::make_unique<pel::updates::Client>(stateDirectory, this->server, allowLocalHttp);

    // The launcher next to launcherDirectory is preferred. The client's installed launcher root is
    // tried only when that file is missing and the root is known.
    launcherPath = launcherDirectory / launcherExecutable;
    const std::filesystem::path installed = client->launcherRoot();
    if (!isRegularFile(launcherPath) && !installed.empty())
        launcherPath = installed / launcherExecutable;

    // An empty session id from launch, caused by consent being off or a failed write, gives an
    // empty reportFile, and that makes every tick a no-op.
    reporter = std::make_unique<Reporter>(*client, true);
    reportFile = reporter->reportPath(reporter->launch(commit));
}

GameSession::~GameSession() {
    try {
        // A last forced hand-over when the session ends. Nothing may escape the destructor.
        tick(true);
    } catch (...) {
    }
}

const std::filesystem::path& GameSession::reportPath() const { return reportFile; }

void GameSession::tick(bool force) {
    if (!client || reportFile.empty()) return;
    const Clock::time_point moment = now();
    if (!force && moment < nextTick) return;
    // The next slot is fixed before the work, so a failed hand-over also waits 30 seconds.
    // nextTick starts at the clock's epoch, so the first call runs at once.
    nextTick = moment + handOverInterval;
    try {
        // Consent is read again each time. When it has been withdrawn, the reporter deletes its
        // queue and sessions, and the cleared reportFile keeps the session inert from then on.
        if (!statisticsAllowed(client->root)) {
            reporter->sharing(false);
            reportFile.clear();
            return;
        }
        if (!isRegularFile(launcherPath)) return;
        std::vector<std::string> arguments{utf8Text(launcherPath), "--telemetry-flush", "--state",
                                           utf8Text(client->root), "--url", server};
        if (allowLocalHttp) arguments.push_back("--allow-local-http");
        // Left to run on its own: its outcome shows only in the statistics files.
        platform::startDetached(arguments);
    } catch (const std::exception& failure) {
        SDL_Log("Rendering statistics: %s", failure.what());
    }
}

}  // namespace pel::telemetry
