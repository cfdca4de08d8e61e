// The statistics POST against the local update server.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/http.h"
#include "tests/support/bytes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/update_server.h"
#include "updates/updater.h"

using nlohmann::json;
using pel::test::failureOf;

namespace {

// One UpdateServer serves the whole suite. It is created in SetUpTestSuite and deleted in
// TearDownTestSuite. Its basePath prefixes every request path the server records.
class TransportTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pel::test::UpdateServer::Options options;
        options.basePath = "/pellmora-desktop";
        shared = new pel::test::UpdateServer(options);
    }
    static void TearDownTestSuite() { delete shared; }

    // Resetting the server and clearing its recorded requests keeps the scripted replies and
    // faults of one test from reaching the next.
    void SetUp() override {
        server.reset();
        server.clearRequests();
    }
    // Restores the time limit after TransportFailuresHaveTheirOwnSentences shortens it to 1000 ms.
    void TearDown() override { pel::platform::setHttpTimeLimitForTests(std::chrono::milliseconds(0)); }

    // A body whose compact form is exactly `size` bytes: {"p":"aaa…"}.
    static json bodyOfSize(std::size_t size) { return {{"p", std::string(size - 8, 'a')}}; }

    static inline pel::test::UpdateServer* shared = nullptr;
    // server and state must stay declared before client, because client's initializer reads both
    // and members are initialized in declaration order.
    pel::test::UpdateServer& server = *shared;
    pel::test::TempDir state;
    // The base URL ends in "/" and the routes start with "/". Even so, the first test expects
    // "/pellmora-desktop/telemetry/profile", so the join must not double the slash.
    pel::updates::Client client{state.path(), server.url() + "/", true};
};

TEST_F(TransportTest, PostsCompactEscapedJsonAndReturnsTheParsedAnswer) {
    server.scriptReply("/telemetry/profile", {{"needDetails", true}});
    const json answer = client.post("/telemetry/profile", {{"hash", "é\u007f"}, {"a", 1}});
    EXPECT_EQ(answer, json({{"needDetails", true}}));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/pellmora-desktop/telemetry/profile");
    EXPECT_EQ(requests[0].body, R"({"a":1,"hash":"\u00e9\u007f"})");
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
    EXPECT_EQ(requests[0].header("user-agent"), "PellmoraLauncher/2");
    EXPECT_EQ(requests[0].header("expect"), "");
}

// The refused routes cover an empty name, a capital letter, a trailing slash, a digit, a missing
// leading slash, a query and another prefix. The empty request log proves the check runs before
// anything is sent.
TEST_F(TransportTest, RoutesOutsideTheRuleAreRefusedWithoutNetwork) {
    for (const char* route : {"/telemetry/", "/telemetry/Event", "/telemetry/event/", "/telemetry/a1",
                              "telemetry/event", "/telemetry/event?x=1", "/objects/x"}) {
        SCOPED_TRACE(route);
        EXPECT_EQ(failureOf([&] { client.post(route, json::object()); }), "Route statistique invalide.");
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_NO_THROW(client.post("/telemetry/event", json::object()));
}

// bodyOfSize(65536) is {"p":""} (8 bytes) plus 65528 letters. It is accepted and arrives whole.
// One more byte is refused before any request is made.
TEST_F(TransportTest, BodyIsLimitedTo65536Bytes) {
    ASSERT_EQ(bodyOfSize(65536).dump().size(), 65536u);
    EXPECT_NO_THROW(client.post("/telemetry/event", bodyOfSize(65536)));
    EXPECT_EQ(server.requests().at(0).body.size(), 65536u);

    server.clearRequests();
    EXPECT_EQ(failureOf([&] { client.post("/telemetry/event", bodyOfSize(65537)); }),
              "Message statistique trop volumineux.");
    EXPECT_TRUE(server.requests().empty());
}

// The dump fails inside the JSON library with type_error, so nothing reaches the server.
TEST_F(TransportTest, BodyThatIsNotUtf8FailsWithTheJsonTypeError) {
    EXPECT_THROW(client.post("/telemetry/event", {{"p", "\xff"}}), json::type_error);
    EXPECT_TRUE(server.requests().empty());
}

// 65534 letters plus two quotes is exactly 65536 bytes and is accepted. 65535 letters make 65537
// bytes and are refused.
TEST_F(TransportTest, AnswerIsLimitedTo65536Bytes) {
    // A JSON string answer: quotes around 65534 letters.
    server.scriptRawReply("/telemetry/event", 200, "\"" + std::string(65534, 'a') + "\"");
    EXPECT_EQ(client.post("/telemetry/event", json::object()).get<std::string>().size(), 65534u);

    server.scriptRawReply("/telemetry/event", 200, "\"" + std::string(65535, 'a') + "\"");
    EXPECT_EQ(failureOf([&] { client.post("/telemetry/event", json::object()); }),
              "Réponse statistique trop volumineuse.");
}

// An empty answer, plain text, two values and a comment all fail with the library's parse_error.
TEST_F(TransportTest, AnswerThatIsNotJsonFailsWithTheParseError) {
    for (const char* body : {"", "not json", "{} {}", "{/*c*/}"}) {
        SCOPED_TRACE(body);
        server.scriptRawReply("/telemetry/event", 200, body);
        EXPECT_THROW(client.post("/telemetry/event", json::object()), json::parse_error);
    }
}

// Only 200 passes, even 204 or a 500 carrying JSON. For the 301 pointing at a valid route, exactly
// one recorded request shows the redirect was not followed.
TEST_F(TransportTest, AnyStatusButOkIsRefusedAndRedirectsAreNotFollowed) {
    const struct {
        json fault;
        std::string message;
    } cases[] = {
        {{{"status", 204}}, "Statistiques refusées (HTTP 204)."},
        {{{"status", 301}, {"headers", {{"Location", "/pellmora-desktop/telemetry/profile"}}}},
         "Statistiques refusées (HTTP 301)."},
        {{{"status", 500}, {"body", "{}"}}, "Statistiques refusées (HTTP 500)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault.dump());
        server.clearRequests();
        server.setFault("/telemetry/event", c.fault);
        EXPECT_EQ(failureOf([&] { client.post("/telemetry/event", json::object()); }), c.message);
        EXPECT_EQ(server.requests().size(), 1u);
    }
}

// The stall fault must outlast the 1000 ms limit set here, so it fails like a timeout. A
// connection to a closed port fails with the same sentence.
TEST_F(TransportTest, TransportFailuresHaveTheirOwnSentences) {
    pel::platform::setHttpTimeLimitForTests(std::chrono::milliseconds(1000));
    server.setFault("/telemetry/event", {{"stall", 3}, {"times", 1}});
    EXPECT_EQ(failureOf([&] { client.post("/telemetry/event", json::object()); }),
              "Statistiques temporairement indisponibles.");

    server.setFault("/telemetry/event", {{"bodySize", 1000}, {"cutAfter", 10}, {"times", 1}});
    EXPECT_EQ(failureOf([&] { client.post("/telemetry/event", json::object()); }),
              "Réponse statistique interrompue.");

    // A base URL containing a space fails with its own message.
    const pel::updates::Client unusable(state.path(), "https://exa mple.org", false);
    EXPECT_EQ(failureOf([&] { unusable.post("/telemetry/event", json::object()); }),
              "URL statistique invalide.");

    const pel::updates::Client nowhere(
        state.path(), "http://127.0.0.1:" + std::to_string(pel::test::closedPort()), true);
    EXPECT_EQ(failureOf([&] { nowhere.post("/telemetry/event", json::object()); }),
              "Statistiques temporairement indisponibles.");
}

// The demo's server, which answers like a real statistics service.
TEST(RealStatisticsServer, AsksForEachProfileOnceAndStoresWellFormedEvents) {
    pel::test::TempDir dir;
    pel::test::UpdateServer::Options options;
    options.realStatistics = true;
    options.store = dir / "store";
    pel::test::UpdateServer server(options);
    const pel::updates::Client client(dir / "state", server.url(), true);
    const std::string hash(64, 'a');
    const json profile = {{"cpu", "test"}};

    // The first post of a profile hash asks for details. Once the profile is posted it is stored
    // under profiles/<hash>.json, and the same hash no longer needs details.
    EXPECT_EQ(client.post("/telemetry/profile", {{"hash", hash}}), json({{"needDetails", true}}));
    client.post("/telemetry/profile", {{"hash", hash}, {"profile", profile}});
    EXPECT_EQ(json::parse(pel::test::readFile(dir / "store" / "profiles" / (hash + ".json"))), profile);
    EXPECT_EQ(client.post("/telemetry/profile", {{"hash", hash}}), json({{"needDetails", false}}));

    // Events are stored under their id. An id that tries to climb out of the folder is answered
    // with accepted false, and no file appears above events/.
    const json event = {{"id", std::string(64, 'b')}, {"profileHash", hash}, {"kind", "launch"}};
    EXPECT_EQ(client.post("/telemetry/event", event), json({{"accepted", true}}));
    EXPECT_EQ(json::parse(pel::test::readFile(dir / "store" / "events" / (std::string(64, 'b') + ".json"))),
              event);
    EXPECT_EQ(client.post("/telemetry/event", {{"id", "../escape"}, {"profileHash", hash}}),
              json({{"accepted", false}}));
    EXPECT_FALSE(std::filesystem::exists(dir / "store" / "escape.json"));
}

}  // namespace
