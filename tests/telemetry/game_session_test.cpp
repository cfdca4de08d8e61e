/*
 * Tests GameSession's hand-overs and its consent rules. A hand-over is a detached start of a
 * launcher executable with a telemetry-flush argument list. The launcher is a fake binary copied
 * into folders, and each of its starts leaves a NUL-separated ".args" record under "calls/".
 * LauncherFolder reads those records back. Its settle() waits for the expected starts, then makes
 * a sentinel start of its own, so counts taken after it cannot still grow. The Session fixture
 * provides a state folder, preferences writing and an installed launcher release, and several
 * tests point `state` at a fresh folder per case. FakeClock and waitUntil come from the telemetry
 * fixture.
 */
#include <SDL.h>

#include <algorithm>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "telemetry/json_file.h"
#include "tests/support/temp_dir.h"
#include "tests/telemetry/telemetry_fixture.h"

namespace pel::telemetry {
namespace {

using namespace std::chrono_literals;
using test::fileNames;
using test::writeFile;
using Arguments = std::vector<std::string>;

// Forty lower-case hex digits; AnInvalidCommitLeavesTheSessionInert derives its wrong commits from
// this one.
const std::string commit = "0123456789abcdef0123456789abcdef01234567";
// Only compared as text: it must reach the launcher's "--url" argument unchanged.
const std::string server = "https://127.0.0.1:9/stats/";

// Collects what SDL logs while it lives.
class LogCapture {
public:
    LogCapture() {
        // Saves SDL's current output function and its data for the destructor to restore. While a
        // capture lives, messages no longer reach the previous output.
        SDL_LogGetOutputFunction(&previous_, &previousData_);
        SDL_LogSetOutputFunction(&LogCapture::collect, this);
    }
    ~LogCapture() { SDL_LogSetOutputFunction(previous_, previousData_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::vector<std::string> lines;

private:
    // Category and priority are dropped; only the message text is kept.
    static void SDLCALL collect(void* self, int, SDL_LogPriority, const char* message) {
        static_cast<LogCapture*>(self)->lines.emplace_back(message);
    }
    SDL_LogOutputFunction previous_ = nullptr;
    void* previousData_ = nullptr;
};

// A folder holding the stand-in launcher, which records each start in "calls/".
class LauncherFolder {
public:
    // Places the stand-in in `folder` unless it is already there.
    explicit LauncherFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
        // Reusing a folder that already holds the executable keeps its earlier records, and
        // installLauncherRelease relies on this to keep the copied binary.
        if (std::filesystem::exists(executable())) return;
        std::filesystem::create_directories(folder_);
        std::filesystem::copy_file(std::filesystem::path(PEL_BINARY_DIR) / "helpers" /
                                       "fake_launcher" / "fake_launcher",
                                   executable());
    }
    std::filesystem::path executable() const { return folder_ / "pellmora_launcher.exe"; }

    // The argument lists of the starts so far, the tests' own sentinel starts aside.
    std::vector<Arguments> calls() const {
        std::vector<Arguments> result;
        for (auto& arguments : records())
            if (!isSentinel(arguments)) result.push_back(std::move(arguments));
        return result;
    }

    // Waits for `count` starts, then proves that no other start is on its way: a start
    // made now, after every one of them, has been recorded.
    std::vector<Arguments> settle(std::size_t count) const {
        // First waits until at least `count` real starts are recorded; the sentinel check follows.
        EXPECT_TRUE(test::waitUntil([&] { return calls().size() >= count; }));
        const auto sentinels = [&] {
            const auto all = records();
            return std::count_if(all.begin(), all.end(), isSentinel);
        };
        // settle(0) therefore still makes a sentinel start, which lets a test prove that no start
        // happened at all.
        const auto before = sentinels();
        EXPECT_TRUE(platform::startDetached({executable().string(), "sentinel"}));
        EXPECT_TRUE(test::waitUntil([&] { return sentinels() > before; }));
        // calls() filters out sentinel records, so the result can be larger than `count`; the
        // callers check its size.
        return calls();
    }

private:
    static bool isSentinel(const Arguments& arguments) {
        return arguments.size() == 2 && arguments[1] == "sentinel";
    }

    std::vector<Arguments> records() const {
        std::vector<Arguments> result;
        for (const auto& name : fileNames(folder_ / "calls")) {
            if (!name.ends_with(".args")) continue;  // still being written
            std::ifstream in(folder_ / "calls" / name, std::ios::binary);
            Arguments arguments;
            std::string argument;
            while (std::getline(in, argument, '\0')) arguments.push_back(argument);
            result.push_back(arguments);
        }
        return result;
    }

    std::filesystem::path folder_;
};

class Session : public ::testing::Test {
protected:
    void preferences(const std::string& text) {
        writeFile(state / "launcher" / "preferences.json", text);
    }
    // An installed launcher release holding the stand-in.
    LauncherFolder installLauncherRelease() {
        // The revision is the digest of a fixed text, so every call names the same release folder.
        const std::string revision = pel::updates::sha256Text("launcher release");
        const auto release = state / "launcher" / "releases" / revision;
        LauncherFolder installed(release);
        nlohmann::json files = nlohmann::json::array();
        for (const char* name : {"launcher.png", "pellmora_launcher.exe", "sans.ttf", "serif.ttf"}) {
            // Assets get empty files while the copied executable is kept. Sizes and digests are
            // read from disk, so the manifest matches the release exactly.
            if (!std::filesystem::exists(release / name)) writeFile(release / name, "");
            files.push_back({{"path", name},
                             {"size", std::filesystem::file_size(release / name)},
                             {"sha256", pel::updates::sha256(release / name)}});
        }
        const nlohmann::json manifest{{"format", 1},          {"platform", "windows-x64"},
                                      {"component", "launcher"}, {"revision", revision},
                                      {"commit", commit},     {"files", files}};
        // This current.json is what lets a session find the installed launcher.
        // PrefersTheGivenFolderThenTheInstalledLauncher deletes it to take that launcher away.
        pel::updates::atomicJson(state / "launcher" / "current.json", manifest);
        return installed;
    }
    Arguments expectedArguments(const std::filesystem::path& executable, bool local) const {
        // The order is fixed: executable, --telemetry-flush, --state <state>, --url <server>, and
        // --allow-local-http only when local is true.
        Arguments arguments{executable.string(), "--telemetry-flush", "--state", state.string(),
                            "--url", server};
        if (local) arguments.push_back("--allow-local-http");
        return arguments;
    }

    test::TempDir dir;
    std::filesystem::path state = dir / "state";
    // Created under dir/given when the fixture is built, and shared by every case of a test.
    LauncherFolder given{dir / "given"};
};

TEST_F(Session, HandsOverToTheLauncherWithExactlyItsArguments) {
    for (const bool local : {false, true}) {
        test::TempDir caseDir;
        // Each case gets its own state and launcher folder, so the record counts below start from
        // zero.
        state = caseDir / "state";
        LauncherFolder launcher(caseDir / "bin");
        {
            GameSession session(state, caseDir / "bin", commit, server, local);
            const std::string id = session.reportPath().stem().string();
            // The session id is 64 lower-case hex digits and names the report file.
            EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{64}")));
            EXPECT_EQ(session.reportPath(), state / "telemetry" / "sessions" / (id + ".json"));
            const auto queued = fileNames(state / "telemetry" / "queue");
            ASSERT_EQ(queued.size(), 1u);
            // Construction queues exactly one event, and it carries the session id and the commit.
            const nlohmann::json event = read(state / "telemetry" / "queue" / queued[0]);
            EXPECT_EQ(event.at("session"), id);
            EXPECT_EQ(event.at("commit"), commit);

            session.tick(false);
            const auto calls = launcher.settle(1);
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0], expectedArguments(launcher.executable(), local));
        }
        // The inner block has ended, so the destructor's start makes two.
        EXPECT_EQ(launcher.settle(2).size(), 2u) << "the destructor hands over once more";
    }
}

TEST_F(Session, HandsOverAtMostEveryThirtySecondsUnlessForced) {
    // The clock is faked before the session exists, so every interval the session measures follows
    // advance().
    test::FakeClock clock;
    {
        GameSession session(state, dir / "given", commit, server, true);
        session.tick(false);
        // The second unforced tick comes right after the first and must not start the launcher
        // again.
        session.tick(false);
        EXPECT_EQ(given.settle(1).size(), 1u);
        session.tick(true);
        EXPECT_EQ(given.settle(2).size(), 2u);
        // The interval counts from the last hand-over, forced ones included. With that forced
        // start at t0, a tick at t0+30s−1ns starts nothing and one at t0+30s starts the launcher.
        clock.advance(30s - 1ns);
        session.tick(false);
        EXPECT_EQ(given.settle(2).size(), 2u);
        clock.advance(1ns);
        session.tick(false);
        EXPECT_EQ(given.settle(3).size(), 3u);
    }
    EXPECT_EQ(given.settle(4).size(), 4u);
}

TEST_F(Session, PrefersTheGivenFolderThenTheInstalledLauncher) {
    const LauncherFolder installed = installLauncherRelease();
    LogCapture log;
    {
        GameSession session(state, dir / "given", commit, server, false);
        session.tick(true);
    }
    // The given folder wins while it holds the executable. settle(0) on the installed folder still
    // makes its sentinel start, and calls() ignores it.
    EXPECT_EQ(given.settle(2)[0][0], given.executable().string());
    EXPECT_TRUE(installed.settle(0).empty());

    {
        // "nowhere" holds no launcher, so the installed release named by current.json is started
        // instead.
        GameSession session(state, dir / "nowhere", commit, server, false);
        session.tick(true);
    }
    EXPECT_EQ(installed.settle(2)[0], expectedArguments(installed.executable(), false));

    // With neither folder nor current.json, the forced tick and the destructor start nothing, so
    // both counts stay at 2.
    std::filesystem::remove(state / "launcher" / "current.json");
    {
        GameSession session(state, dir / "nowhere", commit, server, false);
        session.tick(true);
    }
    EXPECT_EQ(installed.settle(2).size(), 2u);
    EXPECT_EQ(given.settle(2).size(), 2u);
    EXPECT_TRUE(log.lines.empty()) << "a missing launcher is not logged";
}

TEST_F(Session, ConsentIsOnUnlessThePreferencesSwitchItOff) {
    const struct {
        const char* name;
        const char* preferences;  // nullptr: no file
        bool active;
    } cases[] = {
        {"no preferences", nullptr, true},
        {"no shareStatistics", R"({"editor":true})", true},
        {"shareStatistics true", R"({"shareStatistics":true})", true},
        {"shareStatistics false", R"({"shareStatistics":false,"editor":true})", false},
    };
    for (const auto& c : cases) {
        test::TempDir caseDir;
        state = caseDir / "state";
        // The preferences go under the case's new state folder; a null entry leaves no file at
        // all.
        if (c.preferences) preferences(c.preferences);
        {
            GameSession session(state, dir / "given", commit, server, false);
            EXPECT_EQ(session.reportPath().empty(), !c.active) << c.name;
            EXPECT_EQ(std::filesystem::exists(state / "telemetry"), c.active) << c.name;
            session.tick(true);
        }
        // Waits until every start of this case is recorded before the queue is counted.
        given.settle(0);
        EXPECT_EQ(fileNames(state / "telemetry" / "queue").size(), c.active ? 1u : 0u) << c.name;
    }
    // Three active cases with two starts each make 6; the inactive case adds none.
    EXPECT_EQ(given.settle(6).size(), 6u) << "a forced tick and the destructor per active case";
}

TEST_F(Session, AnInvalidCommitLeavesTheSessionInert) {
    // Wrong commits: 39 digits, 41 digits, empty, 40 upper-case letters, and 39 digits followed by
    // a non-hex letter.
    for (const std::string& wrong :
         {commit.substr(1), commit + "0", std::string(), std::string(40, 'A'),
          commit.substr(0, 39) + "g"}) {
        test::TempDir caseDir;
        state = caseDir / "state";
        {
            GameSession session(state, dir / "given", wrong, server, false);
            EXPECT_TRUE(session.reportPath().empty()) << wrong;
            session.tick(true);
        }
        // Not even the state folder is created.
        EXPECT_FALSE(std::filesystem::exists(state)) << wrong << ": nothing is written";
    }
    EXPECT_TRUE(given.settle(0).empty());
}

TEST_F(Session, UnreadablePreferencesAtConstructionFail) {
    const struct {
        const char* name;
        const char* preferences;
    } cases[] = {
        {"not JSON", "{"},
        {"not an object", "[false]"},
        {"not a boolean", R"({"shareStatistics":"no"})"},
    };
    for (const auto& c : cases) {
        // Every case overwrites the same preferences file, and each must surface as some
        // nlohmann::json exception thrown from the constructor.
        preferences(c.preferences);
        EXPECT_THROW(GameSession(state, dir / "given", commit, server, false),
                     nlohmann::json::exception)
            << c.name;
    }
    EXPECT_TRUE(given.settle(0).empty());
}

TEST_F(Session, WithdrawnConsentForgetsTheSessionAndStartsNothing) {
    {
        GameSession session(state, dir / "given", commit, server, false);
        // The session file is written after construction; the forced tick after consent is
        // withdrawn must delete it together with the queue, while installation.json stays.
        writeFile(session.reportPath(), R"({"schema":1,"samples":[]})");
        preferences(R"({"shareStatistics":false})");
        session.tick(true);
        EXPECT_TRUE(session.reportPath().empty());
        EXPECT_TRUE(fileNames(state / "telemetry" / "queue").empty());
        EXPECT_TRUE(fileNames(state / "telemetry" / "sessions").empty());
        EXPECT_TRUE(std::filesystem::exists(state / "telemetry" / "installation.json"));

        preferences(R"({"shareStatistics":true})");
        // Consent restored after a withdrawal does not revive the session.
        session.tick(true);  // inert for good
    }
    EXPECT_TRUE(given.settle(0).empty());
}

TEST_F(Session, MalformedPreferencesAtAHandOverAreLoggedOncePerDueTick) {
    test::FakeClock clock;
    LogCapture log;
    {
        GameSession session(state, dir / "given", commit, server, false);
        // Malformed preferences after construction are logged at the due tick instead of throwing,
        // with the parse error's text after the "Rendering statistics: " prefix.
        preferences("{");
        session.tick(false);
        session.tick(false);  // not due yet
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_TRUE(log.lines[0].starts_with("Rendering statistics: [json.exception.parse_error"))
            << log.lines[0];
        clock.advance(30s);
        session.tick(false);
        EXPECT_EQ(log.lines.size(), 2u);
        // Unreadable preferences block the hand-over.
        EXPECT_TRUE(given.settle(0).empty());

        preferences("{}");
        // Readable preferences without shareStatistics count as consent, so this forced tick hands
        // over.
        session.tick(true);
        EXPECT_FALSE(session.reportPath().empty());
        EXPECT_EQ(given.settle(1).size(), 1u);
    }
    EXPECT_EQ(given.settle(2).size(), 2u);
    // The destructor hands over without logging anything new.
    EXPECT_EQ(log.lines.size(), 2u);
}

}  // namespace
}  // namespace pel::telemetry
