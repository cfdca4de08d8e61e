// Statistics: machine profile, consent, the event queue on disk, background upload
// and play sessions handed over to the launcher.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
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
    // Filled in with the telemetry implementation.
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
    const std::filesystem::path& reportPath() const;

private:
    // Filled in with the telemetry implementation.
};

}  // namespace pel::telemetry
