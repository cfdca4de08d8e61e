// The background upload: the 30-second schedule, the flush thread and one flush,
// which turns the game's reports into events, announces the profile and posts the queue.
#include <cstdint>
#include <stdexcept>

#include "telemetry/clock.h"
#include "telemetry/json_file.h"
#include "telemetry/telemetry.h"

namespace pel::telemetry {

namespace {

constexpr auto flushInterval = std::chrono::seconds(30);
constexpr std::uintmax_t largestReport = 65536;
// Every queue entry looked at is counted, .json or not, so one flush examines at most 64.
constexpr int entriesPerFlush = 64;
constexpr std::size_t idLength = 64;

}  // namespace

// Starts at most one flush thread at a time. busy stays set until runFlush ends, so the join only
// reaps a thread that has already finished. A failed thread start still moves the next slot 30
// seconds on.
void Reporter::tick() {
    if (!enabled.load()) return;
    if (busy.load()) return;
    if (now() < nextFlush) return;
    try {
        if (worker.joinable()) worker.join();
        nextFlush = now() + flushInterval;
        busy = true;
        worker = std::thread([this] { runFlush(); });
    } catch (...) {
        nextFlush = now() + flushInterval;
        busy = false;
    }
}

// An exception leaving a thread function would call std::terminate, so all are caught here. busy
// is cleared whatever the outcome, which lets tick start the next flush.
void Reporter::runFlush() noexcept {
    try {
        flush();
    } catch (...) {
        // Already recorded in the status file; the next flush tries again.
    }
    busy = false;
}

// Reports become events first so that this same flush can post them. The own profile is announced
// before the queue and is put in announced so it is not sent twice. On failure the message goes to
// the status file and the exception is passed on.
void Reporter::flush() {
    if (!enabled) return;
    const std::filesystem::path status = client.root / "telemetry" / "status.json";
    try {
        scanReports();
        ensureProfile(profileHash);
        std::set<std::string> announced{profileHash};
        uploadQueue(announced);
        pel::updates::atomicJson(status, nlohmann::json{{"sent", true}, {"error", ""}});
    } catch (const std::exception& failure) {
        try {
            pel::updates::atomicJson(status,
                                     nlohmann::json{{"sent", false}, {"error", failure.what()}});
        } catch (...) {
        }
        throw;
    }
}

void Reporter::scanReports() {
    for (const auto& entry : std::filesystem::directory_iterator(folder("sessions"))) {
        // One bad report (half written, foreign, malformed) must not hold the others back.
        try {
            const std::filesystem::path& file = entry.path();
            if (file.extension() != ".json") continue;
            const std::string session = utf8Text(file.stem());
            // A session's "<id>.profile.json" has the stem "<id>.profile", which is 72 characters,
            // so this check skips it.
            if (session.size() != idLength) continue;
            if (entry.file_size() > largestReport) continue;
            const nlohmann::json report = read(file);
            const std::string digest = pel::updates::sha256Text(report.dump());
            const auto known = submitted.find(session);
            // A report unchanged since it was last queued is skipped. submitted lives only in
            // memory.
            if (known != submitted.end() && known->second == digest) continue;
            // Reports that fail these checks are not recorded in submitted, so every flush reads
            // them again.
            if (report.value("schema", std::int32_t{0}) != 1) continue;
            if (!report.contains("samples")) continue;

            std::string hash = profileHash;
            std::filesystem::path sessionProfile = file;
            sessionProfile.replace_extension(".profile.json");
            // The hash written by launch ties the report to the profile recorded for its session.
            // Without that file, the current profile is assumed.
            if (std::filesystem::exists(sessionProfile))
                hash = read(sessionProfile).at("hash").get<std::string>();

            queue(nlohmann::json{{"kind", "performance"},
                                 {"session", session},
                                 {"report", report},
                                 {"profileHash", hash}});
            submitted[session] = digest;
        } catch (const std::exception&) {
        }
    }
}

void Reporter::uploadQueue(std::set<std::string>& announced) {
    int examined = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder("queue"))) {
        if (!enabled) break;
        if (examined == entriesPerFlush) break;
        ++examined;
        const std::filesystem::path& file = entry.path();
        if (file.extension() != ".json") continue;
        const nlohmann::json event = read(file);
        const std::string hash = event.at("profileHash").get<std::string>();
        // Each other profile is announced once per flush, before its first event.
        if (announced.insert(hash).second) ensureProfile(hash);
        const nlohmann::json reply = client.post("/telemetry/event", event);
        // A read, parse or post failure, or a refusal, ends the flush by exception and leaves this
        // file and the rest queued. A file is removed only once it is accepted.
        if (!reply.value("accepted", false))
            throw std::runtime_error("Profil statistique non reconnu.");
        std::filesystem::remove(file);
    }
}

void Reporter::ensureProfile(const std::string& hash) {
    const nlohmann::json reply = client.post("/telemetry/profile", nlohmann::json{{"hash", hash}});
    if (!reply.value("needDetails", false)) return;
    if (!enabled) return;  // no details once sharing has been switched off
    // The current profile comes from memory. Any other profile comes from the profiles folder,
    // where each Reporter stores its profile under its hash.
    const nlohmann::json details =
        hash == profileHash ? profile : read(folder("profiles") / pathFromUtf8(hash + ".json"));
    client.post("/telemetry/profile", nlohmann::json{{"hash", hash}, {"profile", details}});
}

}  // namespace pel::telemetry
