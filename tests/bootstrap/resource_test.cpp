// The embedded payload, read back with `resource` from this test program, which
// links the same generated payload as the bootstrap.
#include <gtest/gtest.h>

#include "bootstrap/resource.h"
#include "tests/bootstrap/bootstrap_fixture.h"
#include "tests/support/bytes.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace pel::test {
namespace {

// Resource 1 holds a JSON index. Its "manifest" must equal the release manifest, and its
// "resources" map each file path to a number counting from 1000 in manifest order. For example,
// the third listed file is resource 1002, whose bytes must match that file in the release folder.
TEST(EmbeddedResource, TheIndexNumbersEveryReleaseFileFrom1000InManifestOrder) {
    const json index = json::parse(pel::resource(1));
    const json manifest = launcherReleaseManifest();

    EXPECT_EQ(index.at("manifest"), manifest);
    ASSERT_EQ(index.at("resources").size(), manifest.at("files").size());
    int expected = 1000;
    for (const json& entry : manifest.at("files")) {
        const std::string path = entry.at("path").get<std::string>();
        EXPECT_EQ(index.at("resources").at(path), expected) << path;
        EXPECT_TRUE(sameBytes(pel::resource(expected), readFile(launcherRelease() / path))) << path;
        ++expected;
    }
}

TEST(EmbeddedResource, EntriesWithIdenticalContentsEachHaveTheirOwnResource) {
    // The GCC runtime libraries share one licence text.
    const json index = json::parse(pel::resource(1));
    // Looks up a path in the index's own copy of the manifest, not in the release manifest.
    const auto sha256 = [&](const std::string& path) {
        for (const json& entry : index.at("manifest").at("files"))
            if (entry.at("path") == path) return entry.at("sha256").get<std::string>();
        return std::string("(not listed)");
    };
    ASSERT_EQ(sha256("licenses/libgcc.txt"), sha256("licenses/libstdc++.txt"));

    const int first = index.at("resources").at("licenses/libgcc.txt").get<int>();
    const int second = index.at("resources").at("licenses/libstdc++.txt").get<int>();
    // Equal contents still get two numbers, and each number yields the same bytes.
    EXPECT_NE(first, second);
    EXPECT_EQ(pel::resource(first), pel::resource(second));
}

TEST(EmbeddedResource, NumbersWithoutAResourceAreRefused) {
    // With N files the last resource is 999 + N, so 1000 + N is the first number past them. 0, 2
    // and 999 lie below the first file.
    const int pastTheLastFile = 1000 + static_cast<int>(launcherReleaseManifest().at("files").size());
    for (const int number : {0, 2, 999, pastTheLastFile})
        EXPECT_EQ(failureOf([&] { pel::resource(number); }), "Ressource intégrée absente.")
            << number;
}

}  // namespace
}  // namespace pel::test
