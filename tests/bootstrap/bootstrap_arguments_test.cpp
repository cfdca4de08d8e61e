// What the bootstrap hands over to the launcher and when it waits for it, with a
// stand-in launcher installed where the arguments say the state directory is.
#include <gtest/gtest.h>

#include "platform/process.h"
#include "tests/bootstrap/bootstrap_fixture.h"

namespace fs = std::filesystem;

namespace pel::test {
namespace {

using Arguments = std::vector<std::string>;

struct HandOver {
    const char* name;
    Arguments arguments;
    // Where the stand-in is installed: relative to the bootstrap's working
    // directory, or the default state directory when empty.
    const char* state;
    bool waits;
};

// Failure messages name the case rather than dumping its bytes.
void PrintTo(const HandOver& value, std::ostream* out) { *out << value.name; }

class BootstrapHandOver : public BootstrapTest, public ::testing::WithParamInterface<HandOver> {};

TEST_P(BootstrapHandOver, HandsEveryArgumentOverUnchangedInTheReleaseDirectory) {
    const HandOver& handOver = GetParam();
    const fs::path state = *handOver.state ? work() / handOver.state : defaultState();
    const fs::path release = installStandIn(state);
    // The stand-in's exit code shows whether the bootstrap waited for it; a launcher
    // that is not waited for sleeps, so that the bootstrap's earlier return shows.
    Arguments arguments = {"--exit-code", "7"};
    if (!handOver.waits) arguments.insert(arguments.end(), {"--sleep-ms", "1500"});
    arguments.insert(arguments.end(), handOver.arguments.begin(), handOver.arguments.end());

    const Finished finished = bootstrap(arguments);

    EXPECT_EQ(finished.exitCode, handOver.waits ? 7 : 0) << finished.err;
    const StandInStart start = standInStart(release);
    EXPECT_EQ(start.arguments, arguments);
    EXPECT_EQ(fs::canonical(start.workingDirectory), fs::canonical(release));
    EXPECT_EQ(fs::exists(release / "finished"), handOver.waits);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BootstrapHandOver,
    ::testing::Values(
        HandOver{"NoOtherArgument", {}, "", false},
        HandOver{"StateValueIsNeverReadAsAnOption", {"--state", "--check"}, "--check", false},
        HandOver{"FinalStateKeepsTheDefault", {"--check", "--state"}, "", true},
        HandOver{"EmptyStateKeepsTheDefault", {"--state", "", "--install"}, "", true},
        HandOver{"RelativeStateFromTheWorkingDirectory", {"--state", "relative/state", "--frames"},
                 "relative/state", true},
        HandOver{"LaterStateWins", {"--state", "first", "--state", "second", "--check-launcher"},
                 "second", true},
        HandOver{"LauncherVersionWaits", {"--launcher-version"}, "", true},
        HandOver{"SpacesQuotesAndBackslashes",
                 {"--update-launcher", "a b", "say \"hi\"", "C:\\games\\", "\\\\server\\share",
                  "a\\\\\"b", "", "tab\there", "\xC3\xA9 \xC3\xBC"},
                 "", true},
        HandOver{"OtherOptionsDoNotWait", {"--help", "--machine-info", "--checks", "--CHECK"}, "",
                 false}),
    [](const ::testing::TestParamInfo<HandOver>& info) { return std::string(info.param.name); });

TEST_F(BootstrapTest, ALauncherThatOutlivesTheWaitGivesStillActive) {
    const fs::path release = installStandIn(defaultState());

    const Finished finished = run(shortWaitBootstrap(), {"--check", "--sleep-ms", "3000"});

    // The system keeps the low eight bits of the 259 that the bootstrap returns.
    EXPECT_EQ(finished.exitCode, pel::platform::stillActive & 0xFF) << finished.err;
    EXPECT_EQ(standInStart(release).arguments, (Arguments{"--check", "--sleep-ms", "3000"}));
    EXPECT_FALSE(fs::exists(release / "finished"));
}

}  // namespace
}  // namespace pel::test
