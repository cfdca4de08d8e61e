/*
 * Parses the command line into window Options and RunSettings, then runs one launcher mode under a
 * lock on the state directory. In launcherMain, parseOptions fills both records from lookup tables
 * and checkRanges rejects out-of-range numbers. The state directory falls back to SDL's per-user
 * preference folder, and a Client and LockFile on it go to runMode. Any exception becomes exit
 * code 1, with its message on standard error.
 */
#include "launcher/launcher.h"

#include <cstdint>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>

#include <SDL.h>
#include <nlohmann/json.hpp>

#include "launcher/modes.h"
#include "launcher/options.h"
#include "launcher/parse_options.h"
#include "launcher/utf8.h"
#include "launcher/version.h"
#include "platform/lock.h"
#include "updates/updater.h"

namespace pel {

namespace {

constexpr const char* usage =
    "Pellmora launcher [--offline] [--check | --install | --check-launcher | --update-launcher] "
    "[--state path] [--url https://...]";

// The standard leading-number conversion (white space, sign, digits; the rest
// ignored), keeping its two kinds of failure but naming the option.
std::int32_t integerValue(const std::string& option, const std::string& text) {
    // std::stoi skips leading white space and ignores trailing text, so "1280px" gives 1280 while
    // "px" throws invalid_argument.
    try {
        return std::stoi(text);
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument("Nombre entier attendu : " + option);
    } catch (const std::out_of_range&) {
        throw std::out_of_range("Nombre entier hors limites : " + option);
    }
}

bool between(std::int32_t value, std::int32_t low, std::int32_t high) {
    return value >= low && value <= high;
}

}  // namespace

// Bounds are inclusive; frames 0 means no frame limit in the window loop.
void checkRanges(const Options& options) {
    if (options.frames < 0 || !between(options.width, 1000, 7680) ||
        !between(options.height, 640, 4320) || !between(options.pollSeconds, 1, 3600))
        throw std::runtime_error("Options du lanceur invalides.");
}

std::optional<RunSettings> parseOptions(const std::vector<std::string>& arguments, Options& options) {
    RunSettings run;
    // Each table maps an option to the field it sets. A repeated option keeps its last value, and
    // --move-game and --install-dir write the same target.
    const std::map<std::string_view, bool*> switches = {
        {"--offline", &options.offline},
        {"--allow-local-http", &options.allowLocalHttp},
        {"--no-self-update", &options.noSelfUpdate},
        {"--check", &run.check},
        {"--install", &run.install},
        {"--check-launcher", &run.checkLauncher},
        {"--update-launcher", &run.updateLauncher},
        {"--uninstall-game", &run.uninstallGame},
        {"--download-status", &run.downloadStatus},
        {"--pause-download", &run.pauseDownload},
        {"--machine-info", &run.machineInfo},
        {"--telemetry-flush", &run.telemetryFlush},
    };
    const std::map<std::string_view, std::int32_t*> integers = {
        {"--frames", &options.frames},
        {"--width", &options.width},
        {"--height", &options.height},
        {"--poll-seconds", &options.pollSeconds},
    };
    const std::map<std::string_view, std::filesystem::path*> paths = {
        {"--capture", &options.capturePath},
        {"--diagnostics", &options.diagnosticsPath},
        {"--state", &run.stateDirectory},
        {"--move-game", &run.moveTarget},
        {"--install-dir", &run.moveTarget},
        {"--create-shortcut", &run.shortcutFolder},
    };

    // Starts at 1 to skip the program name.
    std::size_t index = 1;
    // A value is whatever argument comes next, even one that looks like an option.
    const auto nextValue = [&]() -> std::string {
        const std::string& option = arguments[index];
        // Moves index onto the value, so the loop's own increment then steps past it; an option
        // that ends the list throws.
        if (++index >= arguments.size()) throw std::runtime_error("Valeur manquante : " + option);
        return arguments[index];
    };

    for (; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (auto found = switches.find(argument); found != switches.end()) {
            *found->second = true;
        } else if (auto found = integers.find(argument); found != integers.end()) {
            *found->second = integerValue(argument, nextValue());
        } else if (auto found = paths.find(argument); found != paths.end()) {
            *found->second = utf8Path(nextValue());
        } else if (argument == "--url") {
            run.server = nextValue();
        } else if (argument == "--launcher-version") {
            // One JSON line describing this build; returning nullopt makes launcherMain exit with
            // 0 before any state is touched.
            const nlohmann::json line = {{"version", version},
                                         {"platform", pel::updates::platform},
                                         {"updateProtocol", 1}};
            std::cout << line.dump() << '\n' << std::flush;
            return std::nullopt;
        } else if (argument == "--help") {
            std::cout << usage << '\n' << std::flush;
            return std::nullopt;
        } else {
            throw std::runtime_error("Option inconnue : " + argument);
        }
    }
    return run;
}

namespace {

std::filesystem::path preferencePath() {
    // SDL returns a heap string that must be released with SDL_free, hence this deleter; a null
    // result means SDL could not give the folder.
    const std::unique_ptr<char, decltype(&SDL_free)> path(SDL_GetPrefPath("Brightmoor", "Pellmora"),
                                                          SDL_free);
    if (!path) throw std::runtime_error(SDL_GetError());
    return utf8Path(path.get());
}

void report(const std::vector<std::string>& arguments, const char* text) {
    std::cerr << text << '\n' << std::flush;
    // Only a launcher started by hand (no argument at all) has nobody reading its
    // error output.
    if (arguments.size() == 1)
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Pellmora — Lanceur", text, nullptr);
}

}  // namespace

int launcherMain(const std::vector<std::string>& arguments) {
    // Declared in this order so that the lock goes before the client.
    std::optional<pel::updates::Client> client;
    std::optional<platform::LockFile> lock;
    try {
        Options options;
        std::optional<RunSettings> run = parseOptions(arguments, options);
        if (!run) return 0;
        checkRanges(options);
        std::filesystem::path state = run->stateDirectory;
        if (state.empty()) state = preferencePath();
        // Made absolute here, so the client's root does not move if the working directory changes
        // later.
        client.emplace(std::filesystem::absolute(state), run->server, options.allowLocalHttp);
        // If taking the lock throws, its message goes through report and the exit code is 1; the
        // lock is released explicitly on both paths.
        lock.emplace(client->root / "launcher.lock", "Un autre lanceur est déjà ouvert.");
        const int code = runMode(*client, *lock, options, *run, arguments);
        lock->release();
        return code;
    } catch (const std::exception& error) {
        // Only a lock actually taken is released; an exception before emplace leaves it empty.
        if (lock) lock->release();
        report(arguments, error.what());
        return 1;
    }
}

}  // namespace pel
