// Statistics: machine profile, consent, the event queue on disk, background upload
// and play sessions handed over to the launcher.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "updates/updater.h"

namespace pel::telemetry {

nlohmann::json machineProfile();

class Reporter {
public:
    Reporter(pel::updates::Client& client, bool consent);
    ~Reporter();
    Reporter(const Reporter&) = delete;
    Reporter& operator=(const Reporter&) = delete;

    std::string launch(const std::string& commit);
    std::filesystem::path reportPath(const std::string& id) const;
    void sharing(bool consent);
    void queue(nlohmann::json event);
    void tick();
    void flush();

private:
    void runFlush() noexcept;
    void scanReports();
    void uploadQueue(std::set<std::string>& announced);
    void ensureProfile(const std::string& hash);
    std::filesystem::path folder(const char* name) const;

    pel::updates::Client& client;
    nlohmann::json profile;
    std::string profileHash;
    std::string installation;
    std::thread worker;
    std::atomic<bool> enabled{false};
    std::atomic<bool> busy{false};
    std::chrono::steady_clock::time_point nextFlush;
    // Session id -> digest of the report content last turned into an event.
    std::map<std::string, std::string> submitted;

    friend struct ReporterProbe;  // tests look at the schedule
};

class GameSession {
public:
    GameSession(const std::filesystem::path& stateDirectory,
                const std::filesystem::path& launcherDirectory, const std::string& commit,
                std::string server, bool allowLocalHttp);
    ~GameSession();
    GameSession(const GameSession&) = delete;
    GameSession& operator=(const GameSession&) = delete;

    void tick(bool force);
    // Where the game writes this session's performance report; empty while inert.
    const std::filesystem::path& reportPath() const;

private:
    std::unique_ptr<pel::updates::Client> client;
    std::unique_ptr<Reporter> reporter;
    std::filesystem::path launcherPath;
    std::filesystem::path reportFile;
    std::string server;
    bool allowLocalHttp;
    std::chrono::steady_clock::time_point nextTick{};
};

}  // namespace pel::telemetry
