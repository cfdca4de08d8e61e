// A state directory crafted with symbolic links that lead outside it: an install
// either refuses or replaces the link itself, and never writes through it.
#include <map>

#include "tests/helpers/hardening/hardening_fixture.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace pel::test {
namespace {

// Every file under `folder` with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        files[fs::relative(entry.path(), folder).string()] =
            entry.is_regular_file() ? readFile(entry.path()) : std::string("<folder>");
    return files;
}

struct Case {
    const char* name;
    // The link's place in the state directory ({rev} and {sha} are filled in) and
    // whether it points at the outside folder or at a file in it.
    std::string link;
    bool toFile;
    // The start of the refusal, or "" when replacing the link itself is as good.
    std::string refusal;
};

class CraftedState : public HardeningTest {};

TEST_F(CraftedState, NeverWritesThroughALink) {
    const json manifest = publishGame("s0", 1, 100000);
    const std::string revision = manifest.at("revision");
    std::string sha256;
    for (const json& entry : manifest.at("files"))
        if (entry.at("path") == "data/pack0.bin") sha256 = entry.at("sha256");

    const Case cases[] = {
        {"object store", "objects", false, "Lien symbolique refusé : "},
        {"releases folder", "releases", false, "Lien symbolique refusé : "},
        {"release directory", "releases/{rev}", false, "Lien symbolique refusé : "},
        {"folder inside the release", "releases/{rev}/data", false, "Lien symbolique refusé : "},
        {"copied file", "releases/{rev}/data/pack0.bin", true, "Lien symbolique refusé."},
        {"partial download", "objects/{sha}.part", true, "Lien symbolique refusé."},
        {"object", "objects/{sha}", true, "Lien symbolique refusé."},
        {"fetched manifest", "available.tmp", true, "Lien symbolique refusé."},
        {"download record", "download.json", true, ""},
        {"active release", "current.json", true, ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TempDir outside;
        writeFile(outside / "victim", "keep me");
        const fs::path state = temp / test.name;
        std::string link = test.link;
        if (auto at = link.find("{rev}"); at != std::string::npos) link.replace(at, 5, revision);
        if (auto at = link.find("{sha}"); at != std::string::npos) link.replace(at, 5, sha256);
        fs::create_directories((state / link).parent_path());
        fs::create_symlink(test.toFile ? outside / "victim" : outside.path(), state / link);
        const auto before = snapshot(outside.path());

        const LauncherResult result = runLauncher(
            {"--install", "--no-self-update", "--state", state.string(), "--url", server.url(),
             "--allow-local-http"},
            home());
        EXPECT_EQ(snapshot(outside.path()), before);
        if (test.refusal.empty()) {
            EXPECT_TRUE(result.exitCode == 0 || result.exitCode == 1) << result.err;
        } else {
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_EQ(result.err.rfind(test.refusal, 0), 0u) << result.err;
        }
    }
}

}  // namespace
}  // namespace pel::test
