#include "launcher/ui.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

namespace pel {

namespace {

using nlohmann::json;
using Lock = std::lock_guard<std::mutex>;

constexpr const char* checkingText = "Recherche des mises à jour…";
constexpr const char* resumingText = "Reprise de l’installation…";
constexpr const char* updatingLauncherText = "Mise à jour du lanceur…";
constexpr const char* launcherUpdatedText = "Le lanceur est à jour. Redémarrage…";
constexpr const char* upToDateText = "Votre prochaine aventure vous attend.";
constexpr const char* newerText = "Découvrez la dernière version de Pellmora.";
constexpr const char* launcherUnavailableText = "Mise à jour du lanceur indisponible : ";
constexpr const char* pausedText = "Téléchargement en pause. Les fichiers reçus sont conservés.";
constexpr const char* operationDoneText = "Opération terminée.";

// A release without a "revision" compares as null, so it never matches a real one.
json revisionOf(const json& manifest) {
    if (manifest.is_object() && manifest.contains("revision")) return manifest["revision"];
    return nullptr;
}

}  // namespace

UI::UI(pel::updates::Client& client, bool selfUpdate) : client(&client), selfUpdate(selfUpdate) {}

UI::~UI() {
    stop = true;
    if (worker.joinable()) worker.join();
}

bool UI::claim() {
    if (busy.exchange(true)) return false;
    if (worker.joinable()) worker.join();
    return true;
}

void UI::start(bool resume) {
    if (!claim()) return;
    stop = false;
    pauseRequested = false;
    installing = resume;
    try {
        worker = std::thread([this, resume] { updateJob(resume); });
    } catch (...) {
        // No job will ever clear the claim; without this the window could never
        // start another one.
        busy = false;
        throw;
    }
}

void UI::operation(const Job& job, const std::string& message) {
    if (!claim()) return;
    installing = false;
    stop = false;
    try {
        worker = std::thread([this, job, message] { operationJob(job, message); });
    } catch (...) {
        busy = false;
        throw;
    }
}

void UI::refresh() {
    const json installed = client->installed();
    Lock lock(stateMutex);
    gameInstalled = !installed.empty();
    gameCommit = gameInstalled ? installed.at("commit").get<std::string>() : std::string();
}

void UI::error(const std::string& message) {
    Lock lock(stateMutex);
    statusText = message;
    failed = true;
}

Snapshot UI::snapshot() {
    Lock lock(stateMutex);
    return Snapshot{statusText, gameCommit, latestCommit,    progressLabel, done,
                    total,      failed,     online,          gameInstalled, upToDate,
                    paused,     downloadPending, restartPath};
}

ProgressCallback UI::progress() {
    return [this](const pel::updates::Progress& report) {
        Lock lock(stateMutex);
        progressLabel = report.label;
        done = report.done;
        total = report.total;
    };
}

// Installs the server's launcher release when it differs from the active one.
// Returns true when a release was installed and a restart is due.
bool UI::updateLauncher() {
    const json latest = client->checkLauncher();
    const json installed = client->installedLauncher();
    if (!installed.empty() && revisionOf(latest) == revisionOf(installed)) return false;
    {
        Lock lock(stateMutex);
        statusText = updatingLauncherText;
        progressLabel.clear();
        done = 0;
        total = 0;
    }
    client->installLauncher(latest, progress(), stop);
    Lock lock(stateMutex);
    restartPath = client->launcherRoot();
    statusText = launcherUpdatedText;
    return true;
}

void UI::updateJob(bool resume) {
    try {
        {
            Lock lock(stateMutex);
            failed = false;
            if (resume) {
                paused = false;
                downloadPending = true;
            }
            statusText = resume ? resumingText : checkingText;
            // A paused download keeps its progress on screen during a plain check.
            if (!resume && !downloadPending) {
                progressLabel.clear();
                done = 0;
                total = 0;
            }
            restartPath.clear();
        }

        // A new launcher is installed before the game is even looked at: the restart
        // into it runs the game check itself. Its failures must never block the game.
        if (selfUpdate && !resume && !stop) {
            try {
                if (updateLauncher()) {
                    busy = false;
                    return;
                }
            } catch (const std::exception&) {
                if (stop) throw;
            }
        }

        const json latest = client->check();
        {
            Lock lock(stateMutex);
            online = true;
            latestCommit = latest.at("commit").get<std::string>();
        }

        // The fetched manifest wins over whatever revision an unfinished download
        // was started for: the objects it shares are kept in the store anyway.
        if (resume) client->install(latest, progress(), stop);

        refresh();
        const json installed = client->installed();
        const bool current = !installed.empty() && revisionOf(installed) == revisionOf(latest);
        {
            Lock lock(stateMutex);
            upToDate = current;
            if (resume) downloadPending = false;
            statusText = current ? upToDateText : newerText;
        }

        if (selfUpdate && resume && !stop) {
            try {
                updateLauncher();
            } catch (const std::exception& failure) {
                if (stop) throw;
                Lock lock(stateMutex);
                statusText = std::string(launcherUnavailableText) + failure.what();
            }
        }
    } catch (const std::exception& failure) {
        // Pause stores pauseRequested before stop, so a job stopped by Pause sees it here.
        const bool pausedByPlayer = pauseRequested;
        if (pausedByPlayer) {
            try {
                client->pauseDownload(true);
            } catch (const std::exception&) {
            }
        }
        const bool stopped = stop;
        Lock lock(stateMutex);
        paused = pausedByPlayer;
        failed = !stopped;
        statusText = stopped ? std::string(pausedText) : std::string(failure.what());
    }
    // Last store of every job: a reader that sees busy false also sees the final state.
    busy = false;
}

void UI::operationJob(const Job& job, const std::string& message) {
    try {
        {
            Lock lock(stateMutex);
            failed = false;
            statusText = message;
            progressLabel.clear();
            done = 0;
            total = 0;
        }
        job(progress());
        refresh();
        Lock lock(stateMutex);
        statusText = operationDoneText;
        downloadPending = !client->pending().empty();
        // The next update check decides again against the moved or removed game.
        upToDate = false;
    } catch (const std::exception& failure) {
        error(failure.what());
    }
    busy = false;
}

}  // namespace pel
