/*
 * Tests when Reporter::tick starts a background flush against a local update server, with the
 * telemetry clock replaced by FakeClock so time moves only through advance. ReporterProbe reads
 * nextFlush and busy, and each flush is counted by the profile announcement it sends. waitForIdle
 * polls until the background flush ends, so the request counts are checked only once a flush has
 * finished.
 */
#include <memory>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tests/support/update_server.h"
#include "tests/telemetry/telemetry_fixture.h"

namespace pel::telemetry {
namespace {

using namespace std::chrono_literals;

class Schedule : public ::testing::Test {
protected:
    // Fails the test if the flush is still busy after waitUntil's default limit of ten seconds.
    void waitForIdle(const Reporter& reporter) {
        ASSERT_TRUE(test::waitUntil([&] { return !ReporterProbe::busy(reporter); }));
    }
    std::size_t flushes() const { return server.requests("/telemetry/profile").size(); }

    test::UpdateServer server;
    test::TempDir dir;
    test::FakeClock clock;
    // Declared after server so that server.url() is valid when the client is built.
    pel::updates::Client client{dir / "state", server.url(), true};
};

// nextFlush starts at the construction time, so the first tick flushes at once and moves nextFlush
// to now plus 30s. At start+30s−1ns nothing is due. At exactly start+30s a flush is due, so the
// comparison includes equality, and nextFlush becomes start+60s.
TEST_F(Schedule, StartsAFlushAtOnceThenAtMostEveryThirtySeconds) {
    Reporter reporter(client, true);
    const auto start = test::FakeClock::now();
    EXPECT_EQ(ReporterProbe::nextFlush(reporter), start);

    reporter.tick();
    EXPECT_EQ(ReporterProbe::nextFlush(reporter), start + 30s);
    waitForIdle(reporter);
    EXPECT_EQ(flushes(), 1u);

    clock.advance(30s - 1ns);
    reporter.tick();
    EXPECT_EQ(ReporterProbe::nextFlush(reporter), start + 30s);
    EXPECT_FALSE(ReporterProbe::busy(reporter));

    clock.advance(1ns);
    reporter.tick();
    EXPECT_EQ(ReporterProbe::nextFlush(reporter), start + 60s);
    waitForIdle(reporter);
    EXPECT_EQ(flushes(), 2u);
}

// launch and any call to sharing, on or off, reset nextFlush to now. With consent off, the tick
// that follows starts no flush.
TEST_F(Schedule, APlayStartOrAConsentChangeMakesAFlushDueAtOnce) {
    Reporter reporter(client, true);
    reporter.tick();
    waitForIdle(reporter);

    clock.advance(5s);
    ASSERT_FALSE(reporter.launch(std::string(40, 'a')).empty());
    EXPECT_EQ(ReporterProbe::nextFlush(reporter), test::FakeClock::now());
    reporter.tick();
    waitForIdle(reporter);
    EXPECT_EQ(flushes(), 2u);
    // The launch event queued after the first flush is sent by the second one.
    EXPECT_EQ(server.requests("/telemetry/event").size(), 1u);

    clock.advance(5s);
    reporter.sharing(true);
    reporter.tick();
    waitForIdle(reporter);
    EXPECT_EQ(flushes(), 3u);

    clock.advance(5s);
    reporter.sharing(false);
    EXPECT_EQ(ReporterProbe::nextFlush(reporter), test::FakeClock::now());
    reporter.tick();
    EXPECT_FALSE(ReporterProbe::busy(reporter));
    EXPECT_EQ(flushes(), 3u) << "no flush without consent";
}

// While a flush is still running, tick neither starts a second one nor moves nextFlush, even
// though the flush is overdue.
TEST_F(Schedule, NoSecondFlushStartsWhileOneRuns) {
    Reporter reporter(client, true);
    server.setFault("/telemetry/profile", {{"stall", 2}, {"times", 1}});
    reporter.tick();
    const auto planned = ReporterProbe::nextFlush(reporter);
    ASSERT_TRUE(test::waitUntil([&] { return flushes() == 1; }));

    clock.advance(31s);
    ASSERT_TRUE(ReporterProbe::busy(reporter));
    reporter.tick();
    EXPECT_EQ(ReporterProbe::nextFlush(reporter), planned);

    // The late flush is followed by the next one at the first tick after its end.
    waitForIdle(reporter);
    reporter.tick();
    // The next time is counted from the tick that starts the flush, not from the missed plan.
    EXPECT_EQ(ReporterProbe::nextFlush(reporter), test::FakeClock::now() + 30s);
    waitForIdle(reporter);
    EXPECT_EQ(flushes(), 2u);
}

}  // namespace
}  // namespace pel::telemetry
