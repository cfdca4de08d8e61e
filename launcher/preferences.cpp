#include "launcher/preferences.h"

#include <fstream>
#include <system_error>

#include "launcher/desktop_shortcut.h"
#include "updates/updater.h"

namespace pel {

Preferences readPreferences(const std::filesystem::path& stateDirectory) {
    Preferences preferences;
    preferences.prefsPath = stateDirectory / "launcher" / "preferences.json";
    std::error_code unknown;
    if (std::filesystem::is_regular_file(preferences.prefsPath, unknown)) {
        try {
            std::ifstream in(preferences.prefsPath, std::ios::binary);
            nlohmann::json parsed = nlohmann::json::parse(in);
            // value() refuses a document that is not an object, as it refuses an
            // "editor" that is not a boolean.
            preferences.editor = parsed.value("editor", false);
            preferences.prefs = std::move(parsed);
        } catch (const std::exception&) {
            // A damaged file must not keep the launcher from opening; the next save
            // replaces it.
            preferences.prefs = nlohmann::json::object();
            preferences.editor = false;
        }
    }
    preferences.shareStatistics = preferences.prefs.value("shareStatistics", true);
    return preferences;
}

void savePreferences(Preferences& preferences) {
    std::filesystem::create_directories(preferences.prefsPath.parent_path());
    preferences.prefs["editor"] = preferences.editor;
    pel::updates::atomicJson(preferences.prefsPath, preferences.prefs);
}

void createShortcut(Preferences& preferences, const std::filesystem::path& launcherDirectory,
                    const std::filesystem::path& stateDirectory) {
    try {
        createDesktopShortcut(launcherDirectory / "pellmora_launcher.exe", stateDirectory, {});
        preferences.prefs["desktopShortcutCreated"] = true;
        savePreferences(preferences);
        preferences.shortcutMessage = "Raccourci créé sur le bureau.";
    } catch (const std::exception& error) {
        preferences.shortcutMessage = error.what();
    }
}

}  // namespace pel
