// Fetching a component's current manifest, and installing a release: scan the
// object store, fetch and verify what is missing, assemble the release directory,
// then activate it by replacing "current.json" last.
#include <map>
#include <set>
#include <system_error>

#include "platform/files.h"
#include "updates/download.h"
#include "updates/internal.h"
#include "updates/store.h"
#include "updates/updater.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace pel::updates {

namespace {

// A manifest is small; a bigger answer is not one, whatever it holds.
constexpr std::uint64_t manifestLimit = 8388608;

// The bookkeeping of one install, kept in memory only.
class Installation {
public:
    Installation(const Client& client, const json& manifest, Component component,
                 const ProgressCallback& progress, const std::atomic<bool>& cancel)
        : client_(client), manifest_(manifest), component_(component), progress_(progress),
          cancel_(cancel) {}

    void prepare() {
        for (const json& entry : files()) total_ += entry.at("size").get<std::uint64_t>();
        directory_ = detail::componentDirectory(client_, component_);
        store_ = component_ == Component::launcher ? client_.root / "objects" : directory_ / "objects";
        release_ = directory_ / "releases" / manifest_.at("revision").get<std::string>();
        detail::ensureDirectory(directory_);
        detail::ensureDirectory(store_);
        detail::ensureDirectory(release_);
    }

    // The launcher that is already installed at this revision is left alone, but
    // only when every file is intact: a damaged one is not silently mixed.
    bool launcherAlreadyInstalled() const {
        const json installed = client_.installedLauncher();
        if (installed.empty() || installed.at("revision") != manifest_.at("revision")) return false;
        for (const json& entry : files()) {
            const fs::path file = release_ / entry.at("path").get<std::string>();
            if (platform::isSymlink(file) || !fs::is_regular_file(file) ||
                sha256(file) != entry.at("sha256").get<std::string>())
                detail::fail("Lanceur endommagé : relancez le fichier téléchargé.");
        }
        return true;
    }

    void recordDownload() const {
        atomicJson(directory_ / "download.json", {{"manifest", manifest_}, {"paused", false}});
    }

    void scan() {
        for (const json& entry : files()) {
            const std::string sha256 = entry.at("sha256").get<std::string>();
            const std::uint64_t size = entry.at("size").get<std::uint64_t>();
            ++count_[sha256];
            const fs::path object = detail::objectFile(store_, sha256);
            const fs::path partial = detail::partialFile(store_, sha256);
            detail::refuseSymlink(object);
            detail::refuseSymlink(partial);
            if (present_.count(sha256) || isVerified(object, sha256, size)) {
                present_.insert(sha256);
                done_ += size;
            } else if (std::uint64_t found; sizeIfRegular(partial, found) && found <= size) {
                partial_[sha256] = found;
                done_ += found;
            }
        }
        report("Reprise du téléchargement");
    }

    void fetchAndAssemble() {
        for (const json& entry : files()) {
            if (cancel_.load()) detail::fail("Installation annulée. La version précédente reste disponible.");
            const std::string path = entry.at("path").get<std::string>();
            const std::string sha256 = entry.at("sha256").get<std::string>();
            const std::uint64_t size = entry.at("size").get<std::uint64_t>();
            const fs::path object = detail::objectFile(store_, sha256);
            const fs::path destination = release_ / path;
            detail::refuseSymlink(object);
            detail::refuseSymlink(detail::partialFile(store_, sha256));
            detail::refuseSymlink(destination);
            if (!present_.count(sha256)) fetch(path, sha256, size);
            detail::ensureDirectory(destination.parent_path());
            copyIntoRelease(object, destination, entry.value("executable", false));
            report("Installation : " + path);
        }
        if (cancel_.load()) detail::fail("Installation annulée.");
    }

    // "manifest.json" first, "current.json" last: until that replacement the
    // previous release stays the active one.
    void activate() const {
        atomicJson(release_ / "manifest.json", manifest_);
        atomicJson(directory_ / "current.json", manifest_);
        if (component_ == Component::game) fs::remove(directory_ / "download.json");
    }

private:
    const json& files() const { return manifest_.at("files"); }

    void report(const std::string& label) const {
        if (progress_) progress_({label, done_, total_});
    }

    static bool sizeIfRegular(const fs::path& file, std::uint64_t& size) {
        std::error_code error;
        if (!fs::is_regular_file(file, error)) return false;
        size = fs::file_size(file, error);
        return !error;
    }

    // The release directory may be the active one (a repair, or a second run of the
    // same update): each file is written beside its place and renamed over it, so an
    // interrupted copy never leaves a truncated file in a release that can start.
    // '~' never appears in a manifest path, so the side file is nobody's file.
    static void copyIntoRelease(const fs::path& object, const fs::path& destination,
                                bool executable) {
        fs::path side = destination;
        side += "~";
        // A link left there is removed, never written through.
        fs::remove(side);
        fs::copy_file(object, side);
        // Objects carry no permission of their own; where a program needs an
        // execute bit to start, the entry's flag is what grants it.
        if (executable)
            fs::permissions(side, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                            fs::perm_options::add);
        fs::rename(side, destination);
    }

    static bool isVerified(const fs::path& object, const std::string& sha256, std::uint64_t size) {
        std::uint64_t found = 0;
        return sizeIfRegular(object, found) && found == size && updates::sha256(object) == sha256;
    }

    void fetch(const std::string& path, const std::string& sha256, std::uint64_t size) {
        const fs::path partial = detail::partialFile(store_, sha256);
        const std::uint64_t base = partial_.count(sha256) ? partial_.at(sha256) : 0;
        const std::uint64_t copies = count_.at(sha256);
        ProgressCallback adapter;
        if (progress_) {
            // Unsigned arithmetic wraps, so the sum is exact even while the file has
            // restarted below its resumed size.
            adapter = [this, &path, base, copies](const Progress& report) {
                progress_({path, done_ - base * copies + report.done * copies, total_});
            };
        }
        detail::download(client_.server + "/objects/" + sha256, partial, size, adapter, cancel_, true);
        if (!isVerified(partial, sha256, size)) {
            std::error_code ignored;
            fs::remove(partial, ignored);
            detail::fail("Intégrité incorrecte : " + path + ". Réessayez la mise à jour.");
        }
        platform::replaceFile(partial, detail::objectFile(store_, sha256));
        done_ += (size - base) * copies;
        present_.insert(sha256);
    }

    const Client& client_;
    const json& manifest_;
    const Component component_;
    const ProgressCallback& progress_;
    const std::atomic<bool>& cancel_;
    fs::path directory_;
    fs::path store_;
    fs::path release_;
    std::uint64_t total_ = 0;
    std::uint64_t done_ = 0;
    std::map<std::string, std::uint64_t> count_;
    std::map<std::string, std::uint64_t> partial_;
    std::set<std::string> present_;
};

}  // namespace

json Client::checkComponent(Component component) {
    const fs::path temporary = root / "available.tmp";
    detail::refuseSymlink(temporary);
    const std::string url = server + "/current/" +
                            (component == Component::launcher ? "launcher-" : "") + platform + ".json";
    // A left-over file is rewritten from its first byte, never resumed.
    const std::atomic<bool> never{false};
    detail::download(url, temporary, manifestLimit, {}, never, false);
    json manifest = detail::read(temporary);
    validateManifest(manifest, component);
    fs::remove(temporary);
    return manifest;
}

json Client::check() { return checkComponent(Component::game); }

json Client::checkLauncher() { return checkComponent(Component::launcher); }

void Client::installComponent(const json& manifest, const ProgressCallback& progress,
                              const std::atomic<bool>& cancel, Component component) {
    validateManifest(manifest, component);
    Installation installation(*this, manifest, component, progress, cancel);
    installation.prepare();
    if (component == Component::launcher) {
        if (installation.launcherAlreadyInstalled()) return;
    } else {
        installation.recordDownload();
    }
    installation.scan();
    installation.fetchAndAssemble();
    installation.activate();
}

void Client::install(const json& manifest, const ProgressCallback& progress,
                     const std::atomic<bool>& cancel) {
    installComponent(manifest, progress, cancel, Component::game);
}

void Client::installLauncher(const json& manifest, const ProgressCallback& progress,
                             const std::atomic<bool>& cancel) {
    installComponent(manifest, progress, cancel, Component::launcher);
}

}  // namespace pel::updates
