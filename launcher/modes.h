// What a launcher run does once it holds the state directory: one command-line mode,
// or the window path with its start-up redirect and restart.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "launcher/options.h"
#include "platform/lock.h"
#include "updates/default_server.h"
#include "updates/updater.h"

namespace pel {

// The run's settings that the window does not read.
struct RunSettings {
    std::filesystem::path stateDirectory;
    std::string server = pel::updates::defaultServer;
    std::filesystem::path moveTarget;
    std::filesystem::path shortcutFolder;
    bool check = false;
    bool install = false;
    bool checkLauncher = false;
    bool updateLauncher = false;
    bool uninstallGame = false;
    bool downloadStatus = false;
    bool pauseDownload = false;
    bool machineInfo = false;
    bool telemetryFlush = false;
};

// Runs the first mode asked for and prints its answer, or takes the window path.
// Releases `lock` once the answer is written, or before any restart. Returns the
// exit code; failures are thrown.
int runMode(pel::updates::Client& client, platform::LockFile& lock, const Options& options,
            const RunSettings& run, const std::vector<std::string>& arguments);

}  // namespace pel
