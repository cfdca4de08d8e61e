// The launcher release that the build assembles and the bootstrap carries: its
// manifest, the files it ships, and licence texts for everything the launcher links.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "tests/bootstrap/bootstrap_fixture.h"
#include "tests/support/bytes.h"
#include "updates/updater.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace pel::test {
namespace {

// Standard output of a shell command.
std::string commandOutput(const std::string& command) {
    std::string output;
    // Only standard output is captured; an empty result also stands for a command that could not
    // be started.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return output;
    char buffer[4096];
    // Reads until fread returns 0, at end of output or on an error.
    for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, count);
    ::pclose(pipe);
    return output;
}

std::vector<std::string> listedPaths() {
    const json manifest = launcherReleaseManifest();
    std::vector<std::string> paths;
    // Paths are kept in manifest order, so tests can check that order.
    for (const json& entry : manifest.at("files")) paths.push_back(entry.at("path"));
    return paths;
}

TEST(LauncherRelease, ItsManifestDescribesTheFolderExactly) {
    const json manifest = launcherReleaseManifest();
    // The built manifest must pass the same validation the updater applies to a launcher manifest.
    EXPECT_NO_THROW(pel::updates::validateManifest(manifest, pel::updates::Component::launcher));
    EXPECT_EQ(manifest.at("component"), "launcher");
    // The publication time must have six fractional digits and an explicit +00:00 offset.
    EXPECT_TRUE(std::regex_match(manifest.at("published").get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}\+00:00)")))
        << manifest.at("published");

    const std::vector<std::string> paths = listedPaths();
    // std::string compares by byte, so e.g. "B.txt" comes before "a.txt".
    EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end())) << "files not in byte order of path";
    std::set<std::string> inFolder;
    for (const fs::directory_entry& file : fs::recursive_directory_iterator(launcherRelease()))
        if (!file.is_directory()) inFolder.insert(fs::relative(file.path(), launcherRelease()).string());
    // The set comparison catches both files missing from the manifest and files the manifest lists
    // but the folder lacks.
    EXPECT_EQ(inFolder, std::set<std::string>(paths.begin(), paths.end()));

    for (const json& entry : manifest.at("files")) {
        const fs::path file = launcherRelease() / entry.at("path").get<std::string>();
        EXPECT_EQ(fs::file_size(file), entry.at("size")) << file;
        EXPECT_EQ(pel::updates::sha256(file), entry.at("sha256")) << file;
        // Exactly one entry, the launcher executable, is marked executable.
        EXPECT_EQ(entry.at("executable"), entry.at("path") == "pellmora_launcher.exe") << file;
    }
}

TEST(LauncherRelease, ShipsTheLauncherWithItsSdlLibraryPicturesAndFonts) {
    const fs::path launcherDir = fs::path(PEL_BINARY_DIR) / "launcher-dir";
    const fs::path dejavu = "/usr/share/fonts/truetype/dejavu";
    const std::vector<std::pair<std::string, fs::path>> origins = {
        {"pellmora_launcher.exe", launcherDir / "pellmora_launcher.exe"},
        {"launcher.png", launcherDir / "launcher.png"},
        {"pellmora.png", launcherDir / "pellmora.png"},
        {"sans.ttf", dejavu / "DejaVuSans.ttf"},
        {"serif.ttf", dejavu / "DejaVuSerif.ttf"},
        {"NOTICE.md", fs::path(PEL_SOURCE_DIR) / "resources" / "NOTICE.md"}};
    // Each shipped file must be a byte-for-byte copy of where it comes from in the build, the
    // system fonts or the source resources.
    for (const auto& [path, origin] : origins)
        EXPECT_TRUE(sameBytes(readFile(launcherRelease() / path), readFile(origin))) << path;

    // The launcher in the release loads the SDL library beside it, and that library
    // is the one the system gives the built launcher.
    const fs::path launcher = launcherRelease() / "pellmora_launcher.exe";
    // Captures the path ldd resolved the SDL library to, from a line such as "libSDL2-2.0.so.0 =>
    // /some/dir/libSDL2-2.0.so.0 (...)".
    const std::regex sdl(R"(libSDL2-2\.0\.so\.0 => (\S+))");
    std::smatch inRelease, inBuild;
    const std::string releaseLinks = commandOutput("ldd '" + launcher.string() + "'");
    const std::string buildLinks = commandOutput("ldd '" + (launcherDir / "pellmora_launcher.exe").string() + "'");
    ASSERT_TRUE(std::regex_search(releaseLinks, inRelease, sdl)) << releaseLinks;
    ASSERT_TRUE(std::regex_search(buildLinks, inBuild, sdl)) << buildLinks;
    // The release's launcher must resolve SDL to the copy in the release folder itself.
    EXPECT_EQ(fs::path(inRelease[1].str()), launcherRelease() / "libSDL2-2.0.so.0");
    // That copy must be the very library ldd resolves for the launcher in the build folder.
    EXPECT_TRUE(sameBytes(readFile(launcherRelease() / "libSDL2-2.0.so.0"), readFile(inBuild[1].str())));
}

TEST(LauncherRelease, CarriesALicenceForEveryLibraryTheLauncherLinks) {
    // libm and libc share one licence text, so several libraries may map to the same file.
    const std::map<std::string, std::string> licenceOf = {
        {"libSDL2-2.0.so.0", "SDL2.txt"},     {"libcurl.so.4", "curl.txt"},
        {"libcrypto.so.3", "OpenSSL.txt"},    {"libstb.so.0", "stb.txt"},
        {"libstdc++.so.6", "libstdc++.txt"},  {"libgcc_s.so.1", "libgcc.txt"},
        {"libm.so.6", "glibc.txt"},           {"libc.so.6", "glibc.txt"}};
    std::set<std::string> needed;
    const std::string dynamic =
        commandOutput("readelf -d '" + (launcherRelease() / "pellmora_launcher.exe").string() + "'");
    // Matches readelf dynamic lines such as "(NEEDED) Shared library: [libc.so.6]" and captures
    // "libc.so.6".
    const std::regex neededLine(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])");
    for (auto it = std::sregex_iterator(dynamic.begin(), dynamic.end(), neededLine);
         it != std::sregex_iterator(); ++it)
        needed.insert((*it)[1]);
    // An empty set means readelf gave no dynamic section, which would make the loop below pass
    // without checking anything.
    ASSERT_FALSE(needed.empty()) << dynamic;

    const std::vector<std::string> paths = listedPaths();
    const auto listed = [&](const std::string& licence) {
        return std::find(paths.begin(), paths.end(), "licenses/" + licence) != paths.end();
    };
    for (const std::string& library : needed) {
        // A newly linked library with no entry in licenceOf stops the test, so each new dependency
        // needs a licence chosen for it.
        ASSERT_TRUE(licenceOf.count(library)) << "no licence text chosen for " << library;
        EXPECT_TRUE(listed(licenceOf.at(library))) << library;
    }
    // Compiled in, or shipped as data.
    for (const char* licence : {"Dear-ImGui.txt", "DejaVu.txt", "nlohmann-json.txt"})
        EXPECT_TRUE(listed(licence)) << licence;
}

TEST(LauncherRelease, LicenceTextsComeFromTheirPackagesAndTheNoticeNamesThem) {
    std::ifstream list(fs::path(PEL_SOURCE_DIR) / "resources" / "licenses.txt");
    const std::string notice = readFile(launcherRelease() / "NOTICE.md");
    std::size_t count = 0;
    for (std::string line; std::getline(list, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name, package;
        fields >> name >> package;
        ++count;
        EXPECT_TRUE(sameBytes(readFile(launcherRelease() / "licenses" / name),
                              readFile(fs::path("/usr/share/doc") / package / "copyright")))
            << name;
        // The notice must name each licence file as `licenses/<name>` in backticks.
        EXPECT_NE(notice.find("`licenses/" + name + "`"), std::string::npos) << name;
    }
    const std::vector<std::string> paths = listedPaths();
    // rfind with position 0 is a prefix test; equal counts mean every licence file the manifest
    // lists is in the list file as well.
    EXPECT_EQ(count, static_cast<std::size_t>(std::count_if(paths.begin(), paths.end(), [](const std::string& p) {
                  return p.rfind("licenses/", 0) == 0;
              })));
}

}  // namespace
}  // namespace pel::test
