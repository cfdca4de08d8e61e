// One launcher per state directory: a second one is refused while the first runs,
// with a message box only when it was started without arguments.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/launcher/cli_child.h"
#include "tests/support/update_server.h"

namespace pel::test {
namespace {

namespace fs = std::filesystem;
using Arguments = std::vector<std::string>;

const std::string busyText = "Un autre lanceur est déjà ouvert.\n";

std::string xdotool(const Arguments& arguments) {
    Arguments full = {"xdotool"};
    full.insert(full.end(), arguments.begin(), arguments.end());
    return runChild("/usr/bin/env", full, {}, {}, std::chrono::seconds(5)).out;
}

// The identifier of a window with this exact title, or "". (xdotool's own name search
// does not read the title that SDL's message box sets.)
std::string windowNamed(const std::string& title) {
    const std::string windows = xdotool({"search", "--class", ".*"});
    std::size_t from = 0;
    for (std::size_t end; (end = windows.find('\n', from)) != std::string::npos; from = end + 1) {
        const std::string window = windows.substr(from, end - from);
        if (xdotool({"getwindowname", window}) == title + "\n") return window;
    }
    return "";
}

class CliLock : public CliTest {
protected:
    // A launcher that holds `stateDirectory` for as long as the test needs: its check
    // waits on a server that does not answer.
    std::unique_ptr<Child> holdState(const fs::path& stateDirectory) {
        server.setFault("/current/windows-x64.json", {{"stall", 60}});
        auto holder = std::make_unique<Child>(
            launcherExecutable(),
            Arguments{"--state", stateDirectory.string(), "--url", server.url(),
                      "--allow-local-http", "--check"},
            privateHome(home()), temp.path());
        const bool waiting = waitFor(
            [&] { return !server.requests("/current/windows-x64.json").empty(); },
            std::chrono::seconds(20));
        if (!waiting) ADD_FAILURE() << "the first launcher never asked the server";
        return holder;
    }

    UpdateServer server;
};

TEST_F(CliLock, ASecondLauncherOnTheSameStateIsRefusedUntilTheFirstEnds) {
    auto holder = holdState(state());
    const std::string folder = state().string();
    struct Case {
        Arguments arguments;
        int exitCode;
        std::string err;
    };
    const Case cases[] = {
        {{"--state", folder, "--download-status"}, 1, busyText},
        {{"--state", folder, "--telemetry-flush"}, 1, busyText},
        {{"--state", folder, "--machine-info"}, 1, busyText},
        {{"--state", folder, "--frames", "1", "--offline"}, 1, busyText},
        // Answered before the lock, and another state directory is free.
        {{"--state", folder, "--launcher-version"}, 0, ""},
        {{"--state", (temp / "other").string(), "--download-status"}, 0, ""},
    };
    for (const auto& [arguments, exitCode, err] : cases) {
        SCOPED_TRACE(arguments.back());
        // With a display present, a message box would keep the refused run open: it
        // must end by itself.
        const auto result = launcher(arguments);
        EXPECT_EQ(result.exitCode, exitCode);
        EXPECT_EQ(result.err, err);
        if (exitCode != 0) {
            EXPECT_EQ(result.out, "");
        }
    }
    EXPECT_FALSE(holder->ended());

    holder->kill();
    const auto result = launcher({"--state", folder, "--download-status"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "{}\n");
}

TEST_F(CliLock, WithoutArgumentsTheRefusalIsAlsoShownInAMessageBox) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (the suite runs under Xvfb)";
    if (runChild("/usr/bin/env", {"xdotool", "version"}, {}, {}).exitCode != 0)
        GTEST_SKIP() << "needs xdotool";
    // Without "--state" the launcher takes its per-user folder.
    auto holder = holdState(home() / ".local" / "share" / "Brightmoor" / "Pellmora");

    Child refused(launcherExecutable(), {}, privateHome(home()), temp.path());
    std::string window;
    const bool shown = waitFor(
        [&] {
            window = windowNamed("Pellmora — Lanceur");
            return !window.empty() || refused.ended();
        },
        std::chrono::seconds(20));
    ASSERT_TRUE(shown);
    ASSERT_FALSE(window.empty()) << "the refused launcher ended without a message box";
    xdotool({"key", "--window", window, "Return"});
    const auto result = refused.finish(std::chrono::seconds(20));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, busyText);
    EXPECT_EQ(result.out, "");
}

}  // namespace
}  // namespace pel::test
