// The player's choices in "launcher/preferences.json", as the window keeps them.
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace pel {

struct Preferences {
    std::filesystem::path prefsPath;
    nlohmann::json prefs = nlohmann::json::object();
    bool editor = false;
    bool shareStatistics = true;
    std::string shortcutMessage;
};

// Reads the file under `stateDirectory` with the window's rules: unreadable or
// malformed preferences count as empty, a non-boolean "shareStatistics" throws.
Preferences readPreferences(const std::filesystem::path& stateDirectory);

// Writes `prefs` whole with "editor" set; failures propagate.
void savePreferences(Preferences& preferences);

// Creates the desktop shortcut for the launcher in `launcherDirectory` and records it;
// never throws: a failure becomes `shortcutMessage`.
void createShortcut(Preferences& preferences, const std::filesystem::path& launcherDirectory,
                    const std::filesystem::path& stateDirectory);

}  // namespace pel
