// The per-user folders: application data and desktop, from the XDG variables and
// the user-dirs file, with what each ignores.
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "platform/known_folders.h"
#include "tests/support/temp_dir.h"

namespace pel::test {
namespace {

namespace fs = std::filesystem;

// Sets (nullptr: removes) the variables for the object's lifetime.
class Environment {
public:
    // Each earlier value is saved before it is changed, so the destructor can restore it, or unset
    // it if it was absent.
    explicit Environment(const std::map<std::string, const char*>& variables) {
        for (const auto& [name, value] : variables) {
            const char* earlier = std::getenv(name.c_str());
            saved_[name] = earlier ? std::optional<std::string>(earlier) : std::nullopt;
            if (value) setenv(name.c_str(), value, 1);
            else unsetenv(name.c_str());
        }
    }
    // Restoring follows saved_, so a variable that had no earlier value goes back to being unset
    // rather than empty.
    ~Environment() {
        for (const auto& [name, value] : saved_) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }

private:
    // nullopt marks a variable that was unset, which is distinct from one set to an empty string.
    std::map<std::string, std::optional<std::string>> saved_;
};

// This is passed to each lookup as the text of its exception, so the tests can recognize that
// failure.
const char* const failure = "Dossier introuvable.";

// XDG_DATA_HOME is used only when it is set and absolute; if it is unset, empty or relative, the
// lookup falls back to HOME/.local/share. For example, relative/data with HOME /home/player gives
// /home/player/.local/share. When neither is usable, including an empty HOME, the lookup throws.
TEST(KnownFolders, ApplicationDataComesFromAnAbsoluteXdgDataHomeElseHome) {
    struct Case {
        const char* dataHome;
        const char* home;
        std::optional<fs::path> expected;  // nullopt: the caller's failure
    };
    const Case cases[] = {
        {"/data/here", "/home/player", fs::path("/data/here")},
        {nullptr, "/home/player", fs::path("/home/player/.local/share")},
        {"", "/home/player", fs::path("/home/player/.local/share")},
        {"relative/data", "/home/player", fs::path("/home/player/.local/share")},
        {"/data/here", nullptr, fs::path("/data/here")},
        {nullptr, nullptr, std::nullopt},
        {nullptr, "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.dataHome ? c.dataHome : "(unset)") + " | " +
                     (c.home ? c.home : "(unset)"));
        // Both variables are set or removed for this case alone and restored when environment is
        // destroyed at the end of the iteration.
        const Environment environment({{"XDG_DATA_HOME", c.dataHome}, {"HOME", c.home}});
        if (c.expected) {
            EXPECT_EQ(platform::roamingAppDataFolder(failure), *c.expected);
        } else {
            EXPECT_THROW(platform::roamingAppDataFolder(failure), std::runtime_error);
        }
    }
}

// The user-dirs file is read from XDG_CONFIG_HOME when it is set, else from HOME/.config. The last
// valid XDG_DESKTOP_DIR line wins, and only quoted values that are absolute or start with $HOME/
// count, with their backslash escapes undone. Without such a line the desktop is HOME/Desktop.
TEST(KnownFolders, TheDesktopComesFromUserDirsElseHomeDesktop) {
    TempDir temp;
    const std::string home = (temp / "home").string();
    struct Case {
        const char* name;
        std::optional<std::string> userDirs;  // in $HOME/.config unless configHome is set
        bool inConfigHome;
        fs::path expected;
    };
    const Case cases[] = {
        {"no file", std::nullopt, false, temp / "home" / "Desktop"},
        {"home relative", "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Bureau\"\n",
         false, temp / "home" / "Bureau"},
        {"absolute with escapes", "XDG_DESKTOP_DIR=\"/srv/le \\\"bureau\\\"\"\n", false,
         fs::path("/srv/le \"bureau\"")},
        {"home itself", "XDG_DESKTOP_DIR=\"$HOME/\"\n", false, temp / "home"},
        {"last line wins", "XDG_DESKTOP_DIR=\"$HOME/One\"\nXDG_DESKTOP_DIR=\"$HOME/Two\"\n", false,
         temp / "home" / "Two"},
        {"other keys and forms ignored",
         "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_DESKTOP_DIR=relative\n"
         "XDG_DESKTOP_DIR=\"rel/desk\"\n#XDG_DESKTOP_DIR=\"/commented\"\n",
         false, temp / "home" / "Desktop"},
        {"config home", "XDG_DESKTOP_DIR=\"$HOME/Config\"\n", true, temp / "home" / "Config"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The home and config folders are rebuilt for each case so that no case's file leaks into
        // the next.
        fs::remove_all(temp / "home");
        fs::remove_all(temp / "config");
        fs::create_directories(temp / "home");
        // The file's location must match whether XDG_CONFIG_HOME is set below, or the lookup reads
        // the other place.
        const fs::path folder = c.inConfigHome ? temp / "config" : temp / "home" / ".config";
        if (c.userDirs) writeFile(folder / "user-dirs.dirs", *c.userDirs);
        // The path is held in a named string so its c_str pointer is still valid when the
        // Environment constructor reads it.
        const std::string configHome = (temp / "config").string();
        const Environment environment(
            {{"HOME", home.c_str()},
             {"XDG_CONFIG_HOME", c.inConfigHome ? configHome.c_str() : nullptr}});
        EXPECT_EQ(platform::desktopFolder(failure), c.expected);
    }
}

// With HOME unset there is no desktop even though XDG_CONFIG_HOME is set, and the exception
// carries the caller's own text.
TEST(KnownFolders, WithoutAHomeThereIsNoDesktop) {
    const Environment environment({{"HOME", nullptr}, {"XDG_CONFIG_HOME", "/etc/xdg"}});
    try {
        platform::desktopFolder(failure);
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), failure);
    }
}

}  // namespace
}  // namespace pel::test
