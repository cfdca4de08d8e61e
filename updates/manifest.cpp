// The rules of a release manifest. Nothing of a release is downloaded, copied,
// activated, moved or started before its manifest has passed them.
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_set>

#include "updates/internal.h"
#include "updates/updater.h"

namespace pel::updates {

namespace {

using nlohmann::json;

constexpr std::size_t maximumEntries = 20000;
constexpr std::size_t maximumPathBytes = 240;
constexpr std::uint64_t maximumFileBytes = 1073741824;       // 1 GiB
constexpr std::uint64_t maximumReleaseBytes = 8589934592;    // 8 GiB
constexpr std::uint64_t maximumLauncherBytes = 268435456;    // 256 MiB
constexpr std::size_t maximumLauncherEntries = 512;

constexpr std::array launcherFiles{"pellmora_launcher.exe", "sans.ttf", "serif.ttf",
                                   "launcher.png"};
constexpr std::array gameFiles{"pellmora.exe", "data/combat.json", "data/gameplay.json"};

const std::string incompatible = "Version incompatible avec ce lanceur.";

// Lookups by string_view into a set of strings, so ancestors need no copies.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
        return std::hash<std::string_view>{}(text);
    }
};
using PathSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

bool isLowerHex(const std::string& text, std::size_t length) {
    if (text.size() != length) return false;
    for (const char character : text)
        if (!((character >= '0' && character <= '9') || (character >= 'a' && character <= 'f')))
            return false;
    return true;
}

bool isPathCharacter(char character) {
    return (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z') ||
           (character >= '0' && character <= '9') || character == '_' || character == '.' ||
           character == '/' || character == '+' || character == ' ' || character == '-';
}

char lower(char character) {
    return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a')
                                                 : character;
}

char upper(char character) {
    return character >= 'a' && character <= 'z' ? static_cast<char>(character - 'a' + 'A')
                                                 : character;
}

// Windows opens a device instead of a file for these names, whatever the extension.
bool isDeviceName(std::string_view part) {
    const std::string_view stem = part.substr(0, part.find('.'));
    std::string name;
    for (const char character : stem) name += upper(character);
    if (name == "CON" || name == "PRN" || name == "AUX" || name == "NUL") return true;
    return name.size() == 4 && (name.starts_with("COM") || name.starts_with("LPT")) &&
           name[3] >= '0' && name[3] <= '9';
}

// A part that Windows would rename, resolve elsewhere, or open as a device.
bool isBadPart(std::string_view part) {
    return part.empty() || part == "." || part == ".." || part.back() == '.' ||
           part.back() == ' ' || isDeviceName(part);
}

bool isValidPath(const std::string& path) {
    if (path.empty() || path.size() > maximumPathBytes || path.front() == '/' ||
        path.back() == '/')
        return false;
    for (const char character : path)
        if (!isPathCharacter(character)) return false;
    std::string_view rest = path;
    for (;;) {
        const std::size_t slash = rest.find('/');
        if (isBadPart(rest.substr(0, slash))) return false;
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return path.find("//") == std::string::npos;
}

// The JSON library converts a float outside the 64-bit range with undefined
// behaviour (on x86 such a size came out as 0 and passed every limit); a size that
// large, or a negative one, is above every limit.
std::uint64_t sizeOf(const json& size) {
    if (size.is_number_float()) {
        const double value = size.get<double>();
        if (!(value > -1.0 && value < 18446744073709551616.0))
            return std::numeric_limits<std::uint64_t>::max();
    }
    return size.get<std::uint64_t>();
}

std::string lowered(const std::string& path) {
    std::string result = path;
    for (char& character : result) character = lower(character);
    return result;
}

void checkHeader(const json& manifest, Component component) {
    if (manifest.at("format") != 1) detail::fail(incompatible);
    if (manifest.at("platform") != platform) detail::fail(incompatible);
    if (!isLowerHex(manifest.at("revision").get<std::string>(), 64)) detail::fail(incompatible);
    if (!isLowerHex(manifest.at("commit").get<std::string>(), 40)) detail::fail(incompatible);
    const std::string expected = component == Component::launcher ? "launcher" : "game";
    if (manifest.value("component", expected) != expected)
        detail::fail("Composant de mise à jour incorrect.");
}

}  // namespace

void validateManifest(const json& manifest, Component component) {
    checkHeader(manifest, component);

    const auto files = manifest.find("files");
    if (files == manifest.end() || !files->is_array() || files->empty() ||
        files->size() > maximumEntries)
        detail::fail("Liste de fichiers invalide.");

    PathSet paths;
    paths.reserve(files->size());
    std::uint64_t total = 0;
    for (const json& entry : *files) {
        const std::string path = entry.at("path").get<std::string>();
        const std::uint64_t size = sizeOf(entry.at("size"));
        std::string lowerPath = lowered(path);
        const auto invalid = [&path] { detail::fail("Fichier de version invalide : " + path); };
        if (!isValidPath(path)) invalid();
        // Windows folds letter case, so two such paths would be one file there.
        if (!paths.insert(std::move(lowerPath)).second) invalid();
        if (!isLowerHex(entry.at("sha256").get<std::string>(), 64)) invalid();
        if (size > maximumFileBytes || size > maximumReleaseBytes - total) invalid();
        const auto executable = entry.find("executable");
        if (executable != entry.end() && !executable->is_boolean())
            detail::fail("Permissions invalides.");
        total += size;
    }

    if (component == Component::launcher &&
        (total > maximumLauncherBytes || files->size() > maximumLauncherEntries))
        detail::fail("Paquet du lanceur trop volumineux.");

    auto requireFiles = [&](const auto& required) {
        for (const char* file : required)
            if (!paths.contains(std::string_view(file)))
                detail::fail(std::string("Version incomplète : ") + file);
    };
    if (component == Component::launcher) {
        requireFiles(launcherFiles);
    } else {
        requireFiles(gameFiles);
    }

    // A release directory cannot hold a file and a folder under one name.
    for (const std::string& path : paths) {
        for (std::size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0;
             slash = path.rfind('/', slash - 1)) {
            if (paths.contains(std::string_view(path).substr(0, slash)))
                detail::fail("Un fichier ne peut pas être un dossier.");
        }
    }
}

}  // namespace pel::updates
