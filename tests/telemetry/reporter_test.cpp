/*
 * Tests the files the Reporter keeps under state/telemetry: the folders, profile and installation
 * id it writes when built, the session and event files that launch and queue produce, the paths
 * reportPath returns, and what switching sharing off deletes or keeps. Each test gets a fresh
 * temporary directory from the fixture and builds its reporter itself, so the effects of
 * construction can be checked. The tests read the files directly, and ReporterProbe exposes the
 * private profile hash so file names can be predicted.
 */
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "telemetry/json_file.h"
#include "tests/support/temp_dir.h"
#include "tests/telemetry/telemetry_fixture.h"

namespace pel::telemetry {
namespace {

using test::fileNames;
using test::readFile;
using test::writeFile;

// True only for exactly 64 lowercase hex characters, the shape of a SHA-256 hex digest; uppercase
// letters or any other length fail.
bool isHex64(const std::string& text) {
    return std::regex_match(text, std::regex("[0-9a-f]{64}"));
}

class ReporterFiles : public ::testing::Test {
protected:
    std::filesystem::path telemetry() const { return state / "telemetry"; }
    std::filesystem::path installationFile() const { return telemetry() / "installation.json"; }
    // Throws if the file is missing, is not JSON or has no string id, so any check that calls this
    // also checks the file's shape.
    std::string storedId() const { return read(installationFile()).at("id").get<std::string>(); }

    test::TempDir dir;
    std::filesystem::path state = dir / "state";
    // Declared after state because members are initialised in declaration order, and the client is
    // built from state.
    pel::updates::Client client{state, "http://127.0.0.1:9", true};
};

// Consent only gates what launch does: folders, profile file and installation id are written even
// when the reporter is built with consent off.
TEST_F(ReporterFiles, ConstructionWritesFoldersProfileAndInstallationEvenWithoutConsent) {
    Reporter reporter(client, false);
    for (const char* folder : {"queue", "sessions", "profiles"})
        EXPECT_TRUE(std::filesystem::is_directory(telemetry() / folder)) << folder;

    const std::string& hash = ReporterProbe::profileHash(reporter);
    // The hash covers the profile dumped compactly with ASCII escaping, so the same profile
    // content always maps to the same file name.
    EXPECT_EQ(hash, pel::updates::sha256Text(machineProfile().dump(-1, ' ', true)));
    EXPECT_EQ(fileNames(telemetry() / "profiles"), std::vector<std::string>{hash + ".json"});
    EXPECT_EQ(read(telemetry() / "profiles" / (hash + ".json")), machineProfile());
    EXPECT_TRUE(isHex64(storedId()));

    // With consent off, launch returns an empty session id and writes nothing to the queue, to
    // sessions or to status.json.
    EXPECT_EQ(reporter.launch(std::string(40, 'a')), "");
    EXPECT_TRUE(fileNames(telemetry() / "queue").empty());
    EXPECT_TRUE(fileNames(telemetry() / "sessions").empty());
    EXPECT_FALSE(std::filesystem::exists(telemetry() / "status.json"));
}

// An id that is a string of exactly 64 bytes is kept whatever its characters, and other fields in
// the file survive. A wrong length, a non-string, a missing id, text that is not JSON or a
// non-object makes the reporter rewrite the file with a fresh hex id.
TEST_F(ReporterFiles, KeepsAnInstallationIdOfSixtyFourBytesAndReplacesAnyOther) {
    const std::string hex(64, 'c');
    const std::string odd = std::string(63, 'Z') + "!";
    const struct {
        const char* name;
        std::string content;
        bool kept;
    } cases[] = {
        {"hexadecimal id", R"({"id":")" + hex + R"("})", true},
        {"any 64 bytes", R"({"id":")" + odd + R"(","other":1})", true},
        {"63 characters", R"({"id":")" + hex.substr(1) + R"("})", false},
        {"65 characters", R"({"id":")" + hex + R"(c"})", false},
        {"a number", R"({"id":12})", false},
        {"no id", R"({"identifier":")" + hex + R"("})", false},
        {"not JSON", "{\"id\":", false},
        {"not an object", "[\"" + hex + "\"]", false},
    };
    // Each case overwrites the file and builds a new reporter on the same state directory, so the
    // file content is the only thing that differs between cases.
    for (const auto& c : cases) {
        writeFile(installationFile(), c.content);
        Reporter reporter(client, true);
        if (c.kept) {
            // Kept means byte for byte: the file is not rewritten even in a normalised form.
            EXPECT_EQ(readFile(installationFile()), c.content) << c.name;
        } else {
            EXPECT_NE(readFile(installationFile()), c.content) << c.name;
            EXPECT_TRUE(isHex64(storedId())) << c.name;
        }
    }
}

TEST_F(ReporterFiles, AFirstConstructionCreatesTheIdAndLaterOnesKeepIt) {
    std::string first;
    {
        Reporter reporter(client, true);
        first = readFile(installationFile());
    }
    // The write time lets the next check prove that the second reporter did not rewrite the file,
    // which identical content alone could not show.
    const auto written = std::filesystem::last_write_time(installationFile());
    Reporter again(client, true);
    EXPECT_EQ(readFile(installationFile()), first);
    EXPECT_EQ(std::filesystem::last_write_time(installationFile()), written);

    // Removing the file forces a new id, and the inequality holds only because new ids are random.
    std::filesystem::remove(installationFile());
    Reporter fresh(client, true);
    EXPECT_NE(readFile(installationFile()), first);  // random, never repeated
}

// Each launch returns a new 64-hex session id, writes sessions/<id>.profile.json holding the
// current profile hash, and queues one launch event.
TEST_F(ReporterFiles, LaunchOpensASessionAndQueuesItsEvent) {
    Reporter reporter(client, true);
    const std::string& hash = ReporterProbe::profileHash(reporter);
    const std::string commit(40, 'e');
    const std::string first = reporter.launch(commit);
    const std::string second = reporter.launch(commit);
    ASSERT_TRUE(isHex64(first));
    ASSERT_TRUE(isHex64(second));
    EXPECT_NE(first, second);

    // fileNames returns sorted names, so the expected list is built with min before max.
    EXPECT_EQ(fileNames(telemetry() / "sessions"),
              (std::vector<std::string>{std::min(first, second) + ".profile.json",
                                        std::max(first, second) + ".profile.json"}));
    EXPECT_EQ(read(telemetry() / "sessions" / (first + ".profile.json")),
              (nlohmann::json{{"hash", hash}}));

    const auto queued = fileNames(telemetry() / "queue");
    ASSERT_EQ(queued.size(), 2u);
    for (const auto& name : queued) {
        const nlohmann::json event = read(telemetry() / "queue" / name);
        nlohmann::json unstamped = event;
        unstamped.erase("id");
        // The event id is the hash of the event's own compact ASCII dump without the id field, so
        // identical event content always yields the same id.
        EXPECT_EQ(event.at("id"), pel::updates::sha256Text(unstamped.dump(-1, ' ', true)));
        // The queue file is named after the id, so a duplicate event overwrites its file instead
        // of adding one.
        EXPECT_EQ(name, event.at("id").get<std::string>() + ".json");
        EXPECT_EQ(event.at("kind"), "launch");
        EXPECT_EQ(event.at("commit"), commit);
        EXPECT_EQ(event.at("profileHash"), hash);
        EXPECT_EQ(event.at("installation"), storedId());
        EXPECT_EQ(event.at("schema"), 1);
        EXPECT_TRUE(event.at("session") == first || event.at("session") == second);
        // Exactly seven fields: id, kind, commit, profileHash, installation, schema and session.
        EXPECT_EQ(event.size(), 7u);
    }
    // Written as a state file: two-space indentation and one final line feed.
    const std::string text = readFile(telemetry() / "queue" / queued[0]);
    EXPECT_EQ(text, read(telemetry() / "queue" / queued[0]).dump(2) + "\n");
}

// queue replaces installation with the stored id and schema with 1, but keeps profileHash and any
// other field. Queueing the same event twice leaves one file because the name comes from the
// content.
TEST_F(ReporterFiles, QueueStampsTheEventAndNamesItByItsContent) {
    Reporter reporter(client, true);
    const nlohmann::json event{{"kind", "launch"},
                               {"session", "s"},
                               {"profileHash", "kept"},
                               {"installation", "replaced"},
                               {"schema", 7},
                               {"note", "\xc3\xa9t\xc3\xa9"}};
    reporter.queue(event);
    reporter.queue(event);
    const auto queued = fileNames(telemetry() / "queue");
    ASSERT_EQ(queued.size(), 1u);

    nlohmann::json expected = event;
    expected["installation"] = storedId();
    expected["schema"] = 1;
    const std::string ascii = expected.dump(-1, ' ', true);
    EXPECT_NE(ascii.find("\\u00e9t\\u00e9"), std::string::npos);
    expected["id"] = pel::updates::sha256Text(ascii);
    EXPECT_EQ(queued[0], expected["id"].get<std::string>() + ".json");
    EXPECT_EQ(read(telemetry() / "queue" / queued[0]), expected);
}

// reportPath ignores consent: an empty session id gives an empty path, and any other gives
// sessions/<id>.json.
TEST_F(ReporterFiles, ReportPathNamesTheSessionFileWhateverTheConsent) {
    Reporter reporter(client, false);
    EXPECT_EQ(reporter.reportPath(""), std::filesystem::path());
    EXPECT_EQ(reporter.reportPath("abc"), telemetry() / "sessions" / "abc.json");
}

TEST_F(ReporterFiles, SharingOffForgetsQueueAndSessionsButKeepsTheRest) {
    Reporter reporter(client, true);
    const std::string session = reporter.launch(std::string(40, '1'));
    ASSERT_FALSE(session.empty());
    writeFile(reporter.reportPath(session), R"({"schema":1,"samples":[]})");
    writeFile(telemetry() / "sessions" / "leftover.json.tmp", "{");
    std::filesystem::create_directories(telemetry() / "queue" / "empty-folder");
    writeFile(telemetry() / "status.json", "{}");

    // Turning sharing on when it is already on deletes nothing: sessions hold the profile, the
    // report and the .tmp leftover, and the queue holds the launch event and the empty folder.
    reporter.sharing(true);
    EXPECT_EQ(fileNames(telemetry() / "sessions").size(), 3u);
    EXPECT_EQ(fileNames(telemetry() / "queue").size(), 2u);

    // Turning sharing off empties queue and sessions, including temporary files and empty
    // subfolders, but leaves the installation file, status.json and profiles in place.
    reporter.sharing(false);
    EXPECT_TRUE(fileNames(telemetry() / "queue").empty());
    EXPECT_TRUE(fileNames(telemetry() / "sessions").empty());
    EXPECT_TRUE(std::filesystem::exists(installationFile()));
    EXPECT_TRUE(std::filesystem::exists(telemetry() / "status.json"));
    EXPECT_EQ(fileNames(telemetry() / "profiles").size(), 1u);

    // After sharing is off, launch and queue write nothing.
    EXPECT_EQ(reporter.launch(std::string(40, '1')), "");
    reporter.queue(nlohmann::json{{"kind", "launch"}});
    EXPECT_TRUE(fileNames(telemetry() / "queue").empty());
}

// A non-empty subfolder makes the removal throw filesystem_error, yet consent is already off when
// it throws, as the empty launch result shows.
TEST_F(ReporterFiles, SharingOffStopsAtAFolderThatIsNotEmpty) {
    Reporter reporter(client, true);
    writeFile(telemetry() / "queue" / "full" / "inside.json", "{}");
    EXPECT_THROW(reporter.sharing(false), std::filesystem::filesystem_error);
    EXPECT_EQ(reporter.launch(std::string(40, '1')), "");  // consent stays off
}

// A stored profile with another hash is left alone, and the current profile gets its own file
// beside it.
TEST_F(ReporterFiles, AChangedProfileGetsItsOwnFileAndTheOldOneStays) {
    const std::string old(64, '0');
    writeFile(telemetry() / "profiles" / (old + ".json"), R"({"os":"older"})");
    Reporter reporter(client, true);
    EXPECT_EQ(fileNames(telemetry() / "profiles"),
              (std::vector<std::string>{old + ".json",
                                        ReporterProbe::profileHash(reporter) + ".json"}));
}

}  // namespace
}  // namespace pel::telemetry
