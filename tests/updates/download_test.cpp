// The resumable download against the local update server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <stdexcept>

#include "platform/http.h"
#include "tests/support/bytes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/update_server.h"
#include "updates/download.h"

namespace fs = std::filesystem;
using nlohmann::json;
using pel::test::failureOf;
using pel::test::readFile;
using pel::test::sameBytes;
using pel::test::writeFile;
using pel::updates::Progress;
using pel::updates::detail::download;

namespace {

// Drives the low-level download function against one local update server shared by the whole
// suite. SetUp resets that server, clears its request log and publishes a fresh 300000-byte random
// object, so every test sees the same route and an empty log. fetch passes the expected size, the
// resume flag and the fixture's cancel flag, and collects every Progress report. Tests shape the
// server's answers per route with setFault, then compare the local file, the logged requests and
// the reports. TearDown restores the HTTP time limit that one test shortens.
class DownloadTest : public ::testing::Test {
protected:
    static constexpr std::size_t objectSize = 300000;  // several 64 KiB blocks

    // One server for the whole suite: starting Python is the slow part.
    static void SetUpTestSuite() { shared = new pel::test::UpdateServer(); }
    static void TearDownTestSuite() { delete shared; }

    void SetUp() override {
        // The server outlives each test, so its state and request log must be cleared before every
        // test.
        server.reset();
        server.clearRequests();
        content = pel::test::randomBytes(objectSize, 7);
        writeFile(server.tree() / "objects" / "blob", content);
        url = server.url() + "/objects/blob";
        // Tests pre-fill this path to stand for an interrupted download before calling fetch.
        file = dir / "blob.part";
    }

    // Restoring the limit after every test keeps the one-second limit of StalledServerTimesOut
    // from reaching later tests.
    void TearDown() override { pel::platform::setHttpTimeLimitForTests(std::chrono::milliseconds(0)); }

    void fetch(bool resume = true, std::uint64_t size = objectSize) {
        // cancel stays false unless a test raises it, and reports keeps every progress callback in
        // order.
        download(url, file, size, [this](const Progress& p) { reports.push_back(p); }, cancel, resume);
    }

    std::string fetchFailure(bool resume = true) {
        return failureOf([&] { fetch(resume); });
    }

    static inline pel::test::UpdateServer* shared = nullptr;
    // Bound when each fixture object is built, which is after SetUpTestSuite has created the
    // shared server.
    pel::test::UpdateServer& server = *shared;
    pel::test::TempDir dir;
    std::string content;
    std::string url;
    fs::path file;
    std::atomic<bool> cancel{false};
    std::vector<Progress> reports;
};

TEST_F(DownloadTest, FreshFileIsFetchedWholeWithoutRange) {
    fetch();
    EXPECT_TRUE(sameBytes(readFile(file), content));
    const auto requests = server.requests("/objects/blob");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    // No partial file exists, so the request carries no Range header.
    EXPECT_EQ(requests[0].header("range"), "");
    EXPECT_EQ(requests[0].header("user-agent"), "PellmoraLauncher/1");
    EXPECT_EQ(requests[0].header("cache-control"), "no-cache");
    // Every report carries the fixed label and the full size, never above it. A 300000-byte body
    // yields at least two reports, and the last one reaches the full size.
    ASSERT_GE(reports.size(), 2u);
    for (const auto& report : reports) {
        EXPECT_EQ(report.label, "Téléchargement");
        EXPECT_EQ(report.total, objectSize);
        EXPECT_LE(report.done, objectSize);
    }
    EXPECT_EQ(reports.back().done, objectSize);
}

TEST_F(DownloadTest, PartialFileIsResumedWithRangeAndAppended) {
    writeFile(file, content.substr(0, 100000));
    fetch();
    EXPECT_TRUE(sameBytes(readFile(file), content));
    const auto requests = server.requests("/objects/blob");
    ASSERT_EQ(requests.size(), 1u);
    // The range starts at the partial file's length of 100000, and the first report already counts
    // those bytes.
    EXPECT_EQ(requests[0].header("range"), "bytes=100000-");
    ASSERT_FALSE(reports.empty());
    EXPECT_GT(reports.front().done, 100000u);
}

// The server answers the ranged request with the whole body. The 100000 placeholder bytes are
// discarded and the file restarts from zero. The first report is then at most one 64 KiB block
// (65536), not above 100000.
TEST_F(DownloadTest, RangeAnsweredWithWholeBodyRestartsTheFile) {
    writeFile(file, std::string(100000, 'x'));
    server.setFault("/objects/blob", {{"ignoreRange", true}});
    fetch();
    EXPECT_TRUE(sameBytes(readFile(file), content));
    EXPECT_EQ(server.requests("/objects/blob").at(0).header("range"), "bytes=100000-");
    ASSERT_FALSE(reports.empty());
    EXPECT_LE(reports.front().done, 65536u);
}

TEST_F(DownloadTest, WithoutResumeAnExistingFileIsRewrittenFromTheStart) {
    writeFile(file, content.substr(0, 1000));
    // With resume off, the existing 1000 bytes are overwritten and no Range is sent.
    fetch(false);
    EXPECT_TRUE(sameBytes(readFile(file), content));
    EXPECT_EQ(server.requests("/objects/blob").at(0).header("range"), "");
}

// A partial file already at the expected size counts as complete: there is no request and no
// progress report.
TEST_F(DownloadTest, CompletePartialFileCostsNoRequest) {
    writeFile(file, content);
    fetch();
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(reports.empty());
}

// A file longer than the expected size cannot be a prefix of the object. It is dropped and the
// object fetched whole.
TEST_F(DownloadTest, OversizedPartialFileIsFetchedAgainWithoutRange) {
    writeFile(file, content + "trailing");
    fetch();
    EXPECT_TRUE(sameBytes(readFile(file), content));
    EXPECT_EQ(server.requests("/objects/blob").at(0).header("range"), "");
}

TEST_F(DownloadTest, InvalidPartialAnswersLeaveThePartialFileAlone) {
    const std::string partial = content.substr(0, 1000);
    const json faults[] = {
        {{"contentRange", "bytes 1000-299999/300001"}},  // another complete length
        {{"contentRange", "bytes 999-299999/300000"}},   // another start
        {{"contentRange", "bytes 1000-300000/300000"}},  // last byte past the object
        {{"contentRange", "bytes 1000-999/300000"}},     // last before the start
        {{"contentRange", "bytes=1000-299999/300000"}},  // not the expected form
        {{"contentRange", "bytes " + std::string(240, '0') + "1000-299999/300000"}},  // too long to read
        {{"noContentRange", true}},
    };
    for (const json& fault : faults) {
        SCOPED_TRACE(fault.dump());
        writeFile(file, partial);
        server.setFault("/objects/blob", fault);
        // Every malformed or mismatched Content-Range fails with the same message, and the
        // 1000-byte partial keeps its bytes for a later resume.
        EXPECT_EQ(fetchFailure(), "Réponse de reprise invalide.");
        EXPECT_TRUE(sameBytes(readFile(file), partial));
    }
}

TEST_F(DownloadTest, PartialAnswerToAWholeRequestIsRefused) {
    // A 206 answer to a request that sent no Range is refused, and no file is created.
    server.setFault("/objects/blob", {{"status", 206}});
    EXPECT_EQ(fetchFailure(), "Réponse de reprise invalide.");
    EXPECT_FALSE(fs::exists(file));
}

// A total too large for 64 bits is not mapped to the resume message. The conversion's
// std::out_of_range escapes and the partial stays untouched.
TEST_F(DownloadTest, ContentRangeNumberBeyond64BitsFailsTheConversion) {
    writeFile(file, content.substr(0, 1000));
    server.setFault("/objects/blob", {{"contentRange", "bytes 1000-299999/99999999999999999999999"}});
    EXPECT_THROW(fetch(), std::out_of_range);
    EXPECT_TRUE(sameBytes(readFile(file), content.substr(0, 1000)));
}

TEST_F(DownloadTest, RefusedStatusesAreReportedAndNeverFollowed) {
    // The redirect target exists and holds the object, so following the Location header would
    // succeed. The failure therefore shows that redirects are not followed.
    writeFile(server.tree() / "objects" / "elsewhere", content);
    const struct {
        json fault;
        std::string message;
    } cases[] = {
        {{{"status", 404}}, "Téléchargement refusé (HTTP 404)."},
        {{{"status", 302}, {"headers", {{"Location", "/objects/elsewhere"}}}},
         "Téléchargement refusé (HTTP 302)."},
        {{{"status", 500}, {"body", "oops"}}, "Téléchargement refusé (HTTP 500)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault.dump());
        server.clearRequests();
        writeFile(file, "kept");
        server.setFault("/objects/blob", c.fault);
        EXPECT_EQ(fetchFailure(), c.message);
        EXPECT_TRUE(sameBytes(readFile(file), "kept"));
        // Exactly one logged request per case shows there was neither a redirect nor a retry.
        EXPECT_EQ(server.requests().size(), 1u);
    }
}

// The expected size is a hard cap. A body of 100001 bytes against a size of 100000 fails and
// leaves at most 100000 bytes, while a body of exactly 100000 passes.
TEST_F(DownloadTest, SizeActsAsACap) {
    server.setFault("/objects/blob", {{"bodySize", 100001}});
    EXPECT_EQ(failureOf([&] { fetch(false, 100000); }), "Téléchargement annulé ou taille incorrecte.");
    EXPECT_LE(fs::file_size(file), 100000u);

    server.setFault("/objects/blob", {{"bodySize", 100000}});
    fetch(false, 100000);
    EXPECT_EQ(fs::file_size(file), 100000u);
}

// A body that ends early returns without error and leaves only the 10 bytes received.
TEST_F(DownloadTest, ShortBodyIsNotAnErrorHere) {
    server.setFault("/objects/blob", {{"truncate", 10}});
    fetch();
    EXPECT_TRUE(sameBytes(readFile(file), content.substr(0, 10)));
}

TEST_F(DownloadTest, CancelDuringTheBodyKeepsWhatArrived) {
    std::uint64_t reached = 0;
    const auto failure = failureOf([&] {
        download(url, file, objectSize,
                 [&](const Progress& p) {
                     reached = p.done;
                     // Raising cancel from the first report stops the transfer after that block,
                     // and reached records how far the file got.
                     cancel = true;
                 },
                 cancel, true);
    });
    EXPECT_EQ(failure, "Téléchargement annulé ou taille incorrecte.");
    EXPECT_GT(reached, 0u);
    EXPECT_LT(reached, objectSize);
    // Bytes written before the cancel stay on disk exactly as received.
    EXPECT_TRUE(sameBytes(readFile(file), content.substr(0, reached)));

    // The next resumed call continues from those bytes.
    cancel = false;
    server.clearRequests();
    fetch();
    EXPECT_TRUE(sameBytes(readFile(file), content));
    // The retry's range starts at reached; for example, if the first report came after one 64 KiB
    // block, the header is bytes=65536-.
    EXPECT_EQ(server.requests().at(0).header("range"), "bytes=" + std::to_string(reached) + "-");
}

TEST_F(DownloadTest, CancelRaisedWithTheLastBlockKeepsTheWholeBody) {
    const auto failure = failureOf([&] {
        download(url, file, objectSize,
                 [&](const Progress& p) {
                     // Cancel is raised only by the report that reaches the full size. The whole
                     // body is kept and the failure uses the plain cancel message, not the
                     // cancel-or-size one.
                     if (p.done == objectSize) cancel = true;
                 },
                 cancel, true);
    });
    EXPECT_EQ(failure, "Téléchargement annulé.");
    EXPECT_TRUE(sameBytes(readFile(file), content));
}

TEST_F(DownloadTest, BrokenConnectionKeepsTheBytesReceived) {
    // The connection is cut after 70000 bytes, and exactly those bytes remain in the file for a
    // resume.
    server.setFault("/objects/blob", {{"cutAfter", 70000}});
    EXPECT_EQ(fetchFailure(), "Téléchargement interrompu.");
    EXPECT_TRUE(sameBytes(readFile(file), content.substr(0, 70000)));
}

TEST_F(DownloadTest, StalledServerTimesOut) {
    // The shortened limit lets a stalled answer time out within the test.
    pel::platform::setHttpTimeLimitForTests(std::chrono::milliseconds(1000));
    server.setFault("/objects/blob", {{"stall", 4}, {"times", 1}});
    // A stall before any body byte is reported as an unreachable server, and no file is created.
    EXPECT_EQ(fetchFailure(), "Serveur injoignable. Vérifiez la connexion Internet.");
    EXPECT_FALSE(fs::exists(file));

    // A stall after 5000 bytes counts as an interruption, and those 5000 bytes are kept.
    server.setFault("/objects/blob", {{"stall", 4}, {"stallAfter", 5000}, {"times", 1}});
    EXPECT_EQ(fetchFailure(), "Téléchargement interrompu.");
    EXPECT_TRUE(sameBytes(readFile(file), content.substr(0, 5000)));
}

// Addresses that are not valid UTF-8, whether from an impossible byte or a cut-off sequence, get
// their own message. Unparsable text and a non-HTTP scheme share the invalid-URL message. None of
// them creates the file.
TEST_F(DownloadTest, UnusableUrlsFailBeforeAnyRequest) {
    const struct {
        std::string url;
        std::string message;
    } cases[] = {
        {"http://127.0.0.1:1/objects/\xff", "URL UTF-8 invalide."},
        {"http://127.0.0.1:1/objects/\xc3", "URL UTF-8 invalide."},
        {"not a url", "URL invalide."},
        {"ftp://127.0.0.1/objects/blob", "URL invalide."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(failureOf([&] { download(c.url, file, 10, {}, cancel, true); }), c.message);
    }
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(DownloadTest, NothingListeningMeansServerUnreachable) {
    // Nothing listens on this port, so the connection fails at once and is reported with the
    // unreachable-server message.
    const std::string unreachable =
        "http://127.0.0.1:" + std::to_string(pel::test::closedPort()) + "/objects/blob";
    EXPECT_EQ(failureOf([&] { download(unreachable, file, 10, {}, cancel, true); }),
              "Serveur injoignable. Vérifiez la connexion Internet.");
}

TEST_F(DownloadTest, WritesThatFailAreReported) {
    // A device that accepts opening but never has room: a small body fails when the
    // file is closed, a block too large to be held back fails at once.
    writeFile(server.tree() / "objects" / "small", "hello");
    EXPECT_EQ(failureOf([&] { download(server.url() + "/objects/small", "/dev/full", 5, {}, cancel, false); }),
              "Écriture incomplète (espace disque ?).");
    // The 300000-byte body fails at its first write, and the download reports that with the
    // cancel-or-size message.
    EXPECT_EQ(failureOf([&] { download(url, "/dev/full", objectSize, {}, cancel, false); }),
              "Téléchargement annulé ou taille incorrecte.");
}

// The missing parent directory is not created, and the message names the full path that could not
// be opened.
TEST_F(DownloadTest, FileThatCannotBeOpenedIsNamed) {
    const fs::path nowhere = dir / "missing" / "blob.part";
    EXPECT_EQ(failureOf([&] { download(url, nowhere, objectSize, {}, cancel, true); }),
              "Écriture impossible : " + nowhere.string());
}

TEST(DownloadOverHttps, CertificateTheSystemDoesNotTrustIsRefused) {
    pel::test::TempDir dir;
    // The certificate is self-signed and only curl below is told to trust it, so the download's
    // own trust check has to reject it.
    pel::test::writeSelfSignedCertificate(dir / "certificate.pem", dir / "key.pem");
    pel::test::UpdateServer::Options options;
    options.certificate = dir / "certificate.pem";
    options.key = dir / "key.pem";
    pel::test::UpdateServer server(options);
    writeFile(server.tree() / "objects" / "blob", "hello");
    const std::string url = server.url() + "/objects/blob";

    // The server does speak HTTPS: a client that trusts its certificate reads the object.
    const std::string curl = "curl -sf --cacert '" + (dir / "certificate.pem").string() + "' -o '" +
                             (dir / "control").string() + "' '" + url + "'";
    ASSERT_EQ(std::system(curl.c_str()), 0);
    ASSERT_EQ(readFile(dir / "control"), "hello");

    std::atomic<bool> cancel{false};
    // An untrusted certificate is reported like an unreachable server, and no file is left behind.
    EXPECT_EQ(failureOf([&] { download(url, dir / "blob", 5, {}, cancel, false); }),
              "Serveur injoignable. Vérifiez la connexion Internet.");
    EXPECT_FALSE(fs::exists(dir / "blob"));

    // Built with allowLocal false, which an https address satisfies. A telemetry post to this
    // server fails too, with the statistics message instead of the download one.
    const pel::updates::Client client(dir / "state", server.url(), false);
    EXPECT_EQ(failureOf([&] { client.post("/telemetry/event", json::object()); }),
              "Statistiques temporairement indisponibles.");
}

}  // namespace
