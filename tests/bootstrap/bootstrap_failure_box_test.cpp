// A bootstrap built without its payload: the state directory is prepared before the
// missing index ends the run, and the failure reaches the player on standard error
// and, with a display, in a zenity error box (a stand-in script records its call).
#include <gtest/gtest.h>

#include "tests/bootstrap/bootstrap_fixture.h"

namespace fs = std::filesystem;

namespace pel::test {
namespace {

struct Display {
    const char* name;
    std::map<std::string, std::string> environment;
    bool boxShown;
};

// Failure messages name the case rather than dumping its bytes.
void PrintTo(const Display& value, std::ostream* out) { *out << value.name; }

class BootstrapFailureBox : public BootstrapTest, public ::testing::WithParamInterface<Display> {
protected:
    fs::path zenityRecord() const { return temp_ / "zenity-call"; }

    // A zenity on PATH that records its arguments, NUL after each, and exits.
    void installZenityStandIn() {
        const fs::path folder = temp_ / "bin";
        writeFile(folder / "zenity",
                  "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + zenityRecord().string() + "'\n");
        fs::permissions(folder / "zenity", fs::perms::owner_all);
        extraEnvironment_ = GetParam().environment;
        extraEnvironment_["PATH"] = folder.string() + ":" + environment().at("PATH");
    }
};

TEST_P(BootstrapFailureBox, AMissingPayloadIsReportedAfterTheStateDirectoryIsPrepared) {
    installZenityStandIn();

    const Finished finished = run(bootstrapWithoutPayload(), {"--check"});

    EXPECT_EQ(finished.exitCode, 1);
    EXPECT_EQ(finished.err, "Ressource intégrée absente.\n");
    EXPECT_EQ(finished.out, "");
    EXPECT_TRUE(fs::is_directory(defaultState() / "objects"));
    EXPECT_TRUE(fs::is_directory(defaultState() / "releases"));
    if (GetParam().boxShown) {
        ASSERT_TRUE(fs::exists(zenityRecord()));
        const std::string expected = std::string("--error") + '\0' + "--no-markup" + '\0' +
                                     "--title=Pellmora — Lanceur" + '\0' +
                                     "--text=Ressource intégrée absente." + '\0';
        EXPECT_EQ(readFile(zenityRecord()), expected);
    } else {
        EXPECT_FALSE(fs::exists(zenityRecord()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Displays, BootstrapFailureBox,
    ::testing::Values(Display{"X11", {{"DISPLAY", ":77"}}, true},
                      Display{"Wayland", {{"WAYLAND_DISPLAY", "wayland-77"}}, true},
                      Display{"NoDisplay", {{"DISPLAY", ""}}, false}),
    [](const ::testing::TestParamInfo<Display>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pel::test
