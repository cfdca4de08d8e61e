// The window's preferences file: how it is read, what a save keeps, and what the
// shortcut button records.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "launcher/preferences.h"
#include "tests/launcher/cli_child.h"

namespace pel::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Puts a file named pellmora_launcher.exe in launcherDirectory() so that createShortcut has a
// launcher to point at. It creates the state directory but not its launcher subfolder, which the
// tests remove or replace freely.
class CliPreferences : public CliTest {
protected:
    CliPreferences() {
        writeFile(launcherDirectory() / "pellmora_launcher.exe", "launcher");
        fs::create_directories(state());
    }

    fs::path launcherDirectory() const { return temp / "launcher"; }
    fs::path prefsFile() const { return state() / "launcher" / "preferences.json"; }
    fs::path shortcut() const { return home() / "Desktop" / "Pellmora - Lanceur.desktop"; }

    // Members are initialised before the constructor body runs, so HOME points at home() and
    // XDG_CONFIG_HOME is unset (nullptr) for every test. The shortcut therefore lands in
    // home()/Desktop.
    ScopedEnvironment environment{{{"HOME", home().c_str()}, {"XDG_CONFIG_HOME", nullptr}}};
};

// For each kind of file content, reading gives the expected flags and leaves the file untouched.
// Creating the shortcut then rewrites the file with the record added.
TEST_F(CliPreferences, ReadingAndTheShortcutButtonFollowTheFile) {
    struct Case {
        const char* name;
        const char* file;  // nullptr: no file
        bool editor;
        bool shareStatistics;
        json written;  // the file after the shortcut was created
    };
    // Content written after a shortcut when the file gave nothing usable. editor is stored, but
    // shareStatistics keeps its default of true and is not written.
    const json created = {{"desktopShortcutCreated", true}, {"editor", false}};
    // A missing file, a non-object, broken JSON and two documents all fall back to editor false
    // and shareStatistics true. A numeric editor throws away the whole file, including its
    // shareStatistics false, which is not carried over. A well-formed file keeps unknown keys such
    // as "zoom" across the save.
    const Case cases[] = {
        {"no file", nullptr, false, true, created},
        {"editor a number", R"({"editor": 1, "shareStatistics": false})", false, true, created},
        {"not an object", "[true]", false, true, created},
        {"not JSON", "{\"editor\": true", false, true, created},
        {"two documents", "{} {}", false, true, created},
        {"extra key kept", R"({"editor": true, "shareStatistics": false, "zoom": [1, 2]})", true,
         false,
         {{"desktopShortcutCreated", true},
          {"editor", true},
          {"shareStatistics", false},
          {"zoom", {1, 2}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both the preferences folder and the home are cleared, so every case starts with no file
        // and no shortcut.
        fs::remove_all(state() / "launcher");
        fs::remove_all(home());
        if (c.file) writeFile(prefsFile(), c.file);

        Preferences preferences = readPreferences(state());
        EXPECT_EQ(preferences.prefsPath, prefsFile());
        EXPECT_EQ(preferences.editor, c.editor);
        EXPECT_EQ(preferences.shareStatistics, c.shareStatistics);
        // Reading never rewrites the file.
        EXPECT_EQ(fs::exists(prefsFile()), c.file != nullptr);
        if (c.file) {
            EXPECT_EQ(readFile(prefsFile()), c.file);
        }

        // The shortcut is created even when the file was unreadable. The save that follows
        // replaces the unreadable content.
        createShortcut(preferences, launcherDirectory(), state());
        EXPECT_EQ(preferences.shortcutMessage, "Raccourci créé sur le bureau.");
        EXPECT_TRUE(fs::exists(shortcut()));
        // Compared as text: two-space indentation, sorted keys and a final newline.
        EXPECT_EQ(readFile(prefsFile()), c.written.dump(2) + "\n");
    }
}

// Unlike a non-boolean editor, which is ignored, a non-boolean shareStatistics propagates the JSON
// type error out of readPreferences.
TEST_F(CliPreferences, AShareStatisticsThatIsNotABooleanStopsTheWindow) {
    writeFile(prefsFile(), R"({"shareStatistics": "yes"})");
    EXPECT_THROW(readPreferences(state()), json::type_error);
}

// A save sets editor and keeps keys it does not know. The parsed documents are compared, so
// formatting is not checked here.
TEST_F(CliPreferences, ASaveWritesTheEditorChoiceAndKeepsTheRest) {
    writeFile(prefsFile(), R"({"editor": false, "later": "kept"})");
    Preferences preferences = readPreferences(state());
    preferences.editor = true;
    savePreferences(preferences);
    EXPECT_EQ(json::parse(readFile(prefsFile())), json({{"editor", true}, {"later", "kept"}}));
}

// When no launcher executable is found in the given directory, only the message changes. The
// in-memory document and the file keep their earlier content.
TEST_F(CliPreferences, AFailedShortcutIsReportedAndRecordsNothing) {
    writeFile(prefsFile(), R"({"editor": true})");
    Preferences preferences = readPreferences(state());
    createShortcut(preferences, temp / "nowhere", state());
    EXPECT_EQ(preferences.shortcutMessage, "Exécutable du lanceur introuvable pour le raccourci.");
    EXPECT_EQ(preferences.prefs, json({{"editor", true}}));
    EXPECT_EQ(readFile(prefsFile()), R"({"editor": true})");
}

// The desktop file is written but the save fails. The message then carries the filesystem error,
// while the in-memory document keeps desktopShortcutCreated so a later save can write it.
TEST_F(CliPreferences, WhenOnlyTheSaveFailsTheRecordWaitsForTheNextSave) {
    Preferences preferences = readPreferences(state());
    // The preferences folder cannot be made: a file stands in its place.
    writeFile(state() / "launcher", "");
    createShortcut(preferences, launcherDirectory(), state());
    EXPECT_TRUE(fs::exists(shortcut()));
    // rfind with position 0 matches only at the start, so this checks that the message begins with
    // "filesystem error".
    EXPECT_EQ(preferences.shortcutMessage.rfind("filesystem error", 0), 0u)
        << preferences.shortcutMessage;
    EXPECT_EQ(preferences.prefs.value("desktopShortcutCreated", false), true);

    // Removing the blocking file lets the next save create the folder and write the pending
    // record.
    fs::remove(state() / "launcher");
    savePreferences(preferences);
    EXPECT_EQ(json::parse(readFile(prefsFile())),
              json({{"desktopShortcutCreated", true}, {"editor", false}}));
}

}  // namespace
}  // namespace pel::test
