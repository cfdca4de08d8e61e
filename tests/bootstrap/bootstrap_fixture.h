// Running the built bootstrap programs as children on a private home folder, and
// installing a stand-in launcher release for them to find.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/temp_dir.h"

namespace pel::test {

std::filesystem::path bootstrapProgram();
std::filesystem::path shortWaitBootstrap();
std::filesystem::path bootstrapWithoutPayload();
std::filesystem::path payloadTool();
std::filesystem::path standInLauncher();
// The launcher release that the bootstrap carries, and its manifest.
std::filesystem::path launcherRelease();
nlohmann::json launcherReleaseManifest();

struct Finished {
    int exitCode = -1;  // the low eight bits that the system keeps
    std::string out;
    std::string err;
};

// Runs `program` in `directory` with exactly `environment`, and returns once the
// program itself has ended (a launcher it leaves running is not waited for).
Finished runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                    const std::filesystem::path& directory,
                    const std::map<std::string, std::string>& environment,
                    std::chrono::seconds limit = std::chrono::seconds(60));

// What a stand-in launcher wrote when it started.
struct StandInStart {
    std::filesystem::path workingDirectory;
    std::vector<std::string> arguments;
};

// Every entry below a folder with what a write would change: modification time,
// size and inode.
using Snapshot = std::map<std::string, std::vector<std::int64_t>>;
Snapshot snapshot(const std::filesystem::path& folder);

// A home folder of its own for each test: HOME and XDG_DATA_HOME point into it, no
// display is set, so a failure goes to standard error only.
class BootstrapTest : public ::testing::Test {
protected:
    std::filesystem::path home() const { return temp_ / "home"; }
    std::filesystem::path work() const { return temp_ / "work"; }
    // The state directory the bootstrap takes when no "--state" names one.
    std::filesystem::path defaultState() const;
    std::map<std::string, std::string> environment() const;

    // Runs the bootstrap (or `program`) in work().
    Finished bootstrap(const std::vector<std::string>& arguments);
    Finished run(const std::filesystem::path& program, const std::vector<std::string>& arguments);

    // Installs, as the active launcher release of `state`, an intact release whose
    // executable is the stand-in; returns its release directory.
    std::filesystem::path installStandIn(const std::filesystem::path& state);
    // Waits (bounded) for the stand-in in `release` to have written "started".
    StandInStart standInStart(const std::filesystem::path& release) const;

    TempDir temp_;
    std::map<std::string, std::string> extraEnvironment_;

    void SetUp() override;
};

}  // namespace pel::test
