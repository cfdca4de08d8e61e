// The bootstrap installer: the program a player downloads. It makes sure that an
// intact launcher release is installed in the player's state directory, installing
// the release it carries when none is or the installed one is damaged, then starts
// that launcher with every argument it was given.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bootstrap/payload_index.h"
#include "bootstrap/resource.h"
#include "platform/command_line.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "updates/default_server.h"
#include "updates/updater.h"

#ifndef PEL_LAUNCHER_WAIT_MS
#define PEL_LAUNCHER_WAIT_MS 120000
#endif

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* boxTitle = "Pellmora — Lanceur";
constexpr const char* launcherExecutable = "pellmora_launcher.exe";
// Test builds shorten the wait so that a launcher which outlives it can be shown
// without a two-minute test.
constexpr std::chrono::milliseconds launcherWait{PEL_LAUNCHER_WAIT_MS};

// The launcher options whose answer (output and exit code) a caller of the bootstrap
// is waiting for; with any other argument the launcher is left to run on its own.
constexpr std::array<std::string_view, 6> waitingOptions = {
    "--frames", "--launcher-version", "--check", "--install", "--check-launcher",
    "--update-launcher"};

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

struct Arguments {
    // Every argument after the program's own name, handed on byte for byte.
    std::vector<std::string> handedOn;
    // Empty when no "--state" named one: the per-user default then applies.
    fs::path stateDirectory;
    bool waiting = false;
};

Arguments scanArguments(int argc, char** argv) {
    Arguments arguments;
    for (int i = 1; i < argc; ++i) arguments.handedOn.emplace_back(argv[i]);
    const std::vector<std::string>& list = arguments.handedOn;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] == "--state" && i + 1 < list.size()) {
            // The value is consumed, so a state directory named like an option never
            // makes the bootstrap wait.
            arguments.stateDirectory = fs::path(list[++i]);
        } else if (std::find(waitingOptions.begin(), waitingOptions.end(), list[i]) !=
                   waitingOptions.end()) {
            arguments.waiting = true;
        }
    }
    return arguments;
}

fs::path stateDirectory(const fs::path& chosen) {
    if (!chosen.empty()) return chosen;
    return pel::platform::roamingAppDataFolder("Dossier utilisateur indisponible.") /
           "Brightmoor" / "Pellmora";
}

// Whether every file that the release's own manifest lists is in place with its size
// and SHA-256. Files that the manifest does not list are no concern of the release.
bool intact(const json& manifest, const fs::path& directory) {
    for (const json& entry : manifest.at("files")) {
        const fs::path file = directory / entry.at("path").get<std::string>();
        if (pel::platform::isSymlink(file) || !fs::is_regular_file(file)) return false;
        if (fs::file_size(file) != entry.at("size").get<std::uint64_t>()) return false;
        if (pel::updates::sha256(file) != entry.at("sha256").get<std::string>()) return false;
    }
    return true;
}

void writeObject(const fs::path& object, const std::string& bytes) {
    std::ofstream out(object, std::ios::binary | std::ios::trunc);
    if (!out) fail("Ressource intégrée endommagée.");
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (out.fail() || out.bad()) fail("Ressource intégrée endommagée.");
}

// Puts every embedded file into the launcher's object store, where the install finds
// it present and sound and so downloads nothing. Each entry is written and verified,
// even when its object is already there: the store may hold a damaged copy.
void seedObjectStore(const fs::path& objects, const pel::PayloadIndex& payload) {
    for (const json& entry : payload.manifest.at("files")) {
        const std::string path = entry.at("path").get<std::string>();
        const std::string bytes = pel::resource(pel::resourceNumber(payload, path));
        if (entry.at("size").get<std::uint64_t>() != bytes.size())
            fail("Ressource intégrée tronquée.");
        const std::string sha256 = entry.at("sha256").get<std::string>();
        const fs::path object = objects / sha256;
        if (pel::platform::isSymlink(object)) fail("Lien symbolique refusé.");
        writeObject(object, bytes);
        if (pel::updates::sha256(object) != sha256) fail("Ressource intégrée endommagée.");
    }
}

std::string launcherCommandLine(const fs::path& executable,
                                const std::vector<std::string>& arguments) {
    std::string commandLine = pel::quote(executable.string());
    for (const std::string& argument : arguments) commandLine += " " + pel::quote(argument);
    return commandLine;
}

int run(int argc, char** argv) {
    const Arguments arguments = scanArguments(argc, argv);
    pel::updates::Client client(fs::absolute(stateDirectory(arguments.stateDirectory)),
                                pel::updates::defaultServer, false);

    const pel::PayloadIndex payload = pel::readPayloadIndex(pel::resource(1));
    const json& embedded = payload.manifest;

    // An intact release stays whatever its revision: updating the launcher is the
    // launcher's own business, and nothing is written on an ordinary start.
    const json installed = client.installedLauncher();
    fs::path release = client.launcherRoot();
    if (installed.empty() || !intact(installed, release)) {
        seedObjectStore(client.root / "objects", payload);
        // Without an active release the install rebuilds the whole release instead
        // of refusing a damaged one of the same revision.
        if (!installed.empty()) fs::remove(client.root / "launcher" / "current.json");
        const std::atomic<bool> cancel{false};
        client.installLauncher(embedded, {}, cancel);
        release = client.launcherRoot();
    }
    // A relative executable would be looked up in the bootstrap's working directory.
    if (release.empty()) fail("Ouverture du lanceur impossible.");

    const fs::path executable = release / launcherExecutable;
    pel::platform::Process launcher =
        pel::platform::startProcess(executable, launcherCommandLine(executable, arguments.handedOn),
                                    release, "Ouverture du lanceur impossible.");
    if (!arguments.waiting) return 0;
    launcher.wait(launcherWait);
    // pel::platform::stillActive while the launcher runs on. The system keeps only the
    // low eight bits of a process's exit status, so a caller sees 259 as 3.
    return launcher.exitCode();
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        pel::platform::showErrorBox(boxTitle, error.what());
        return 1;
    }
}
