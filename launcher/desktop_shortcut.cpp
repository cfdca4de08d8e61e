#include "launcher/desktop_shortcut.h"

#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "launcher/utf8.h"
#include "platform/known_folders.h"

namespace pel {

namespace {

constexpr const char* missingExecutable = "Exécutable du lanceur introuvable pour le raccourci.";
constexpr const char* creationFailed = "Création du raccourci bureau impossible.";

// A value of the desktop-entry string type: backslash, line breaks, tabs and a
// leading space have to be escaped.
std::string entryValue(std::string_view text) {
    std::string value;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '\\') value += "\\\\";
        else if (c == '\n') value += "\\n";
        else if (c == '\t') value += "\\t";
        else if (c == '\r') value += "\\r";
        else if (c == ' ' && at == 0) value += "\\s";
        else value += c;
    }
    return value;
}

// One argument of an Exec line, always quoted so that no path character is read as
// a separator or a shell character; "%" is doubled since it starts a field code.
std::string execArgument(std::string_view argument) {
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    return quoted + "\"";
}

std::string entry(const std::filesystem::path& exe, const std::filesystem::path& stateDir) {
    const std::string exec = execArgument(utf8(exe)) + " --state " + execArgument(utf8(stateDir));
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Pellmora - Lanceur\n"
           "Comment=Pellmora — Le Chant des abysses\n"
           "Exec=" + entryValue(exec) + "\n"
           "Path=" + entryValue(utf8(exe.parent_path())) + "\n"
           "Icon=" + entryValue(utf8(exe.parent_path() / "pellmora.png")) + "\n"
           "Terminal=false\n";
}

// Written beside the target under a hidden name, then renamed over it, so a desktop
// never shows a half-written shortcut.
void writeWhole(const std::filesystem::path& target, const std::string& content) {
    const std::filesystem::path temporary =
        target.parent_path() / ("." + target.filename().string() + ".tmp");
    std::error_code error;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << content;
        out.flush();
        if (!out) error = std::make_error_code(std::errc::io_error);
    }
    if (!error) {
        using std::filesystem::perms;
        std::filesystem::permissions(temporary,
                                     perms::owner_all | perms::group_read | perms::group_exec |
                                         perms::others_read | perms::others_exec,
                                     error);
    }
    if (!error) std::filesystem::rename(temporary, target, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        throw std::runtime_error(creationFailed);
    }
}

}  // namespace

std::filesystem::path createDesktopShortcut(const std::filesystem::path& exe,
                                            const std::filesystem::path& stateDir,
                                            const std::filesystem::path& folder) {
    const std::filesystem::path executable = std::filesystem::absolute(exe);
    const std::filesystem::path state = std::filesystem::absolute(stateDir);
    std::error_code unknown;
    if (!std::filesystem::is_regular_file(executable, unknown))
        throw std::runtime_error(missingExecutable);

    std::filesystem::path target =
        folder.empty() ? platform::desktopFolder(creationFailed) : folder;
    target = std::filesystem::absolute(target);
    std::filesystem::create_directories(target);

    const std::filesystem::path shortcut = target / "Pellmora - Lanceur.desktop";
    writeWhole(shortcut, entry(executable, state));
    return shortcut;
}

}  // namespace pel
