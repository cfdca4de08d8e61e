#include "platform/known_folders.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace pel::platform {

namespace {

// An environment variable that holds an absolute path. The XDG base-directory rules
// say to ignore empty and relative values, so both count as unset.
std::optional<std::filesystem::path> absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || *value != '/') return std::nullopt;
    return std::filesystem::path(value);
}

std::filesystem::path home(const std::string& failureMessage) {
    auto folder = absoluteVariable("HOME");
    if (!folder) throw std::runtime_error(failureMessage);
    return *folder;
}

// The value of XDG_DESKTOP_DIR in user-dirs.dirs, which xdg-user-dirs writes as a
// shell assignment: a double-quoted "$HOME/..." or absolute path, with backslash
// escapes. Later lines win, as they would in the shell; other forms are ignored.
std::optional<std::filesystem::path> configuredDesktop(const std::filesystem::path& file,
                                                       const std::filesystem::path& homeFolder) {
    std::ifstream in(file, std::ios::binary);
    std::optional<std::filesystem::path> result;
    std::string line;
    constexpr std::string_view key = "XDG_DESKTOP_DIR=\"";
    while (std::getline(in, line)) {
        std::string_view rest = line;
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
        if (!rest.starts_with(key)) continue;
        rest.remove_prefix(key.size());
        std::string value;
        bool closed = false;
        for (std::size_t i = 0; i < rest.size(); ++i) {
            if (rest[i] == '\\' && i + 1 < rest.size()) {
                value += rest[++i];
            } else if (rest[i] == '"') {
                closed = true;
                break;
            } else {
                value += rest[i];
            }
        }
        if (!closed) continue;
        constexpr std::string_view homePrefix = "$HOME";
        if (value == homePrefix || value == "$HOME/") {
            result = homeFolder;
        } else if (value.starts_with("$HOME/")) {
            result = homeFolder / value.substr(homePrefix.size() + 1);
        } else if (value.starts_with('/')) {
            result = std::filesystem::path(value);
        }
    }
    return result;
}

}  // namespace

std::filesystem::path roamingAppDataFolder(const std::string& failureMessage) {
    if (auto data = absoluteVariable("XDG_DATA_HOME")) return *data;
    return home(failureMessage) / ".local" / "share";
}

std::filesystem::path desktopFolder(const std::string& failureMessage) {
    const std::filesystem::path homeFolder = home(failureMessage);
    const std::filesystem::path config =
        absoluteVariable("XDG_CONFIG_HOME").value_or(homeFolder / ".config");
    if (auto desktop = configuredDesktop(config / "user-dirs.dirs", homeFolder)) return *desktop;
    return homeFolder / "Desktop";
}

}  // namespace pel::platform
