// The start-up redirect: a launcher started outside the active launcher release hands
// the run, with every argument, to the launcher of that release.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/launcher/cli_child.h"
#include "tests/support/update_server.h"

namespace pel::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Arguments = std::vector<std::string>;

// Makes `releaseFiles` (a folder, copied whole) the active launcher release of
// `stateDirectory`; returns the release directory.
fs::path activateLauncherRelease(const fs::path& stateDirectory, const fs::path& releaseFiles) {
    // The revision names the release folder. The case-only folder in the first restart test relies
    // on these same 64 'a' characters.
    const std::string revision(64, 'a');
    // The manifest lists the four launcher files, each with a fixed size and hash, and gives the
    // component as "launcher".
    json files = json::array();
    for (const char* path : {"pellmora_launcher.exe", "sans.ttf", "serif.ttf", "launcher.png"})
        files.push_back({{"path", path}, {"size", 1}, {"sha256", std::string(64, 'b')}});
    const json manifest = {{"format", 1},          {"platform", "windows-x64"},
                           {"revision", revision}, {"commit", std::string(40, 'c')},
                           {"component", "launcher"}, {"files", files}};
    // An active release lives at <state>/launcher/releases/<revision>.
    const fs::path release = stateDirectory / "launcher" / "releases" / revision;
    fs::create_directories(release);
    // Copies the contents of releaseFiles into the release folder; the release folder itself was
    // just created.
    fs::copy(releaseFiles, release, fs::copy_options::recursive);
    // Writing current.json after the files are in place is what makes this release the active one.
    writeFile(stateDirectory / "launcher" / "current.json", manifest.dump(2) + "\n");
    return release;
}

// A release whose launcher is the stand-in, which records how it was started.
fs::path activateStandIn(const fs::path& stateDirectory, const fs::path& scratch) {
    // The helper program is copied under the launcher's executable name, so a redirect to this
    // release starts the helper and leaves a "started" record.
    fs::create_directories(scratch);
    fs::copy_file(builtFile("helpers/launcher_stand_in/launcher_stand_in"),
                  scratch / "pellmora_launcher.exe");
    return activateLauncherRelease(stateDirectory, scratch);
}

// What one start of the helper program left behind.
struct Started {
    std::string directory;
    Arguments arguments;
};

// What the stand-in recorded: its working directory and its arguments.
Started started(const fs::path& release) {
    // The record holds NUL-terminated fields: the working directory first, then each argument. For
    // example "/r\0--a\0\0" gives directory "/r" and arguments {"--a", ""}, so an empty argument
    // survives. Bytes after the last NUL are ignored.
    const std::string bytes = readFile(release / "started");
    Started record;
    std::size_t from = 0;
    for (std::size_t end; (end = bytes.find('\0', from)) != std::string::npos; from = end + 1) {
        if (from == 0) record.directory = bytes.substr(0, end);
        else record.arguments.push_back(bytes.substr(from, end - from));
    }
    return record;
}

// Polls for up to 20 seconds for the record, because the helper is started by another process and
// may still be writing.
bool standInStarted(const fs::path& release) {
    return waitFor([&] { return fs::exists(release / "started"); }, std::chrono::seconds(20));
}

using CliRestart = CliTest;

TEST_F(CliRestart, ALauncherOutsideTheActiveReleaseHandsEveryArgumentOver) {
    // Quotes, spaces, a trailing backslash and an empty value must reach the new
    // launcher unchanged through the quoted command line.
    const fs::path stateDirectory = temp / "state \"one\" é\\";
    // The state path itself contains quotes, a non-ASCII letter and a trailing backslash, so the
    // --state value tests the quoting too.
    const fs::path release = activateStandIn(stateDirectory, temp / "stand-in");
    const Arguments arguments = {"--state",   stateDirectory.string(),
                                 "--offline", "--capture", "",
                                 "--diagnostics", "say \"hi\" \\\\",
                                 "--width",   " 1280\t"};

    // Also from a folder that differs from the release only in letter case.
    const fs::path caseOnly = temp / "STATE \"one\" é\\" / "launcher" / "releases" /
                              std::string(64, 'a');
    // This folder differs from the active release only in letter case. A launcher run from it
    // counts as outside the release and must redirect as well, in line with the case-sensitive
    // sameFolder test.
    fs::create_directories(caseOnly);
    fs::copy_file(launcherExecutable(), caseOnly / "pellmora_launcher.exe");

    for (const fs::path& program : {launcherExecutable(), caseOnly / "pellmora_launcher.exe"}) {
        SCOPED_TRACE(program);
        // The record is removed before each run, so each pass checks the start made by its own
        // launcher.
        fs::remove(release / "started");
        const auto result =
            runChild(program, arguments, privateHome(home()), temp.path());
        // Once it has handed over, the first launcher exits with 0 and prints nothing.
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
        ASSERT_TRUE(standInStarted(release));
        const Started record = started(release);
        // The new launcher runs with its release folder as working directory. Both sides are
        // compared in canonical form.
        EXPECT_EQ(fs::path(record.directory), fs::canonical(release));
        // Every argument arrives unchanged and in order, including the empty one, the tab and the
        // doubled backslashes.
        EXPECT_EQ(record.arguments, arguments);
    }
}

// --update-launcher installs a launcher release from the server. A later start with no mode then
// redirects to it.
TEST_F(CliRestart, ALauncherReleaseInstalledFromTheServerTakesOverAtTheNextStart) {
    UpdateServer server;
    const json manifest = publish(
        temp / "release-files",
        {{"pellmora_launcher.exe", readFile(builtFile("helpers/launcher_stand_in/launcher_stand_in"))},
         {"sans.ttf", "sans"},
         {"serif.ttf", "serif"},
         {"launcher.png", "picture"}},
        server.tree(), "launcher", {"pellmora_launcher.exe"});
    // The server speaks plain HTTP on localhost, so --allow-local-http is needed alongside --url.
    const Arguments connection = {"--state", state().string(), "--url", server.url(),
                                  "--allow-local-http"};
    Arguments update = connection;
    update.push_back("--update-launcher");
    auto result = launcher(update);
    // ASSERT stops the test here, so the second run is never judged without an installed release.
    ASSERT_EQ(result.exitCode, 0) << result.err;

    // With no mode the launcher would open its window. Instead it must hand over and exit without
    // output.
    result = launcher(connection);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "");
    const fs::path release =
        state() / "launcher" / "releases" / manifest.at("revision").get<std::string>();
    ASSERT_TRUE(standInStarted(release));
    // The new launcher receives exactly the arguments of the second run, with nothing added or
    // dropped.
    EXPECT_EQ(started(release).arguments, connection);
}

// In these four situations no redirect is due, so the launcher opens its own window: a frame
// limit, --no-self-update, no active launcher release, or running from the active release itself.
TEST_F(CliRestart, TheWindowOpensWhereTheLauncherRunsWhenNoRedirectIsDue) {
    struct Case {
        const char* name;
        Arguments arguments;
        bool standInRelease;   // a stand-in release is active, elsewhere
        bool runFromRelease;   // the launcher runs from the active release itself
    };
    const Case cases[] = {
        {"frame limit", {"--frames", "1"}, true, false},
        {"no self-update", {"--no-self-update"}, true, false},
        {"no launcher release", {}, false, false},
        {"running the active release", {}, false, true},
    };
    // The index is incremented before the helper's folder name is built, so that folder uses the
    // next number. Each case still gets its own folders.
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path stateDirectory = temp / ("state-" + std::to_string(index));
        const fs::path diagnostics = temp / ("diagnostics-" + std::to_string(index) + ".json");
        ++index;
        fs::path release;
        fs::path program = launcherExecutable();
        if (c.standInRelease) {
            release = activateStandIn(stateDirectory, temp / ("stand-in-" + std::to_string(index)));
        }
        if (c.runFromRelease) {
            // The whole build folder of the launcher is copied in as the release, so the program
            // run from the release has every file next to it.
            release = activateLauncherRelease(stateDirectory, launcherExecutable().parent_path());
            program = release / "pellmora_launcher.exe";
        }
        Arguments arguments = {"--state", stateDirectory.string(), "--offline", "--diagnostics",
                               diagnostics.string()};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());

        // Child runs in the background, so the test can watch the diagnostics file and end the
        // process itself.
        Child child(program, arguments, privateHome(home()), temp.path());
        // The window rewrites its diagnostics file every frame.
        EXPECT_TRUE(waitFor([&] { return fs::exists(diagnostics) || child.ended(); },
                            std::chrono::seconds(30)));
        // The wait alone does not tell which condition ended it, so the file is checked again.
        EXPECT_TRUE(fs::exists(diagnostics));
        child.kill();
        if (!release.empty()) {
            // No "started" record shows the helper program was never run.
            EXPECT_FALSE(fs::exists(release / "started"));
        }
    }
}

// The active release holds a file that cannot be executed, since it has only owner read and write
// permission. The restart then fails with exit 1 and a one-line message on stderr.
TEST_F(CliRestart, ALauncherThatCannotBeStartedFailsTheRestart) {
    fs::create_directories(temp / "broken");
    writeFile(temp / "broken" / "pellmora_launcher.exe", "not a program");
    fs::permissions(temp / "broken" / "pellmora_launcher.exe", fs::perms::owner_read |
                                                                   fs::perms::owner_write);
    activateLauncherRelease(state(), temp / "broken");

    auto result = launcher({"--state", state().string(), "--offline"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Redémarrage du lanceur impossible. Fermez puis rouvrez-le.\n");

    // The lock was let go before the attempt.
    result = launcher({"--state", state().string(), "--download-status"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
}

}  // namespace
}  // namespace pel::test
