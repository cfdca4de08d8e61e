// The client object and the queries of what is installed and what is pending.
#include <regex>
#include <system_error>

#include "platform/files.h"
#include "updates/internal.h"
#include "updates/store.h"
#include "updates/updater.h"
#include "updates/utf8_text.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace pel::updates {

namespace detail {

// The launcher always lives under root/launcher, while the game follows installationRoot(), which
// installation.json can move elsewhere; install and the queries below use this same split.
fs::path componentDirectory(const Client& client, Component component) {
    return component == Component::launcher ? client.root / "launcher" : client.installationRoot();
}

const char* executableName(Component component) {
    return component == Component::launcher ? "pellmora_launcher.exe" : "pellmora.exe";
}

fs::path objectFile(const fs::path& store, const std::string& sha256) { return store / sha256; }

// The ".part" suffix keeps an unfinished download beside its object under a different name, so
// pending() can count either one.
fs::path partialFile(const fs::path& store, const std::string& sha256) {
    return store / (sha256 + ".part");
}

void refuseSymlink(const fs::path& path) {
    if (platform::isSymlink(path)) fail("Lien symbolique refusé.");
}

}  // namespace detail

namespace {

// Plain HTTP only ever goes to this machine, and only when the caller allows it.
bool acceptedServer(const std::string& server, bool allowLocalHttp) {
    if (server.size() > 7 && server.compare(0, 8, "https://") == 0) return true;
    static const std::regex local("http://(127\\.0\\.0\\.1|localhost):[0-9]+(/[A-Za-z0-9_./-]*)?");
    return allowLocalHttp && std::regex_match(server, local);
}

}  // namespace

Client::Client(fs::path stateDirectory, std::string baseUrl, bool allowLocalHttp)
    : root(std::move(stateDirectory)), server(std::move(baseUrl)) {
    while (!server.empty() && server.back() == '/') server.pop_back();
    if (!acceptedServer(server, allowLocalHttp)) detail::fail("Une adresse HTTPS est requise.");
    detail::ensureDirectory(root);
    detail::ensureDirectory(root / "objects");
    detail::ensureDirectory(root / "releases");
}

fs::path Client::installationRoot() const {
    const fs::path file = root / "installation.json";
    // With no installation.json, the game installs under the state directory itself.
    if (!fs::exists(file)) return root;
    detail::refuseSymlink(file);
    const std::string directory = detail::read(file).at("directory").get<std::string>();
    if (!detail::isUtf8(directory))
        throw fs::filesystem_error("installation directory is not UTF-8", file,
                                   std::make_error_code(std::errc::illegal_byte_sequence));
    // The bytes are rebuilt as a u8string so the path is read as UTF-8 whatever the platform's
    // narrow encoding; the isUtf8 check above is its precondition.
    const fs::path path(std::u8string(directory.begin(), directory.end()));
    if (!path.has_root_directory()) detail::fail("Répertoire d’installation invalide.");
    return path;
}

// An empty object means "not installed". That is the result both when current.json is missing and
// when its release directory lacks the component's executable, so a half-copied release never
// counts.
json Client::installedComponent(Component component) const {
    const fs::path directory = detail::componentDirectory(*this, component);
    const fs::path current = directory / "current.json";
    // The symlink check comes before the existence test, so a link is refused even when it points
    // nowhere.
    detail::refuseSymlink(current);
    if (!fs::exists(current)) return json::object();
    json manifest = detail::read(current);
    validateManifest(manifest, component);
    const fs::path release = directory / "releases" / manifest.at("revision").get<std::string>();
    detail::refuseSymlink(release);
    if (!fs::is_regular_file(release / detail::executableName(component))) return json::object();
    return manifest;
}

json Client::installed() const { return installedComponent(Component::game); }

json Client::installedLauncher() const { return installedComponent(Component::launcher); }

// Returns an empty path when nothing is installed; otherwise the release directory named by the
// installed revision.
fs::path Client::gameRoot() const {
    const json manifest = installed();
    if (manifest.empty()) return {};
    return installationRoot() / "releases" / manifest.at("revision").get<std::string>();
}

fs::path Client::launcherRoot() const {
    const json manifest = installedLauncher();
    if (manifest.empty()) return {};
    return root / "launcher" / "releases" / manifest.at("revision").get<std::string>();
}

// Game downloads only. Adds "done" and "total" byte counts to the record from download.json, after
// its manifest passes the same validation as any other.
json Client::pending() const {
    const fs::path installation = installationRoot();
    const fs::path file = installation / "download.json";
    if (!fs::exists(file)) return json::object();
    detail::refuseSymlink(file);
    json record = detail::read(file);
    validateManifest(record.at("manifest"), Component::game);

    const fs::path store = installation / "objects";
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    // Each manifest entry is counted, so a hash listed twice counts twice, as in Installation's
    // totals.
    for (const json& entry : record.at("manifest").at("files")) {
        const std::string sha256 = entry.at("sha256").get<std::string>();
        const std::uint64_t size = entry.at("size").get<std::uint64_t>();
        total += size;
        // Sizes only: hashing here would make every start-up read the whole download.
        for (const fs::path& candidate :
             {detail::objectFile(store, sha256), detail::partialFile(store, sha256)}) {
            detail::refuseSymlink(candidate);
            std::error_code error;
            // The error_code overload turns an unreadable or missing file into a plain "not
            // there".
            if (fs::is_regular_file(candidate, error)) {
                const std::uint64_t found = fs::file_size(candidate);
                if (found <= size) {
                    done += found;
                    break;
                }
            }
        }
    }
    record["done"] = done;
    record["total"] = total;
    return record;
}

void Client::pauseDownload(bool paused) {
    json record = pending();
    if (record.empty()) return;
    record["paused"] = paused;
    // The record written back also keeps the "done" and "total" fields that pending() just added.
    atomicJson(installationRoot() / "download.json", record);
}

}  // namespace pel::updates
