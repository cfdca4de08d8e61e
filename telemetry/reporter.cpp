// The reporter's consent, identifiers, play sessions and event queue on disk.
#include <array>
#include <cstdint>
#include <vector>

#include "platform/random.h"
#include "telemetry/clock.h"
#include "telemetry/json_file.h"
#include "telemetry/telemetry.h"

namespace pel::telemetry {

namespace {

std::string randomId() {
    std::array<std::uint32_t, 16> words{};
    platform::randomBytes(words.data(), sizeof words);
    std::string bytes;
    bytes.reserve(64);
    for (const std::uint32_t word : words)
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(word >> (8 * i)));
    return pel::updates::sha256Text(bytes);
}

// An installation id is kept whatever its characters, as long as it is a 64-byte text;
// anything unreadable simply gets a fresh id.
std::string storedInstallation(const std::filesystem::path& file) {
    if (!std::filesystem::is_regular_file(file)) return {};
    try {
        const nlohmann::json stored = read(file);
        const nlohmann::json& id = stored.at("id");
        if (id.is_string()) return id.get<std::string>();
    } catch (const std::exception&) {
    }
    return {};
}

void deleteEntries(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        entries.push_back(entry.path());
    for (const auto& entry : entries) std::filesystem::remove(entry);
}

}  // namespace

Reporter::Reporter(pel::updates::Client& client, bool consent)
    : client(client),
      profile(machineProfile()),
      profileHash(pel::updates::sha256Text(compactAscii(profile))) {
    std::filesystem::create_directories(folder("queue"));
    std::filesystem::create_directories(folder("sessions"));
    std::filesystem::create_directories(folder("profiles"));
    pel::updates::atomicJson(folder("profiles") / (profileHash + ".json"), profile);

    const auto installationFile = client.root / "telemetry" / "installation.json";
    installation = storedInstallation(installationFile);
    if (installation.size() != 64) {
        installation = randomId();
        pel::updates::atomicJson(installationFile, nlohmann::json{{"id", installation}});
    }
    enabled = consent;
    nextFlush = now();
}

Reporter::~Reporter() {
    enabled = false;
    try {
        if (worker.joinable()) worker.join();
    } catch (...) {
    }
}

std::filesystem::path Reporter::folder(const char* name) const {
    return client.root / "telemetry" / name;
}

std::string Reporter::launch(const std::string& commit) {
    if (!enabled) return {};
    std::string session;
    try {
        session = randomId();
        pel::updates::atomicJson(folder("sessions") / pathFromUtf8(session + ".profile.json"),
                                 nlohmann::json{{"hash", profileHash}});
        queue(nlohmann::json{{"kind", "launch"}, {"session", session}, {"commit", commit}});
    } catch (...) {
        return {};
    }
    nextFlush = now();
    return session;
}

std::filesystem::path Reporter::reportPath(const std::string& id) const {
    if (id.empty()) return {};
    return folder("sessions") / pathFromUtf8(id + ".json");
}

void Reporter::sharing(bool consent) {
    enabled = consent;
    if (!consent) {
        // A running flush sees the cleared flag and stops after the entry under way;
        // only once it has ended may its files go.
        if (worker.joinable()) worker.join();
        deleteEntries(folder("queue"));
        deleteEntries(folder("sessions"));
    }
    nextFlush = now();
}

void Reporter::queue(nlohmann::json event) {
    if (!enabled) return;
    event["installation"] = installation;
    if (!event.contains("profileHash")) event["profileHash"] = profileHash;
    event["schema"] = 1;
    // Named by its content, so the same event queued twice stays one file.
    const std::string id = pel::updates::sha256Text(compactAscii(event));
    event["id"] = id;
    pel::updates::atomicJson(folder("queue") / pathFromUtf8(id + ".json"), event);
}

}  // namespace pel::telemetry
