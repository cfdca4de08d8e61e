// An install that runs out of disk space fails with the write message and leaves
// the previous release active. The state directory is a small tmpfs of its own.
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tests/helpers/hardening/hardening_fixture.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace pel::test {
namespace {

// A tmpfs mounted over a folder for the life of the object.
class SmallDisk {
public:
    SmallDisk(const fs::path& folder, std::uint64_t bytes) : folder_(folder) {
        fs::create_directories(folder);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
        if (!mounted_) error_ = std::strerror(errno);
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }

private:
    fs::path folder_;
    bool mounted_ = false;
    std::string error_;
};

class FullDisk : public HardeningTest {};

TEST_F(FullDisk, FailsWithTheWriteMessageAndKeepsThePreviousRelease) {
    // CI runs as root; elsewhere mounting is not allowed and the case cannot be built.
    if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    fs::remove_all(state());
    SmallDisk disk(state(), 12u << 20);
    ASSERT_TRUE(disk.mounted()) << disk.error();

    const json previous = publishGame("d0", 1, 1 << 20);
    const LauncherResult first = runLauncher(installArguments(), home());
    ASSERT_EQ(first.exitCode, 0) << first.err;

    // Its first file alone is larger than the space left, so the disk fills while
    // it downloads, on the first try and on the resumed one.
    const json next = publishGame("d1", 1, 10 << 20);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const LauncherResult full = runLauncher(installArguments(), home());
        EXPECT_EQ(full.exitCode, 1);
        const bool writeMessage =
            full.err == "Écriture incomplète (espace disque ?).\n" ||
            full.err == "Téléchargement annulé ou taille incorrecte.\n";
        EXPECT_TRUE(writeMessage) << full.err;
        std::string active;
        EXPECT_EQ(soundInstallation(state(), {previous.at("revision")}, false, &active), "");
        EXPECT_EQ(active, previous.at("revision").get<std::string>());
    }
}

}  // namespace
}  // namespace pel::test
