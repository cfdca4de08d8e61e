// The rules of a release manifest.
#include <gtest/gtest.h>

#include <functional>

#include "updates/updater.h"

using nlohmann::json;
using pel::updates::Component;
using pel::updates::validateManifest;

namespace {

// One gibibyte, 1024 × 1024 × 1024 bytes; the per-file size cases sit on either side of it, and
// eight such files make the 8 GiB total cases.
constexpr std::uint64_t gib = 1073741824;
const std::string anySha(64, 'c');

// The size is a json rather than an integer so cases can pass unsigned, negative, fractional, text
// or boolean values through the same builder; it defaults to 1 byte.
json entry(const std::string& path, json size = 1) {
    return {{"path", path}, {"size", std::move(size)}, {"sha256", anySha}};
}

// Builds the smallest manifest the validator accepts for the given component. Cases depend on the
// entry order: for the game, files[0] is the executable, files[1] is data/combat.json and files[2]
// is data/gameplay.json; for the launcher, files[1] is sans.ttf.
json manifest(Component component) {
    json files = json::array();
    if (component == Component::game) {
        for (const char* path : {"pellmora.exe", "data/combat.json", "data/gameplay.json"})
            files.push_back(entry(path));
    } else {
        // The launcher list has four entries and the game list three, which is why the count-based
        // helpers subtract 4 or 3.
        for (const char* path : {"pellmora_launcher.exe", "sans.ttf", "serif.ttf", "launcher.png"})
            files.push_back(entry(path));
    }
    // The revision is 64 lowercase hex characters and the commit 40, the exact lengths the
    // revision and commit cases probe with 63, 65 and 39.
    return {{"format", 1},
            {"platform", "windows-x64"},
            {"revision", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"},
            {"commit", "0123456789abcdef0123456789abcdef01234567"},
            {"component", component == Component::game ? "game" : "launcher"},
            {"files", files}};
}

// Adds `count` small files under "extra/" to reach a number of entries.
void addFiles(json& document, std::size_t count) {
    // With the game's three base entries, addFiles(m, 20000 - 3) yields exactly 20000 entries.
    for (std::size_t index = 0; index < count; ++index)
        document["files"].push_back(entry("extra/" + std::to_string(index)));
}

// passes expects no exception; message expects a std::runtime_error with exactly the given text;
// keyError and typeError expect the library's json::out_of_range and json::type_error, raised when
// a required key is missing or holds the wrong JSON type.
enum class Kind { passes, message, keyError, typeError };

struct Case {
    const char* name;
    Component component;
    std::function<void(json&)> change;
    Kind kind;
    // Read only when kind is Kind::message; the other kinds leave it empty.
    std::string message = {};
};

Case passes(const char* name, Component component, std::function<void(json&)> change) {
    return {name, component, std::move(change), Kind::passes};
}
Case fails(const char* name, Component component, std::function<void(json&)> change,
           std::string message) {
    return {name, component, std::move(change), Kind::message, std::move(message)};
}
// Takes the expected Kind as an argument because both library exception kinds share this one
// helper.
Case libraryError(const char* name, Component component, std::function<void(json&)> change,
                  Kind kind) {
    return {name, component, std::move(change), kind};
}

// Each case starts from a freshly built manifest, so no case's change leaks into the next;
// SCOPED_TRACE tags any failure with the case name.
void check(const Case& c) {
    SCOPED_TRACE(c.name);
    json document = manifest(c.component);
    c.change(document);
    switch (c.kind) {
    case Kind::passes:
        EXPECT_NO_THROW(validateManifest(document, c.component));
        break;
    case Kind::message:
        try {
            validateManifest(document, c.component);
            // Reached only if validation returned normally, which for a Kind::message case is
            // itself the failure.
            ADD_FAILURE() << "passed";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(), c.message);
        }
        break;
    case Kind::keyError:
        EXPECT_THROW(validateManifest(document, c.component), json::out_of_range);
        break;
    case Kind::typeError:
        EXPECT_THROW(validateManifest(document, c.component), json::type_error);
        break;
    }
}

// Shared expected messages; each case compares against the exact text, accents included.
const std::string incompatible = "Version incompatible avec ce lanceur.";
const std::string wrongComponent = "Composant de mise à jour incorrect.";
const std::string badList = "Liste de fichiers invalide.";
const std::string tooLarge = "Paquet du lanceur trop volumineux.";
const std::string fileAsFolder = "Un fichier ne peut pas être un dossier.";
constexpr auto game = Component::game;
constexpr auto launcher = Component::launcher;

// Header cases check which manifest keys are required, which are optional, and in what order the
// checks run.
TEST(ValidateManifest, Header) {
    const Case cases[] = {
        passes("game", game, [](json&) {}),
        passes("launcher", launcher, [](json&) {}),
        passes("no component, game", game, [](json& m) { m.erase("component"); }),
        passes("no component, launcher", launcher, [](json& m) { m.erase("component"); }),
        passes("other keys kept", game,
               [](json& m) {
                   // Unknown top-level keys are accepted, so later manifests can add fields
                   // without breaking this validator.
                   m["published"] = "2024-06-01T00:00:00Z";
                   m["capabilities"] = {"rendering-statistics-v1"};
               }),
        passes("format 1.0", game, [](json& m) { m["format"] = 1.0; }),
        passes("format unsigned 1", game, [](json& m) { m["format"] = 1u; }),
        fails("format 2", game, [](json& m) { m["format"] = 2; }, incompatible),
        fails("format text", game, [](json& m) { m["format"] = "1"; }, incompatible),
        fails("format true", game, [](json& m) { m["format"] = true; }, incompatible),
        fails("platform", game, [](json& m) { m["platform"] = "linux-x64"; }, incompatible),
        fails("platform number", game, [](json& m) { m["platform"] = 64; }, incompatible),
        fails("revision upper case", game,
              [](json& m) { m["revision"] = std::string(64, 'A'); }, incompatible),
        fails("revision 63", game, [](json& m) { m["revision"] = std::string(63, 'a'); },
              incompatible),
        fails("revision 65", game, [](json& m) { m["revision"] = std::string(65, 'a'); },
              incompatible),
        fails("commit 39", game, [](json& m) { m["commit"] = std::string(39, 'a'); },
              incompatible),
        fails("commit not hexadecimal", game,
              [](json& m) { m["commit"] = std::string(39, 'a') + "g"; }, incompatible),
        fails("launcher for game", game, [](json& m) { m["component"] = "launcher"; },
              wrongComponent),
        fails("game for launcher", launcher, [](json& m) { m["component"] = "game"; },
              wrongComponent),
        fails("component case", game, [](json& m) { m["component"] = "Game"; }, wrongComponent),
        fails("platform checked before revision", game,
              [](json& m) {
                  // A revision of 5 would raise a type error if it were read first; expecting the
                  // incompatible message shows the platform is checked before the revision is
                  // read.
                  m["platform"] = "x";
                  m["revision"] = 5;
              },
              incompatible),
        libraryError("no format", game, [](json& m) { m.erase("format"); }, Kind::keyError),
        libraryError("no platform", game, [](json& m) { m.erase("platform"); }, Kind::keyError),
        libraryError("no commit", game, [](json& m) { m.erase("commit"); }, Kind::keyError),
        libraryError("revision number", game, [](json& m) { m["revision"] = 7; },
                     Kind::typeError),
        libraryError("component null", game, [](json& m) { m["component"] = nullptr; },
                     Kind::typeError),
        libraryError("not an object", game, [](json& m) { m = json::array({1}); },
                     Kind::typeError),
    };
    // All rows run even after one fails; EXPECT macros record a failure and continue.
    for (const Case& c : cases) check(c);
}

TEST(ValidateManifest, FileList) {
    // The missing, empty, object and text forms of "files" all give the same message rather than a
    // library exception; the last row confirms that the 512-entry limit is the launcher's alone.
    const Case cases[] = {
        fails("no files", game, [](json& m) { m.erase("files"); }, badList),
        fails("empty files", game, [](json& m) { m["files"] = json::array(); }, badList),
        fails("files object", game, [](json& m) { m["files"] = {{"path", "x"}}; }, badList),
        fails("files text", game, [](json& m) { m["files"] = "pellmora.exe"; }, badList),
        passes("20000 entries", game, [](json& m) { addFiles(m, 20000 - 3); }),
        fails("20001 entries", game, [](json& m) { addFiles(m, 20001 - 3); }, badList),
        passes("513 entries are fine for the game", game, [](json& m) { addFiles(m, 510); }),
    };
    for (const Case& c : cases) check(c);
}

// Each path is added as an extra entry to a valid game manifest, so the path alone decides the
// outcome.
TEST(ValidateManifest, PathRules) {
    // 236 + 4 = 240 characters passes while the 241-character longest + "b" fails, which places
    // the length limit at 240.
    const std::string longest = std::string(236, 'a') + ".txt";
    // Near misses of reserved device names, such as COM10, CONX and LPTA, and dots inside a name
    // must still pass.
    const std::vector<std::string> good = {
        longest, ".config/x", "a..b", "COM10", "console.txt", "conf/x", "CONX", "LPTA",
        "a b/c-d_e+f.g", "x/y/z/w",
    };
    // Reserved names fail in any letter case, with any extension and in any component; so do
    // empty, "." and ".." components, a trailing dot or space, backslashes, drive colons,
    // non-ASCII, control characters and "*".
    const std::vector<std::string> bad = {
        "", longest + "b", "/abs", "dir/", "a\\b", "c:x", "é.txt", "a\tb", "a*b",
        "con.txt", "Aux", "nul.tar.gz", "COM1", "lpt0.dat", "dir/PRN.log", "com9/x",
        "a/.", "./a", "a/../b", "..", "a./b", "a/b.", "a /b", "a/b ", "a//b",
    };
    for (const std::string& path : good)
        check(passes(path.c_str(), game, [&](json& m) { m["files"].push_back(entry(path)); }));
    for (const std::string& path : bad)
        check(fails(path.c_str(), game, [&](json& m) { m["files"].push_back(entry(path)); },
                    "Fichier de version invalide : " + path));
}

TEST(ValidateManifest, EntryRules) {
    const std::string invalid = "Fichier de version invalide : ";
    const Case cases[] = {
        fails("duplicate by letter case", game,
              [](json& m) {
                  // The two paths differ only in letter case; the error names the later one, the
                  // entry at which the duplicate is found.
                  m["files"].push_back(entry("README.TXT"));
                  m["files"].push_back(entry("Readme.txt"));
              },
              invalid + "Readme.txt"),
        fails("sha256 upper case", game,
              [](json& m) { m["files"][1]["sha256"] = std::string(64, 'C'); },
              invalid + "data/combat.json"),
        fails("sha256 short", game,
              [](json& m) { m["files"][1]["sha256"] = std::string(63, 'c'); },
              invalid + "data/combat.json"),
        passes("size 1 GiB", game, [](json& m) { m["files"][0]["size"] = gib; }),
        passes("fraction cut", game, [](json& m) { m["files"][0]["size"] = gib + 0.75; }),
        fails("size 1 GiB + 1", game, [](json& m) { m["files"][0]["size"] = gib + 1; },
              invalid + "pellmora.exe"),
        fails("negative size", game, [](json& m) { m["files"][0]["size"] = -1; },
              invalid + "pellmora.exe"),
        fails("negative fraction", game, [](json& m) { m["files"][0]["size"] = -1.5; },
              invalid + "pellmora.exe"),
        fails("float past 64 bits", game,
              [](json& m) { m["files"][0]["size"] = 18446744073709551616.0; },
              invalid + "pellmora.exe"),
        fails("float far past 64 bits", game, [](json& m) { m["files"][0]["size"] = 1e300; },
              invalid + "pellmora.exe"),
        passes("total exactly 8 GiB", game,
               [](json& m) {
                   // The base sizes are zeroed first, so the eight 1 GiB files total exactly 8 ×
                   // 1073741824 = 8589934592 bytes.
                   for (auto& file : m["files"]) file["size"] = 0;
                   for (int index = 0; index < 8; ++index)
                       m["files"].push_back(entry("big/" + std::to_string(index), gib));
               }),
        fails("total 8 GiB + 1", game,
              [](json& m) {
                  // Here the three base files keep 1 byte each: after big/6 the total is 7 GiB +
                  // 3, and big/7 takes it to 8 GiB + 3, so the running total is checked entry by
                  // entry and big/7 is the one reported.
                  for (int index = 0; index < 8; ++index)
                      m["files"].push_back(entry("big/" + std::to_string(index), gib));
              },
              invalid + "big/7"),
        passes("executable false", game, [](json& m) { m["files"][0]["executable"] = false; }),
        passes("executable true", game, [](json& m) { m["files"][0]["executable"] = true; }),
        fails("executable text", game, [](json& m) { m["files"][0]["executable"] = "yes"; },
              "Permissions invalides."),
        fails("executable null", game, [](json& m) { m["files"][0]["executable"] = nullptr; },
              "Permissions invalides."),
        fails("path rule before permissions", game,
              [](json& m) {
                  // The path message wins over the bad executable flag, so path rules run before
                  // permissions within an entry.
                  m["files"][0]["path"] = "a//b";
                  m["files"][0]["executable"] = 1;
              },
              invalid + "a//b"),
        fails("first bad entry wins, later entries unread", game,
              [](json& m) {
                  // Entry 0 fails on permissions before entry 1's missing size is read, so entries
                  // are checked one at a time and the first error stops the scan.
                  m["files"][0]["executable"] = 0;
                  m["files"][1].erase("size");
              },
              "Permissions invalides."),
        libraryError("entry not an object", game, [](json& m) { m["files"].push_back(3); },
                     Kind::typeError),
        libraryError("no path", game, [](json& m) { m["files"][0].erase("path"); },
                     Kind::keyError),
        libraryError("size read before the path rules", game,
                     [](json& m) {
                         // A missing size raises a key error even though the path is also invalid,
                         // so size is read before the path rules run.
                         m["files"][0]["path"] = "/bad";
                         m["files"][0].erase("size");
                     },
                     Kind::keyError),
        libraryError("size text", game, [](json& m) { m["files"][0]["size"] = "1"; },
                     Kind::typeError),
        libraryError("size boolean", game, [](json& m) { m["files"][0]["size"] = true; },
                     Kind::typeError),
        libraryError("no sha256", game, [](json& m) { m["files"][0].erase("sha256"); },
                     Kind::keyError),
        libraryError("sha256 number", game, [](json& m) { m["files"][0]["sha256"] = 1; },
                     Kind::typeError),
    };
    for (const Case& c : cases) check(c);
}

TEST(ValidateManifest, LauncherLimitsRequiredFilesAndFolders) {
    // Pads to `entries` entries by subtracting the launcher's four base files, zeroes every size,
    // then puts the whole total on the first file; 268435456 is 256 MiB.
    const auto fill = [](json& m, std::size_t entries, std::uint64_t total) {
        addFiles(m, entries - 4);
        for (auto& file : m["files"]) file["size"] = 0;
        m["files"][0]["size"] = total;
    };
    const Case cases[] = {
        passes("launcher 256 MiB in 512 entries", launcher,
               [&](json& m) { fill(m, 512, 268435456); }),
        fails("launcher one byte more", launcher, [&](json& m) { fill(m, 512, 268435457); },
              tooLarge),
        fails("launcher one entry more", launcher, [&](json& m) { fill(m, 513, 1); }, tooLarge),
        fails("launcher without fonts", launcher,
              [](json& m) { m["files"].erase(1); }, "Version incomplète : sans.ttf"),
        fails("game without gameplay", game, [](json& m) { m["files"].erase(2); },
              "Version incomplète : data/gameplay.json"),
        fails("game without executable and combat", game,
              [](json& m) { m["files"] = json::array({entry("data/gameplay.json")}); },
              "Version incomplète : pellmora.exe"),
        passes("required files match by letter case", game,
               [](json& m) {
                   // Required files are found regardless of letter case.
                   m["files"][0]["path"] = "Pellmora.EXE";
                   m["files"][1]["path"] = "Data/Combat.json";
               }),
        fails("file named like a folder", game, [](json& m) { m["files"].push_back(entry("data")); },
              fileAsFolder),
        fails("folder conflict across letter case", game,
              [](json& m) { m["files"].push_back(entry("Data")); }, fileAsFolder),
        fails("distant ancestor", game,
              [](json& m) {
                  // "a/b" conflicts with "a/b/c/d" even though no "a/b/c" entry exists, so every
                  // ancestor folder of each path is considered.
                  m["files"].push_back(entry("a/b"));
                  m["files"].push_back(entry("a/b/c/d"));
              },
              fileAsFolder),
        passes("siblings sharing a prefix", game,
               [](json& m) {
                   // These share a text prefix with data/combat.json but not a whole path
                   // component, so they do not conflict.
                   m["files"].push_back(entry("data/combat"));
                   m["files"].push_back(entry("data/combat.json.bak"));
               }),
        fails("required files before folder conflicts", game,
              [](json& m) {
                  // Erasing index 2 removes gameplay.json, and "data/combat.json/x" also turns a
                  // file into a folder; the missing-file message shows required files are checked
                  // first.
                  m["files"].erase(2);
                  m["files"].push_back(entry("data/combat.json/x"));
              },
              "Version incomplète : data/gameplay.json"),
    };
    for (const Case& c : cases) check(c);
}

}  // namespace
