/*
 * Tests Reporter::flush against one local update server shared by the whole suite. It covers the
 * profile announcement and the details exchange, sending queued events with their stored profiles
 * announced first, failures and what status.json records, the limit on queue entries looked at per
 * flush, turning session reports into performance events, and stopping when sharing goes off or
 * the reporter is destroyed. SetUp clears the server's scripted replies and recorded requests
 * before each test. Tests that loop over cases call SetUp again and use a fresh state directory
 * for each case, so cases share neither requests nor files.
 */
#include <memory>

#include <gtest/gtest.h>

#include "telemetry/json_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/update_server.h"
#include "tests/telemetry/telemetry_fixture.h"

namespace pel::telemetry {
namespace {

using test::fileNames;
using test::readFile;
using test::writeFile;

const std::string profileRoute = "/telemetry/profile";
const std::string eventRoute = "/telemetry/event";

// A fixed 64-hex id, so it passes the report scan's check on the length of the file stem.
std::string sessionId(int n) { return pel::updates::sha256Text("session " + std::to_string(n)); }

class Upload : public ::testing::Test {
protected:
    // The server is built once per suite; the fixture's client reads its URL when each test object
    // is built, which happens after this.
    static void SetUpTestSuite() { server = std::make_unique<test::UpdateServer>(); }
    static void TearDownTestSuite() { server.reset(); }
    void SetUp() override {
        server->reset();
        server->clearRequests();
    }

    std::filesystem::path telemetry() const { return state / "telemetry"; }
    // Throws if status.json is missing or is not JSON.
    nlohmann::json status() const { return read(telemetry() / "status.json"); }

    // Parses each recorded body on the route in the order received, and throws if any body is not
    // JSON.
    static std::vector<nlohmann::json> bodies(const std::string& route) {
        std::vector<nlohmann::json> result;
        for (const auto& request : server->requests(route))
            result.push_back(nlohmann::json::parse(request.body));
        return result;
    }
    static std::vector<nlohmann::json> performanceEvents() {
        std::vector<nlohmann::json> result;
        for (auto& event : bodies(eventRoute))
            if (event.at("kind") == "performance") result.push_back(event);
        return result;
    }
    static nlohmann::json announce(const std::string& hash) { return {{"hash", hash}}; }

    // Each event gets a distinct session, so each has distinct content and therefore its own queue
    // file.
    void queueLaunches(Reporter& reporter, int count) {
        for (int i = 0; i < count; ++i)
            reporter.queue({{"kind", "launch"}, {"session", sessionId(i)}, {"commit", "c"}});
    }

    static inline std::unique_ptr<test::UpdateServer> server;
    test::TempDir dir;
    std::filesystem::path state = dir / "state";
    pel::updates::Client client{state, server->url(), true};
};

// With consent off, flush makes no request and writes no status.json.
TEST_F(Upload, WithoutConsentAFlushSendsAndWritesNothing) {
    Reporter reporter(client, false);
    reporter.flush();
    EXPECT_TRUE(server->requests().empty());
    EXPECT_FALSE(std::filesystem::exists(telemetry() / "status.json"));
}

// status.json is written with sorted keys, two-space indentation and a final line feed.
TEST_F(Upload, AnEmptyQueueOnlyAnnouncesTheProfile) {
    Reporter reporter(client, true);
    reporter.flush();
    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].route, profileRoute);
    EXPECT_EQ(nlohmann::json::parse(requests[0].body),
              announce(ReporterProbe::profileHash(reporter)));
    EXPECT_EQ(readFile(telemetry() / "status.json"),
              "{\n  \"error\": \"\",\n  \"sent\": true\n}\n");
}

// When the announce reply sets needDetails, a second profile request carries the hash and the full
// profile; the reply to that request only needs to be JSON.
TEST_F(Upload, DetailsAskedForTheOwnProfileCarryIt) {
    server->scriptReply(profileRoute, {{"needDetails", true}});
    server->scriptReply(profileRoute, {1, 2});  // any JSON answer to the details will do
    Reporter reporter(client, true);
    reporter.flush();
    const std::string& hash = ReporterProbe::profileHash(reporter);
    const auto sent = bodies(profileRoute);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1], (nlohmann::json{{"hash", hash}, {"profile", machineProfile()}}));
    EXPECT_EQ(status().at("sent"), true);
}

// For events that name a stored profile, flush announces that hash once and, if details are asked
// for, sends the stored file right before the first such event. The own profile goes first: own
// announce (0), own details (1), older announce (2), older details (3), so the first older event
// sits at index 4 or later.
TEST_F(Upload, AStoredProfileIsAnnouncedOnceJustBeforeItsFirstEvent) {
    const std::string older(64, '7');
    const nlohmann::json olderProfile{{"os", "Windows 10.0 (19045)"}, {"schema", 1}};
    server->setDefaultReply(profileRoute, {{"needDetails", true}});
    Reporter reporter(client, true);
    // Written after construction, when the profiles folder already exists.
    pel::updates::atomicJson(telemetry() / "profiles" / (older + ".json"), olderProfile);
    for (int i = 0; i < 3; ++i)
        reporter.queue({{"kind", "launch"}, {"session", sessionId(i)}, {"profileHash", older}});
    queueLaunches(reporter, 2);
    reporter.flush();

    const auto requests = server->requests();
    std::vector<nlohmann::json> sent;
    for (const auto& request : requests) sent.push_back(nlohmann::json::parse(request.body));
    std::size_t firstOlderEvent = sent.size();
    int olderAnnounces = 0;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        if (requests[i].route == eventRoute && sent[i].at("profileHash") == older &&
            firstOlderEvent == sent.size())
            firstOlderEvent = i;
        if (sent[i] == announce(older)) ++olderAnnounces;
    }
    ASSERT_GE(firstOlderEvent, 4u);
    EXPECT_EQ(olderAnnounces, 1);
    EXPECT_EQ(sent[firstOlderEvent - 2], announce(older));
    EXPECT_EQ(sent[firstOlderEvent - 1],
              (nlohmann::json{{"hash", older}, {"profile", olderProfile}}));
    // All five events are sent and their queue files removed.
    EXPECT_EQ(bodies(eventRoute).size(), 5u);
    EXPECT_TRUE(fileNames(telemetry() / "queue").empty());
}

// When the stored profile file is missing, flush throws parse_error before any event is sent; the
// event stays queued and status records sent false.
TEST_F(Upload, AMissingStoredProfileEndsTheFlush) {
    server->setDefaultReply(profileRoute, {{"needDetails", true}});
    Reporter reporter(client, true);
    reporter.queue({{"kind", "launch"}, {"session", "s"}, {"profileHash", std::string(64, '9')}});
    EXPECT_THROW(reporter.flush(), nlohmann::json::parse_error);
    EXPECT_TRUE(server->requests(eventRoute).empty());
    EXPECT_EQ(fileNames(telemetry() / "queue").size(), 1u);
    EXPECT_EQ(status().at("sent"), false);
}

// A reply that is not an object with a boolean needDetails throws a JSON type_error; a non-success
// HTTP status throws runtime_error with the message shown. Either way no event is sent, and status
// records sent false along with the exception's text.
TEST_F(Upload, AnAnnounceReplyOfTheWrongShapeFailsTheFlush) {
    const struct {
        const char* name;
        std::string body;
        int status;
        std::string error;  // empty: the JSON library's type error
    } cases[] = {
        {"an array", "[true]", 200, ""},
        {"a number", "5", 200, ""},
        {"a string flag", R"({"needDetails":"yes"})", 200, ""},
        {"a refusal", "{}", 503, "Statistiques refusées (HTTP 503)."},
    };
    for (const auto& c : cases) {
        // Rerunning SetUp and building a new client and reporter gives each case a clean server
        // and a clean state directory.
        SetUp();
        test::TempDir caseDir;
        pel::updates::Client caseClient(caseDir / "state", server->url(), true);
        Reporter reporter(caseClient, true);
        queueLaunches(reporter, 1);
        server->scriptRawReply(profileRoute, c.status, c.body);
        std::string message;
        try {
            reporter.flush();
        } catch (const nlohmann::json::type_error& e) {
            // An exception of the wrong kind sets a sentinel message, which then fails the
            // comparison or the status check below.
            message = c.error.empty() ? e.what() : "unexpected type error";
        } catch (const std::runtime_error& e) {
            message = c.error.empty() ? "unexpected failure" : e.what();
        }
        ASSERT_FALSE(message.empty()) << c.name << ": the flush did not fail";
        if (!c.error.empty()) {
            EXPECT_EQ(message, c.error) << c.name;
        }
        EXPECT_TRUE(server->requests(eventRoute).empty()) << c.name;
        EXPECT_EQ(read(caseDir / "state" / "telemetry" / "status.json"),
                  (nlohmann::json{{"sent", false}, {"error", message}}))
            << c.name;
    }
}

// One flush looks at no more than 64 directory entries, in directory order. Non-JSON files and
// folders count toward the 64, but only .json files are sent and removed. The next flush sends the
// rest and leaves the other entries alone.
TEST_F(Upload, AFlushExaminesAtMostSixtyFourQueueEntries) {
    Reporter reporter(client, true);
    queueLaunches(reporter, 70);
    writeFile(telemetry() / "queue" / "note.txt", "kept");
    std::filesystem::create_directories(telemetry() / "queue" / "folder.json.d");
    const auto queue = telemetry() / "queue";

    std::set<std::string> firstExamined;
    int examined = 0;
    // Repeats the reporter's walk, relying on directory_iterator returning the same order for an
    // unchanged folder.
    for (const auto& entry : std::filesystem::directory_iterator(queue)) {
        if (examined++ == 64) break;
        if (entry.path().extension() == ".json") firstExamined.insert(entry.path().stem().string());
    }
    reporter.flush();
    std::set<std::string> sent;
    for (const auto& event : bodies(eventRoute)) sent.insert(event.at("id").get<std::string>());
    EXPECT_EQ(sent, firstExamined);
    // 72 entries are 70 events, note.txt and the folder, minus those sent.
    EXPECT_EQ(fileNames(queue).size(), 72u - firstExamined.size());

    server->clearRequests();
    reporter.flush();
    EXPECT_EQ(bodies(eventRoute).size(), 70u - firstExamined.size());
    EXPECT_EQ(fileNames(queue), (std::vector<std::string>{"folder.json.d", "note.txt"}));
    EXPECT_EQ(readFile(queue / "note.txt"), "kept");
}

// A reply without accepted true makes flush throw runtime_error; an accepted field that is not a
// boolean, or a reply that is not an object, throws type_error. In both cases the flush stops at
// that event and keeps its file, so the next flush sends the same event again and nothing after
// it.
TEST_F(Upload, AnEventNotAcceptedStopsTheQueueAtItsFile) {
    const struct {
        const char* name;
        std::string reply;
        bool typeError;
    } cases[] = {
        {"empty object", "{}", false},
        {"accepted false", R"({"accepted":false})", false},
        {"accepted as text", R"({"accepted":"true"})", true},
        {"an array", "[]", true},
    };
    for (const auto& c : cases) {
        SetUp();
        test::TempDir caseDir;
        pel::updates::Client caseClient(caseDir / "state", server->url(), true);
        const auto queue = caseDir / "state" / "telemetry" / "queue";
        Reporter reporter(caseClient, true);
        queueLaunches(reporter, 3);
        server->setDefaultReply(eventRoute, nlohmann::json::parse(c.reply));
        for (int flush = 0; flush < 2; ++flush) {
            if (c.typeError) {
                EXPECT_THROW(reporter.flush(), nlohmann::json::type_error) << c.name;
            } else {
                try {
                    reporter.flush();
                    ADD_FAILURE() << c.name << ": the flush did not fail";
                } catch (const std::runtime_error& e) {
                    EXPECT_STREQ(e.what(), "Profil statistique non reconnu.") << c.name;
                }
            }
        }
        const auto sent = bodies(eventRoute);
        // Each flush stops after its first event, so two flushes send the same body twice.
        ASSERT_EQ(sent.size(), 2u) << c.name;  // one per flush, the same file each time
        EXPECT_EQ(sent[0], sent[1]) << c.name;
        EXPECT_EQ(fileNames(queue).size(), 3u) << c.name;
        EXPECT_EQ(read(caseDir / "state" / "telemetry" / "status.json").at("sent"), false);
    }
}

// A queue file that is not JSON, or whose profileHash is missing or not a string, throws a JSON
// exception before anything is sent. The file stays, so every later flush stops on it too.
TEST_F(Upload, AnUnreadableQueueFileEndsEveryFlushAtIt) {
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"not JSON", "{\"kind\":"},
        {"no profile hash", R"({"kind":"launch","id":"x"})"},
        {"profile hash not a text", R"({"kind":"launch","profileHash":7})"},
    };
    for (const auto& c : cases) {
        SetUp();
        test::TempDir caseDir;
        pel::updates::Client caseClient(caseDir / "state", server->url(), true);
        Reporter reporter(caseClient, true);
        writeFile(caseDir / "state" / "telemetry" / "queue" / "broken.json", c.content);
        EXPECT_THROW(reporter.flush(), nlohmann::json::exception) << c.name;
        EXPECT_TRUE(server->requests(eventRoute).empty()) << c.name;
        EXPECT_TRUE(std::filesystem::exists(caseDir / "state" / "telemetry" / "queue" / "broken.json"));
    }
}

// A report is turned into a performance event only if its name is a 64-character stem plus .json,
// it is at most 65536 bytes, and its content passes the schema and samples checks these cases set
// out.
TEST_F(Upload, ReportScanQueuesOnlyEligibleReports) {
    const std::string id = sessionId(1);
    const std::string valid = R"({"samples":[16.6],"schema":1})";
    // Builds a report of exactly size bytes: the 24-byte prefix, then spaces, then the closing
    // brace; for 65536 that is 24 + 65511 + 1.
    const auto padded = [](std::size_t size) {
        std::string text = R"({"samples":[],"schema":1)";
        text += std::string(size - text.size() - 1, ' ');
        return text + "}";
    };
    const struct {
        const char* name;
        std::string file;
        std::string content;
        bool queued;
    } cases[] = {
        {"a valid report", id + ".json", valid, true},
        {"65536 bytes", id + ".json", padded(65536), true},
        {"65537 bytes", id + ".json", padded(65537), false},
        {"stem of 63", id.substr(1) + ".json", valid, false},
        {"stem of 65", id + "0.json", valid, false},
        {"a session profile name", id + ".profile.json", valid, false},
        {"extension in capitals", id + ".JSON", valid, false},
        {"schema 2", id + ".json", R"({"samples":[],"schema":2})", false},
        {"schema as text", id + ".json", R"({"samples":[],"schema":"1"})", false},
        {"schema null", id + ".json", R"({"samples":[],"schema":null})", false},
        {"no schema", id + ".json", R"({"samples":[]})", false},
        {"no samples", id + ".json", R"({"schema":1})", false},
        {"not an object", id + ".json", "[1]", false},
        {"not JSON", id + ".json", R"({"schema":1,"samples":)", false},
        {"schema true", id + ".json", R"({"samples":null,"schema":true})", true},
        {"schema 1.5", id + ".json", R"({"samples":0,"schema":1.5})", true},
    };
    for (const auto& c : cases) {
        SetUp();
        test::TempDir caseDir;
        pel::updates::Client caseClient(caseDir / "state", server->url(), true);
        Reporter reporter(caseClient, true);
        const auto report = caseDir / "state" / "telemetry" / "sessions" / c.file;
        writeFile(report, c.content);
        reporter.flush();
        const auto events = performanceEvents();
        ASSERT_EQ(events.size(), c.queued ? 1u : 0u) << c.name;
        // Queueing a report never changes or deletes it.
        EXPECT_EQ(readFile(report), c.content) << c.name << ": the report must stay";
        if (!c.queued) continue;
        EXPECT_EQ(events[0].at("session"), id) << c.name;
        EXPECT_EQ(events[0].at("report"), nlohmann::json::parse(c.content)) << c.name;
        EXPECT_EQ(events[0].at("profileHash"), ReporterProbe::profileHash(reporter)) << c.name;
    }
}

// A broken report does not stop the scan. A report with a session profile file uses the hash from
// that file; a report whose session profile has no hash produces no event; a report without such a
// file uses the reporter's own hash.
TEST_F(Upload, ReportScanGoesOnAfterABadEntryAndUsesTheSessionProfile) {
    Reporter reporter(client, true);
    const auto sessions = telemetry() / "sessions";
    const std::string older(64, '5');
    writeFile(sessions / (sessionId(1) + ".json"), "{broken");
    writeFile(sessions / (sessionId(2) + ".json"), R"({"schema":1,"samples":[2]})");
    writeFile(sessions / (sessionId(2) + ".profile.json"), R"({"hash":")" + older + R"("})");
    writeFile(sessions / (sessionId(3) + ".json"), R"({"schema":1,"samples":[3]})");
    writeFile(sessions / (sessionId(3) + ".profile.json"), R"({"other":1})");
    writeFile(sessions / (sessionId(4) + ".json"), R"({"schema":1,"samples":[4]})");
    reporter.flush();

    std::map<std::string, std::string> hashes;
    for (const auto& event : performanceEvents())
        hashes[event.at("session").get<std::string>()] = event.at("profileHash").get<std::string>();
    const std::map<std::string, std::string> expected{
        {sessionId(2), older}, {sessionId(4), ReporterProbe::profileHash(reporter)}};
    EXPECT_EQ(hashes, expected);
    // The older hash is announced once; its details are not sent because the default reply does
    // not ask for them.
    EXPECT_EQ(bodies(profileRoute).size(), 2u);  // its own profile, then the older one
}

// A performance event's id comes from the parsed report, so reformatted whitespace is not a
// change. One reporter queues an unchanged report only once, but a new reporter queues it again
// with the same id.
TEST_F(Upload, AReportIsQueuedAgainOnlyWhenItsContentChanges) {
    const auto report = telemetry() / "sessions" / (sessionId(1) + ".json");
    std::string firstId;
    {
        Reporter reporter(client, true);
        writeFile(report, R"({"schema":1,"samples":[16.6,17.0]})");
        reporter.flush();
        reporter.flush();
        ASSERT_EQ(performanceEvents().size(), 1u);
        firstId = performanceEvents()[0].at("id");

        writeFile(report, "{\n    \"samples\": [ 16.6, 17.0 ],\n  \"schema\" : 1\n}\n");
        reporter.flush();
        EXPECT_EQ(performanceEvents().size(), 1u) << "whitespace is no change";

        writeFile(report, R"({"schema":1,"samples":[16.6,17.0,18.2]})");
        reporter.flush();
        const auto events = performanceEvents();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_NE(events[1].at("id"), firstId);
        EXPECT_EQ(events[1].at("report").at("samples").size(), 3u);
    }
    writeFile(report, R"({"schema":1,"samples":[16.6,17.0]})");
    server->clearRequests();
    Reporter second(client, true);
    second.flush();
    const auto events = performanceEvents();
    ASSERT_EQ(events.size(), 1u) << "a new reporter sends the report again";
    EXPECT_EQ(events[0].at("id"), firstId);
}

// Sharing switched off, or the reporter destroyed, while the flush thread waits for
// the server: the request under way completes and nothing after it is examined.
TEST_F(Upload, SwitchingOffDuringAFlushFinishesOnlyTheEntryUnderWay) {
    // In both modes the request already under way completes and status records sent true.
    // Destroying the reporter leaves the rest of the queue in place, while switching sharing off
    // deletes it. Both reset and sharing return only after that request, since the checks follow
    // at once without waiting.
    for (const bool destroy : {true, false}) {
        SetUp();
        test::TempDir caseDir;
        pel::updates::Client caseClient(caseDir / "state", server->url(), true);
        const auto queue = caseDir / "state" / "telemetry" / "queue";
        auto reporter = std::make_unique<Reporter>(caseClient, true);
        queueLaunches(*reporter, 3);
        const auto before = fileNames(queue);
        server->setFault(eventRoute, {{"stall", 0.5}, {"times", 1}});
        reporter->tick();
        // Waits until the first event has reached the server, so the stall holds the flush thread
        // in the middle of a request.
        ASSERT_TRUE(test::waitUntil([] { return server->requests(eventRoute).size() == 1; }));
        if (destroy)
            reporter.reset();
        else
            reporter->sharing(false);

        const auto sent = bodies(eventRoute);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(read(caseDir / "state" / "telemetry" / "status.json"),
                  (nlohmann::json{{"sent", true}, {"error", ""}}));
        if (destroy) {
            std::vector<std::string> left;
            for (const auto& name : before)
                if (name != sent[0].at("id").get<std::string>() + ".json") left.push_back(name);
            EXPECT_EQ(fileNames(queue), left);
        } else {
            EXPECT_TRUE(fileNames(queue).empty());
        }
    }
}

// Sharing goes off while the first announcement is stalled. The reply asks for details, but none
// are sent afterwards, and status still records the announcement as sent.
TEST_F(Upload, NoDetailsAreSentOnceSharingIsOff) {
    Reporter reporter(client, true);
    queueLaunches(reporter, 1);
    server->setDefaultReply(profileRoute, {{"needDetails", true}});
    server->setFault(profileRoute, {{"stall", 0.5}, {"times", 1}});
    reporter.tick();
    ASSERT_TRUE(test::waitUntil([] { return server->requests(profileRoute).size() == 1; }));
    reporter.sharing(false);
    EXPECT_EQ(server->requests().size(), 1u);
    EXPECT_EQ(status(), (nlohmann::json{{"sent", true}, {"error", ""}}));
}

}  // namespace
}  // namespace pel::telemetry
