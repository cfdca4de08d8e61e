// The launcher's command line as a player or another program types it: what is
// refused and with which words, what is answered before anything else, and where
// the state directory ends up.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/launcher/cli_child.h"

namespace pel::test {
namespace {

namespace fs = std::filesystem;
using Arguments = std::vector<std::string>;

// Wraps each argument in brackets so empty values and values with spaces stay visible in a failure
// trace; for example {"--capture", ""} gives "[--capture][]".
std::string joined(const Arguments& arguments) {
    std::string text;
    for (const auto& argument : arguments) text += "[" + argument + "]";
    return text;
}

// Takes the first list by value and appends the second to it, so the fixed prefix options always
// come before the case's own arguments.
Arguments concat(Arguments first, const Arguments& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The exact stdout of --launcher-version: one JSON object on one line, compared byte for byte
// including the final newline.
const std::string versionLine = R"({"platform":"windows-x64","updateProtocol":1,"version":"0.3.0"})"
                                "\n";
// The exact stdout of --help, printed as a single line.
const std::string usageLine =
    "Pellmora launcher [--offline] [--check | --install | --check-launcher | --update-launcher] "
    "[--state path] [--url https://...]\n";

using CliOptions = CliTest;

// Each refused command line must exit with 1, print only its message on stderr and nothing on
// stdout, and the state directory must not exist afterwards. That shows the refusal comes before
// any folder is made.
TEST_F(CliOptions, RefusedCommandLinesReportOneLineAndLeaveNoStateDirectory) {
    struct Case {
        Arguments arguments;
        std::string text;
    };
    // Together these cases give the accepted ranges: width 1000 to 7680, height 640 to 4320,
    // poll-seconds 1 to 3600, frames 0 or more. A value that fits in a 32-bit int but lies outside
    // its range gets the generic message. Text with no leading integer, or an empty value, gets
    // "Nombre entier attendu". Values just past INT_MAX or INT_MIN get "hors limites". "999.9" is
    // refused as out of range, in line with the leading-integer reading shown by the accepted
    // cases.
    const Case cases[] = {
        {{"--bogus"}, "Option inconnue : --bogus"},
        {{"--Offline"}, "Option inconnue : --Offline"},
        {{"stray"}, "Option inconnue : stray"},
        {{"--offline=1"}, "Option inconnue : --offline=1"},
        // Bytes that are not UTF-8 reach the parser as U+FFFD.
        {{"--bogus\xFF\xC3"}, "Option inconnue : --bogus\xEF\xBF\xBD\xEF\xBF\xBD"},
        {{"--state"}, "Valeur manquante : --state"},
        {{"--url"}, "Valeur manquante : --url"},
        {{"--frames"}, "Valeur manquante : --frames"},
        {{"--width", "999"}, "Options du lanceur invalides."},
        {{"--width", "7681"}, "Options du lanceur invalides."},
        {{"--width", "999.9"}, "Options du lanceur invalides."},
        {{"--height", "639"}, "Options du lanceur invalides."},
        {{"--height", "4321"}, "Options du lanceur invalides."},
        {{"--poll-seconds", "0"}, "Options du lanceur invalides."},
        {{"--poll-seconds", "3601"}, "Options du lanceur invalides."},
        {{"--frames", "-1"}, "Options du lanceur invalides."},
        {{"--frames", "-1 frames"}, "Options du lanceur invalides."},
        {{"--width", "abc"}, "Nombre entier attendu : --width"},
        {{"--width", ""}, "Nombre entier attendu : --width"},
        {{"--frames", "2147483648"}, "Nombre entier hors limites : --frames"},
        {{"--height", "-2147483649"}, "Nombre entier hors limites : --height"},
        // Range checks run whatever mode is asked for.
        {{"--machine-info", "--width", "10"}, "Options du lanceur invalides."},
        {{"--url", "http://127.0.0.1:1"}, "Une adresse HTTPS est requise."},
    };
    // --download-status is always in the prefix, so without the refusal each run would open the
    // state directory and print its status.
    for (const auto& [arguments, text] : cases) {
        SCOPED_TRACE(joined(arguments));
        const auto result = launcher(concat({"--state", state().string(), "--download-status"},
                                            arguments));
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, text + "\n");
        EXPECT_EQ(result.out, "");
        // The state directory is absent on entry and must still be absent, whatever the refused
        // option was.
        EXPECT_FALSE(fs::exists(state()));
    }
}

// Each command line here must succeed and print the empty status "{}" of a fresh state, with
// nothing on stderr.
TEST_F(CliOptions, ValuesAtTheEdgesOfTheirRangesAreAccepted) {
    // Each bound is tried at its edge. A leading integer is read and the rest ignored, with a
    // leading space and a plus sign allowed: "12 frames" gives 12 and " +1280px" gives 1280. Flags
    // may repeat, --capture takes an empty value, and "--not-an-option" passes because
    // --diagnostics consumes it as its value.
    const Arguments cases[] = {
        {"--width", "7680", "--height", "4320", "--poll-seconds", "3600", "--frames", "0"},
        {"--width", "1000", "--height", "640", "--poll-seconds", "1"},
        {"--frames", "12 frames", "--width", " +1280px"},
        {"--offline", "--offline", "--no-self-update", "--allow-local-http"},
        {"--capture", "", "--diagnostics", "--not-an-option", "--url", "https://example.test/"},
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(joined(arguments));
        const auto result = launcher(concat({"--state", state().string(), "--download-status"},
                                            arguments));
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, "{}\n");
        EXPECT_EQ(result.err, "");
    }
}

// Whichever of --help and --launcher-version the parser reaches first answers with exit 0 and ends
// parsing. Errors found before that point, such as an unknown option or a non-integer, still win.
// Range checks and missing values after that point are never reported; "--width 10" is out of
// range yet the version is printed.
TEST_F(CliOptions, HelpAndVersionAnswerWhereTheParserReachesThem) {
    struct Case {
        Arguments arguments;
        int exitCode;
        std::string out;
        std::string err;
    };
    // Used only by the case that also asks for --check, to show that a state directory given
    // before the answer is not created either.
    const std::string folder = state().string();
    const Case cases[] = {
        {{"--launcher-version"}, 0, versionLine, ""},
        {{"--help"}, 0, usageLine, ""},
        {{"--help", "--bogus"}, 0, usageLine, ""},
        {{"--bogus", "--help"}, 1, "", "Option inconnue : --bogus\n"},
        {{"--launcher-version", "--help"}, 0, versionLine, ""},
        {{"--help", "--launcher-version"}, 0, usageLine, ""},
        {{"--launcher-version", "--state"}, 0, versionLine, ""},
        {{"--width", "10", "--launcher-version"}, 0, versionLine, ""},
        {{"--state", folder, "--check", "--launcher-version"}, 0, versionLine, ""},
        {{"--frames", "x", "--launcher-version"}, 1, "", "Nombre entier attendu : --frames\n"},
    };
    for (const auto& [arguments, exitCode, out, err] : cases) {
        SCOPED_TRACE(joined(arguments));
        // No --state prefix is added here, so home() is checked as well, because a run without one
        // would fall back to the per-user folder.
        const auto result = launcher(arguments);
        EXPECT_EQ(result.exitCode, exitCode);
        EXPECT_EQ(result.out, out);
        EXPECT_EQ(result.err, err);
        // Neither the given state directory nor the per-user one was touched.
        EXPECT_FALSE(fs::exists(state()));
        EXPECT_FALSE(fs::exists(home()));
    }
}

// A value option takes the next argument as its value even when it looks like an option.
TEST_F(CliOptions, AValueOptionTakesTheNextArgumentWhateverItIs) {
    // The state path "--offline" is relative. It resolves against the child's working directory,
    // which the existing comment below takes to be temp.
    const auto result = launcher({"--state", "--offline", "--download-status"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "{}\n");
    // Relative to the working directory, and "--offline" was not read as an option.
    EXPECT_TRUE(fs::exists(temp / "--offline" / "launcher.lock"));
}

// No --state and an empty --state must behave the same and use the per-user folder under the home
// directory.
TEST_F(CliOptions, WithoutAStateDirectoryTheLauncherUsesItsPerUserFolder) {
    const Arguments cases[] = {{"--download-status"}, {"--state", "", "--download-status"}};
    for (const auto& arguments : cases) {
        SCOPED_TRACE(joined(arguments));
        // The home is cleared on each pass, so the second case must create the folder by itself
        // rather than find the first case's.
        fs::remove_all(home());
        const auto result = launcher(arguments);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, "{}\n");
        const fs::path folder = home() / ".local" / "share" / "Brightmoor" / "Pellmora";
        // The objects and releases folders and launcher.lock exist after a first run.
        for (const char* name : {"objects", "releases", "launcher.lock"})
            EXPECT_TRUE(fs::exists(folder / name)) << name;
    }
}

// When the per-user folder cannot be created the run fails with exit 1 and nothing on stdout.
// Stderr names the folder it tried under the data home.
TEST_F(CliOptions, APerUserFolderThatCannotBeMadeReportsSdlsReason) {
    // The data home is a file, so no folder can be made below it.
    writeFile(temp / "data", "");
    ChildEnvironment environment = privateHome(home());
    environment.set["XDG_DATA_HOME"] = (temp / "data").string();
    // runChild is called directly, not through launcher(), so that XDG_DATA_HOME can be overridden
    // in the child's environment.
    const auto result = runChild(launcherExecutable(), {"--download-status"}, environment,
                                 temp.path());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find((temp / "data" / "Brightmoor").string()), std::string::npos)
        << result.err;
    // The first newline is the last character, so the reason fits on one line.
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1);
}

// --install-dir and --move-game both name the game directory, and the one given last is used. The
// earlier one is never created.
TEST_F(CliOptions, TheLaterOfInstallDirAndMoveGameWins) {
    const fs::path first = temp / "first";
    const fs::path second = temp / "second";
    const auto result = launcher({"--state", state().string(), "--install-dir", first.string(),
                                  "--move-game", second.string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The output is one JSON line naming the directory that was chosen.
    EXPECT_EQ(result.out, nlohmann::json({{"directory", second.string()}}).dump() + "\n");
    EXPECT_FALSE(fs::exists(first));
    EXPECT_TRUE(fs::is_directory(second / "objects"));
}

}  // namespace
}  // namespace pel::test
