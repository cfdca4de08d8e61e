// The desktop shortcut: the entry a desktop reads back, where it is written, and how
// it fails.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "launcher/desktop_shortcut.h"
#include "tests/launcher/cli_child.h"

namespace pel::test {
namespace {

namespace fs = std::filesystem;

// The keys of the entry's one group, with string escapes undone (as a desktop reads
// them; the entry is expected to be well formed).
std::map<std::string, std::string> entryKeys(const std::string& text) {
    // The first line must be the group header. Each later line that ends in '\n' splits at its
    // first '=', so a value may itself contain '='; a last line without a newline is ignored.
    std::map<std::string, std::string> keys;
    // Without any newline, find gives npos and npos + 1 wraps to 0, so the prefix is empty and the
    // header check fails.
    std::size_t from = text.find('\n') + 1;
    EXPECT_EQ(text.substr(0, from), "[Desktop Entry]\n");
    for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
        const std::string line = text.substr(from, end - from);
        const std::size_t equals = line.find('=');
        std::string value;
        // A backslash takes the next character: s, n, t and r become space, newline, tab and
        // carriage return, and any other stands for itself, so "a\sb\\" gives "a b\". at() throws
        // when a backslash ends the line.
        for (std::size_t at = equals + 1; at < line.size(); ++at) {
            if (line[at] != '\\') {
                value += line[at];
                continue;
            }
            const char next = line.at(++at);
            value += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t'
                                        : next == 'r' ? '\r' : next;
        }
        keys[line.substr(0, equals)] = value;
    }
    return keys;
}

// The arguments of an Exec value, by the desktop-entry rules: "%%" is one "%", a
// quoted argument must escape " ` $ and \ with a backslash, unquoted ones split at
// spaces.
std::vector<std::string> execArguments(const std::string& exec) {
    // Splits at unquoted spaces, so `"a b" c` gives {"a b", "c"}.
    std::vector<std::string> arguments;
    std::string current;
    bool quoted = false;
    bool inArgument = false;
    for (std::size_t at = 0; at < exec.size(); ++at) {
        const char c = exec[at];
        if (c == '%') {
            // Only "%%" is accepted, so a field code such as "%u" is reported; at() throws when
            // '%' is the last character.
            EXPECT_EQ(exec.at(at + 1), '%') << "field code in " << exec;
            current += '%';
            ++at;
            inArgument = true;
        } else if (quoted && c == '\\') {
            const char escaped = exec.at(++at);
            EXPECT_NE(std::string("\"`$\\").find(escaped), std::string::npos)
                << "needless escape in " << exec;
            current += escaped;
        } else if (quoted && (c == '`' || c == '$')) {
            // The unescaped character is reported and left out of the argument.
            ADD_FAILURE() << "unescaped " << c << " in " << exec;
        } else if (c == '"') {
            quoted = !quoted;
            // A quote marks an argument as started, so "" yields an empty argument.
            inArgument = true;
        } else if (c == ' ' && !quoted) {
            // inArgument is false after a space, so a run of spaces adds no empty arguments.
            if (inArgument) arguments.push_back(current);
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    EXPECT_FALSE(quoted) << "unterminated quote in " << exec;
    if (inArgument) arguments.push_back(current);
    return arguments;
}

using CliDesktopShortcut = CliTest;

TEST_F(CliDesktopShortcut, CreateShortcutModeWritesTheEntryAndAnswersItsPath) {
    const fs::path folder = temp / "shortcuts" / "new";
    // The expected Exec, Path and Icon are built from the launcher's resolved path, with symlinks
    // followed.
    const fs::path executable = fs::canonical(launcherExecutable());
    // Two runs check that a second creation replaces the entry rather than adding another file.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A relative folder counts from the working directory, the test's folder.
        const auto result =
            launcher({"--state", state().string(), "--create-shortcut", "shortcuts/new"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const fs::path shortcut = folder / "Pellmora - Lanceur.desktop";
        // The answer is one compact JSON line with the absolute entry path, although the folder
        // was given relative.
        EXPECT_EQ(result.out, nlohmann::json({{"shortcut", shortcut.string()}}).dump() + "\n");
        EXPECT_EQ(readFile(shortcut),
                  "[Desktop Entry]\n"
                  "Type=Application\n"
                  "Name=Pellmora - Lanceur\n"
                  "Comment=Pellmora — Le Chant des abysses\n"
                  "Exec=\"" + executable.string() + "\" --state \"" + state().string() + "\"\n"
                  "Path=" + executable.parent_path().string() + "\n"
                  "Icon=" + (executable.parent_path() / "pellmora.png").string() + "\n"
                  "Terminal=false\n");
        // Masking with perms::all compares only the permission bits: 0755 is rwxr-xr-x.
        EXPECT_EQ(fs::status(shortcut).permissions() & fs::perms::all, fs::perms(0755));
        // Written whole: nothing else is left in the folder, the second time included.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    }
}

TEST_F(CliDesktopShortcut, EveryPathComesBackExactlyFromTheEntry) {
    // These names cover quotes, shell characters, a percent that looks like a field code, trailing
    // backslashes, a leading space, control characters and non-ASCII text, each used in both the
    // launcher and the state folder names.
    const std::string names[] = {
        "plain",         "with spaces",       "say \"hi\"",     "$HOME and `date`",
        "100%u",         "ends with slash\\", "two\\\\",        " leading space",
        "tab\there",     "line\nbreak",       "é and ü",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const fs::path launcherDirectory = temp / ("launcher " + name);
        writeFile(launcherDirectory / "pellmora_launcher.exe", "launcher");
        const fs::path stateDirectory = temp / ("state " + name);
        // createDesktopShortcut runs in this process here, not through the launcher executable.
        const fs::path shortcut = createDesktopShortcut(launcherDirectory / "pellmora_launcher.exe",
                                                        stateDirectory, temp / "desk");
        // Round trip: the written text is unescaped as a desktop would read it, then Exec is
        // split, and each path must come back exactly.
        auto keys = entryKeys(readFile(shortcut));
        EXPECT_EQ(execArguments(keys["Exec"]),
                  (std::vector<std::string>{(launcherDirectory / "pellmora_launcher.exe").string(),
                                            "--state", stateDirectory.string()}));
        EXPECT_EQ(keys["Path"], launcherDirectory.string());
        EXPECT_EQ(keys["Icon"], (launcherDirectory / "pellmora.png").string());
    }
}

TEST_F(CliDesktopShortcut, RelativePathsAndTheDesktopFolderAreResolved) {
    writeFile(temp / "bin" / "pellmora_launcher.exe", "launcher");
    // The configured folder refers to $HOME, so the expected home()/Bureau shows the reference is
    // expanded from the HOME set below.
    writeFile(home() / ".config" / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n");
    // With XDG_CONFIG_HOME removed, the settings file written above under home()/.config is the
    // one that decides the desktop folder.
    const ScopedEnvironment environment({{"HOME", home().c_str()},
                                         {"XDG_CONFIG_HOME", nullptr}});
    const fs::path previous = fs::current_path();
    // The working directory belongs to the whole process; it is restored on both paths, including
    // before the rethrow, so later tests are not affected.
    fs::current_path(temp.path());
    fs::path shortcut;
    try {
        // An empty folder asks for the desktop folder; the relative "state" resolves to
        // temp/state, which is state().
        shortcut = createDesktopShortcut("bin/pellmora_launcher.exe", "state", {});
    } catch (...) {
        fs::current_path(previous);
        throw;
    }
    fs::current_path(previous);
    EXPECT_EQ(shortcut, home() / "Bureau" / "Pellmora - Lanceur.desktop");
    EXPECT_EQ(execArguments(entryKeys(readFile(shortcut))["Exec"]),
              (std::vector<std::string>{(temp / "bin" / "pellmora_launcher.exe").string(),
                                        "--state", state().string()}));
}

TEST_F(CliDesktopShortcut, FailuresNameTheirCause) {
    writeFile(temp / "bin" / "pellmora_launcher.exe", "launcher");
    const fs::path executable = temp / "bin" / "pellmora_launcher.exe";
    writeFile(temp / "a file", "");
    // A directory already holds the entry's name and has content inside, so the entry cannot be
    // replaced.
    fs::create_directories(temp / "taken" / "Pellmora - Lanceur.desktop" / "inside");
    struct Case {
        const char* name;
        fs::path executable;
        fs::path folder;
        std::string textStart;
    };
    const Case cases[] = {
        {"missing launcher", temp / "bin" / "other.exe", temp / "desk",
         "Exécutable du lanceur introuvable pour le raccourci."},
        {"launcher is a folder", temp / "bin", temp / "desk",
         "Exécutable du lanceur introuvable pour le raccourci."},
        {"folder cannot be created", executable, temp / "a file" / "desk", "filesystem error"},
        {"entry cannot be replaced", executable, temp / "taken",
         "Création du raccourci bureau impossible."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            createDesktopShortcut(c.executable, state(), c.folder);
            ADD_FAILURE() << "no failure";
        } catch (const std::exception& error) {
            EXPECT_EQ(std::string(error.what()).substr(0, c.textStart.size()), c.textStart)
                << error.what();
        }
    }
    // None of the failures leaves a desk folder behind, and the taken folder still holds only its
    // directory.
    EXPECT_FALSE(fs::exists(temp / "desk"));
    EXPECT_EQ(std::distance(fs::directory_iterator(temp / "taken"), fs::directory_iterator()), 1);
}

TEST_F(CliDesktopShortcut, WithoutAHomeThereIsNoDesktop) {
    writeFile(temp / "bin" / "pellmora_launcher.exe", "launcher");
    // HOME is removed and the folder is empty, so no desktop folder can be found; the earlier HOME
    // comes back when the scope ends.
    const ScopedEnvironment environment({{"HOME", nullptr}});
    try {
        createDesktopShortcut(temp / "bin" / "pellmora_launcher.exe", state(), {});
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& error) {
        // The whole message must match, not only its start.
        EXPECT_STREQ(error.what(), "Création du raccourci bureau impossible.");
    }
}

}  // namespace
}  // namespace pel::test
