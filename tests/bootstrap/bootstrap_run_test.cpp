// The built bootstrap with the real launcher release that it carries: installing,
// leaving an intact release alone, repairing, and the failures that end a run.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "tests/bootstrap/bootstrap_fixture.h"
#include "tests/support/bytes.h"
#include "updates/updater.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace pel::test {
namespace {

// The exact standard output the carried launcher prints for "--launcher-version", newline
// included.
const std::string versionLine =
    "{\"platform\":\"windows-x64\",\"updateProtocol\":1,\"version\":\"0.3.0\"}\n";

json readJson(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    // json::parse throws on text that is not JSON, which the test on a broken state file uses to
    // get the expected message.
    return json::parse(in);
}

class BootstrapRun : public BootstrapTest {
protected:
    const json& carried() const { return carried_; }
    // The folder where the carried release lands, named after its revision in the default state.
    fs::path installedRelease() const {
        return defaultState() / "launcher" / "releases" / carried().at("revision").get<std::string>();
    }
    fs::path object(const json& entry) const {
        // Objects are stored flat, each under its sha256 as file name.
        return defaultState() / "objects" / entry.at("sha256").get<std::string>();
    }
    // Every file of the carried release is in place, byte for byte, and is active.
    void expectCarriedReleaseActive() const {
        // The whole state file must equal the carried manifest, every field included.
        EXPECT_EQ(readJson(defaultState() / "launcher" / "current.json"), carried());
        for (const json& entry : carried().at("files")) {
            const std::string path = entry.at("path").get<std::string>();
            EXPECT_TRUE(sameBytes(readFile(installedRelease() / path), readFile(launcherRelease() / path)))
                << path;
        }
    }

    const json carried_ = launcherReleaseManifest();
};

// Starts from an empty home: the run must create the state, install the release, then run its
// launcher, whose output proves the hand-over happened.
TEST_F(BootstrapRun, FirstRunInstallsTheCarriedReleaseAndHandsOverToIt) {
    const Finished run = bootstrap({"--launcher-version"});

    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, versionLine);
    expectCarriedReleaseActive();
    // Each object must hold exactly the bytes its name promises.
    for (const json& entry : carried().at("files"))
        EXPECT_EQ(pel::updates::sha256(object(entry)), entry.at("sha256")) << entry.at("path");
}

TEST_F(BootstrapRun, ARunThatFindsTheReleaseIntactWritesNothing) {
    ASSERT_EQ(bootstrap({"--launcher-version"}).exitCode, 0);
    // The snapshot holds modification times and inodes, so rewriting a file with identical bytes
    // would also fail the comparison.
    const Snapshot before = snapshot(defaultState());

    const Finished again = bootstrap({"--launcher-version"});

    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(again.out, versionLine);
    EXPECT_EQ(snapshot(defaultState()), before);
}

TEST_F(BootstrapRun, AnIntactReleaseOfAnotherRevisionIsStartedUnchanged) {
    const fs::path release = installStandIn(defaultState());
    // The stand-in writes its own records into its release directory.
    const auto stateWithoutStandInRecords = [&] {
        Snapshot entries = snapshot(defaultState());
        const std::string folder = fs::relative(release, defaultState()).string();
        for (const char* record : {"", "/started", "/finished"}) entries.erase(folder + record);
        return entries;
    };
    const Snapshot before = stateWithoutStandInRecords();

    const Finished run = bootstrap({"--check"});

    EXPECT_EQ(run.exitCode, 0) << run.err;
    // standInStart waits for the record, since the bootstrap does not wait for the launcher it
    // starts; the argument must be passed through unchanged.
    EXPECT_EQ(standInStart(release).arguments, std::vector<std::string>{"--check"});
    EXPECT_EQ(stateWithoutStandInRecords(), before) << "the bootstrap wrote into the state directory";
}

struct Damage {
    const char* name;
    // Applied to the installed release folder and the objects folder after a first, clean install.
    std::function<void(const fs::path& release, const fs::path& objects)> apply;
};

// Failure messages name the case rather than dumping its bytes.
void PrintTo(const Damage& value, std::ostream* out) { *out << value.name; }

// Each Damage value becomes one instance of the test below.
class BootstrapRepair : public BootstrapRun, public ::testing::WithParamInterface<Damage> {};

TEST_P(BootstrapRepair, ReinstallsTheCarriedRelease) {
    ASSERT_EQ(bootstrap({"--launcher-version"}).exitCode, 0);
    // The damage is done only after a first run has left a complete install.
    GetParam().apply(installedRelease(), defaultState() / "objects");

    const Finished run = bootstrap({"--launcher-version"});

    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, versionLine);
    expectCarriedReleaseActive();
}

void flipFirstByte(const fs::path& file) {
    std::string bytes = readFile(file);
    // XOR with 0x20 flips one bit, e.g. 'A' (0x41) becomes 'a' (0x61), so the size stays the same
    // and only the contents differ; the file must not be empty.
    bytes[0] = static_cast<char>(bytes[0] ^ 0x20);
    writeFile(file, bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Damages, BootstrapRepair,
    ::testing::Values(
        Damage{"OneByteChanged",
               [](const fs::path& release, const fs::path&) { flipFirstByte(release / "sans.ttf"); }},
        // The seeding must overwrite a damaged object, or the install would refuse it.
        Damage{"OneByteChangedInTheFileAndItsObject",
               [](const fs::path& release, const fs::path& objects) {
                   flipFirstByte(release / "serif.ttf");
                   // The object is found by the hash of the intact file, not of the damaged copy.
                   flipFirstByte(objects / pel::updates::sha256(launcherRelease() / "serif.ttf"));
               }},
        Damage{"FileTruncated",
               [](const fs::path& release, const fs::path&) {
                   // Cutting the file to 10 bytes makes its size disagree with the manifest.
                   fs::resize_file(release / "launcher.png", 10);
               }},
        Damage{"LicenceMissing",
               [](const fs::path& release, const fs::path&) {
                   // A file in a subfolder that the manifest lists is gone.
                   fs::remove(release / "licenses" / "SDL2.txt");
               }},
        // "launcher/current.json" stays while its release is gone.
        Damage{"ReleaseDirectoryDeleted",
               [](const fs::path& release, const fs::path&) { fs::remove_all(release); }}),
    [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

TEST_F(BootstrapRun, ALauncherStateFileThatIsNotJsonEndsTheRunBeforeAnyObjectIsWritten) {
    const fs::path current = defaultState() / "launcher" / "current.json";
    writeFile(current, "not json");
    // The message the parse of this same file produces here, which the bootstrap must print as its
    // whole standard error.
    const std::string parseError = failureOf([&] { readJson(current); });

    const Finished run = bootstrap({"--launcher-version"});

    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, parseError + "\n");
    EXPECT_EQ(run.out, "");
    // fs::is_empty throws when the folder is absent, so this also requires the objects folder to
    // exist, just with nothing in it.
    EXPECT_TRUE(fs::is_empty(defaultState() / "objects"));
}

TEST_F(BootstrapRun, ASymbolicLinkAtAnObjectPathIsRefusedAndEarlierObjectsStay) {
    const json files = carried().at("files");
    // At least three files are needed so that two objects precede the link.
    ASSERT_GE(files.size(), 3u);
    const fs::path bait = temp_ / "elsewhere";
    writeFile(bait, "untouched");
    fs::create_directories(defaultState() / "objects");
    // The link sits at the third file's object path and points outside the state, at a file whose
    // contents show whether anything wrote through it.
    fs::create_symlink(bait, object(files[2]));

    const Finished run = bootstrap({"--launcher-version"});

    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "Lien symbolique refusé.\n");
    EXPECT_EQ(readFile(bait), "untouched");
    // The objects for the first two files, written before the refusal, are not removed.
    EXPECT_TRUE(fs::is_regular_file(object(files[0])));
    EXPECT_TRUE(fs::is_regular_file(object(files[1])));
    EXPECT_FALSE(fs::exists(defaultState() / "launcher" / "current.json"));
}

TEST_F(BootstrapRun, AnInstalledFileReplacedByALinkLeavesNoActiveRelease) {
    ASSERT_EQ(bootstrap({"--launcher-version"}).exitCode, 0);
    const fs::path font = installedRelease() / "sans.ttf";
    fs::remove(font);
    // The link points at a file with the same bytes, so only the link itself makes the install
    // wrong.
    fs::create_symlink(launcherRelease() / "sans.ttf", font);

    const Finished run = bootstrap({"--launcher-version"});

    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "Lien symbolique refusé.\n");
    EXPECT_EQ(run.out, "");
    // Deleted before the install failed, so that a later run installs afresh.
    EXPECT_FALSE(fs::exists(defaultState() / "launcher" / "current.json"));
}

TEST_F(BootstrapRun, NoUserFolderEndsTheRunBeforeAnythingIsCreated) {
    // Both variables are set to empty rather than removed, overriding the defaults from
    // environment().
    extraEnvironment_ = {{"HOME", ""}, {"XDG_DATA_HOME", ""}};

    const Finished run = bootstrap({"--launcher-version"});

    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "Dossier utilisateur indisponible.\n");
    // Nothing may be created in the working folder either, so no relative path is used in place of
    // the missing home.
    EXPECT_TRUE(fs::is_empty(work()));
}

}  // namespace
}  // namespace pel::test
