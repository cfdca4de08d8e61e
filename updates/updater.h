// The update client: release manifests, object store, releases and activation,
// pause/resume, moving and uninstalling the game, and the statistics POST.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace pel::updates {

// validateManifest maps launcher to "launcher" and every other value to "game".
enum class Component { game = 0, launcher = 1 };

// Each manifest's "platform" field must equal this text.
inline constexpr const char* platform = "windows-x64";

// A player-facing label with bytes done out of bytes measured; a move reports copied bytes against
// the total it measured beforehand.
struct Progress {
    std::string label;
    std::uint64_t done;
    std::uint64_t total;
};

using ProgressCallback = std::function<void(const Progress&)>;

// Throws with the player's sentence at the first rule broken and returns nothing on success.
void validateManifest(const nlohmann::json& manifest, Component component);

std::string sha256(const std::filesystem::path& file);
std::string sha256Text(const std::string& text);
// Writes the document to file.tmp, then replaces the file, failing on a link at either name.
void atomicJson(const std::filesystem::path& file, const nlohmann::json& value);

class Client {
public:
    Client(std::filesystem::path stateDirectory, std::string baseUrl, bool allowLocalHttp);

    std::filesystem::path installationRoot() const;
    nlohmann::json installedComponent(Component component) const;
    nlohmann::json installed() const;
    nlohmann::json installedLauncher() const;
    std::filesystem::path gameRoot() const;
    std::filesystem::path launcherRoot() const;
    nlohmann::json pending() const;
    void pauseDownload(bool paused);

    nlohmann::json checkComponent(Component component);
    nlohmann::json check();
    nlohmann::json checkLauncher();
    void installComponent(const nlohmann::json& manifest, const ProgressCallback& progress,
                          const std::atomic<bool>& cancel, Component component);
    void install(const nlohmann::json& manifest, const ProgressCallback& progress,
                 const std::atomic<bool>& cancel);
    void installLauncher(const nlohmann::json& manifest, const ProgressCallback& progress,
                         const std::atomic<bool>& cancel);

    void moveGame(const std::filesystem::path& target, const ProgressCallback& progress);
    void uninstallGame();

    nlohmann::json post(const std::string& route, const nlohmann::json& body) const;

    // The state directory: game moves refuse destinations inside it or containing it, and launcher
    // releases live under root/launcher/releases.
    std::filesystem::path root;
    // The base URL to which post appends its route.
    std::string server;
};

}  // namespace pel::updates
