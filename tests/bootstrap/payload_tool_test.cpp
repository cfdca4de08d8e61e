// The payload tool on a small release: the exact text of the index, one resource per
// entry in the assembly file, and the releases it refuses to turn into a payload.
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "tests/bootstrap/bootstrap_fixture.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace pel::test {
namespace {

// The one hash shared by B.txt and a.txt, whose contents are the same.
const char* const sameSha = "a6328afc76e9db71da297ebff4b0d3e7a7eb3b01d917c05a6573fef121b6ecb6";

json entry(const char* path, const char* sha256, int size, bool executable = false) {
    // Entries take their four fields; the tool's index prints them in its own key order whatever
    // order is built here.
    return {{"executable", executable}, {"path", path}, {"sha256", sha256}, {"size", size}};
}

class PayloadTool : public BootstrapTest {
protected:
    void SetUp() override {
        BootstrapTest::SetUp();
        // B.txt sorts before a.txt by byte (0x42 < 0x61), so the file list below is in path order.
        for (const auto& [path, bytes] :
             std::map<std::string, std::string>{{"B.txt", "same\n"},
                                                {"a.txt", "same\n"},
                                                {"launcher.png", "png\n"},
                                                {"pellmora_launcher.exe", "exe\n"},
                                                {"sans.ttf", "sans\n"},
                                                {"serif.ttf", "serif\n"}})
            writeFile(release() / path, bytes);
        // Written with the JSON library's sorted keys: the index puts them in order.
        manifest_ = {
            {"format", 1},
            {"platform", "windows-x64"},
            {"commit", "0123456789abcdef0123456789abcdef01234567"},
            {"component", "launcher"},
            {"revision", std::string(64, 'e')},
            {"published", "2026-01-02T03:04:05.678901+00:00"},
            {"files",
             {entry("B.txt", sameSha, 5), entry("a.txt", sameSha, 5),
              entry("launcher.png", "33d8344a7135c42aa3876706b908f95b702d83ff53e05e4aaff17c07bf67a98e", 4),
              entry("pellmora_launcher.exe",
                    "cd47d6ce8c25e5c92422bfc6e63ae848644460075916584426db7355a2d128a1", 4, true),
              entry("sans.ttf", "98db422fd5c1038a5c9b2825d384a5de348df680f10e92cb6bc46975e15fc16b", 5),
              entry("serif.ttf", "aaa012c53489a9c033be725a944de494f56d167880da8db5fbe89af6ef0df294", 6)}}};
    }

    // The release holds just the six files written in SetUp, each matching its manifest entry.
    fs::path release() const { return temp_ / "release"; }
    fs::path index() const { return temp_ / "out" / "index.json"; }
    // Both outputs go into temp_/"out", which SetUp does not create.
    fs::path assembly() const { return temp_ / "out" / "payload.s"; }

    Finished writePayload() {
        // The manifest is written anew on each call, so a change made to manifest_ before the call
        // is what the tool reads.
        writeFile(temp_ / "manifest.json", manifest_.dump(2));
        return run(payloadTool(), {"--release", release().string(), "--manifest",
                                   (temp_ / "manifest.json").string(), "--index", index().string(),
                                   "--assembly", assembly().string()});
    }

    json manifest_;
};

// The index byte for byte: the manifest with its keys in the tool's order, two-space indents, and
// resource numbers counting up from 1000 in file order, ending in a newline.
const char* const expectedIndex = R"({
  "manifest": {
    "format": 1,
    "platform": "windows-x64",
    "commit": "0123456789abcdef0123456789abcdef01234567",
    "files": [
      {
        "path": "B.txt",
        "sha256": "a6328afc76e9db71da297ebff4b0d3e7a7eb3b01d917c05a6573fef121b6ecb6",
        "size": 5,
        "executable": false
      },
      {
        "path": "a.txt",
        "sha256": "a6328afc76e9db71da297ebff4b0d3e7a7eb3b01d917c05a6573fef121b6ecb6",
        "size": 5,
        "executable": false
      },
      {
        "path": "launcher.png",
        "sha256": "33d8344a7135c42aa3876706b908f95b702d83ff53e05e4aaff17c07bf67a98e",
        "size": 4,
        "executable": false
      },
      {
        "path": "pellmora_launcher.exe",
        "sha256": "cd47d6ce8c25e5c92422bfc6e63ae848644460075916584426db7355a2d128a1",
        "size": 4,
        "executable": true
      },
      {
        "path": "sans.ttf",
        "sha256": "98db422fd5c1038a5c9b2825d384a5de348df680f10e92cb6bc46975e15fc16b",
        "size": 5,
        "executable": false
      },
      {
        "path": "serif.ttf",
        "sha256": "aaa012c53489a9c033be725a944de494f56d167880da8db5fbe89af6ef0df294",
        "size": 6,
        "executable": false
      }
    ],
    "component": "launcher",
    "revision": "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee",
    "published": "2026-01-02T03:04:05.678901+00:00"
  },
  "resources": {
    "B.txt": 1000,
    "a.txt": 1001,
    "launcher.png": 1002,
    "pellmora_launcher.exe": 1003,
    "sans.ttf": 1004,
    "serif.ttf": 1005
  }
}
)";

TEST_F(PayloadTool, WritesTheIndexInItsExactTextForm) {
    const Finished finished = writePayload();

    ASSERT_EQ(finished.exitCode, 0) << finished.err;
    // Compared as text, so key order, indentation and the final newline all count.
    EXPECT_EQ(readFile(index()), expectedIndex);
}

TEST_F(PayloadTool, EmbedsTheIndexAndEachEntryAsAResourceOfItsOwn) {
    ASSERT_EQ(writePayload().exitCode, 0);
    const std::string text = readFile(assembly());

    std::vector<std::string> included;
    // Each .incbin line names one file that the assembler embeds.
    const std::regex incbin("\\.incbin \"([^\"]+)\"");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), incbin); it != std::sregex_iterator(); ++it)
        included.push_back((*it)[1]);
    std::vector<std::string> expected = {index().string()};
    // The index comes first, then every file in manifest order; B.txt and a.txt get a resource
    // each although their hash is the same.
    for (const char* path : {"B.txt", "a.txt", "launcher.png", "pellmora_launcher.exe", "sans.ttf", "serif.ttf"})
        expected.push_back((release() / path).string());
    EXPECT_EQ(included, expected);

    std::vector<int> numbers;
    // Each table row pairs a resource number with its pel_resource_ label.
    const std::regex row("\\.quad (\\d+), pel_resource_");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), row); it != std::sregex_iterator(); ++it)
        numbers.push_back(std::stoi((*it)[1]));
    // Number 1 is the index and 1000 to 1005 the six files, so the count below is 7.
    EXPECT_EQ(numbers, (std::vector<int>{1, 1000, 1001, 1002, 1003, 1004, 1005}));
    EXPECT_NE(text.find("pel_embedded_resource_count:\n\t.quad 7\n"), std::string::npos);
}

struct Refusal {
    const char* name;
    // Spoils either the manifest before it is written or the release folder.
    std::function<void(json& manifest, const fs::path& release)> apply;
};

// Failure messages name the case rather than dumping its bytes.
void PrintTo(const Refusal& value, std::ostream* out) { *out << value.name; }

class PayloadToolRefusal : public PayloadTool, public ::testing::WithParamInterface<Refusal> {};

TEST_P(PayloadToolRefusal, WritesNoPayload) {
    // The change is made before writePayload writes the manifest and runs the tool.
    GetParam().apply(manifest_, release());

    const Finished finished = writePayload();

    EXPECT_EQ(finished.exitCode, 1);
    EXPECT_NE(finished.err, "");
    // Neither output may exist, not even in part, after a refusal.
    EXPECT_FALSE(fs::exists(index()));
    EXPECT_FALSE(fs::exists(assembly()));
}

INSTANTIATE_TEST_SUITE_P(
    Releases, PayloadToolRefusal,
    ::testing::Values(
        Refusal{"FileDiffersFromItsEntry",
                [](json&, const fs::path& release) { writeFile(release / "sans.ttf", "SANS\n"); }},
        Refusal{"FilesOutOfPathOrder",
                [](json& manifest, const fs::path&) {
                    // Swapping the first two entries puts a.txt before B.txt, breaking byte order
                    // of path.
                    std::swap(manifest["files"][0], manifest["files"][1]);
                }},
        Refusal{"GameManifest", [](json& manifest, const fs::path&) { manifest["component"] = "game"; }}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pel::test
