#include "platform/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <utility>

namespace pel::platform {

LockFile::LockFile(const std::filesystem::path& path, const std::string& failureMessage) {
    // Close-on-exec: a game or a restarted launcher holding a copy of the descriptor
    // would keep the lock alive after this process has let it go.
    int descriptor;
    do {
        descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) throw std::runtime_error(failureMessage);
    int taken;
    do {
        taken = ::flock(descriptor, LOCK_EX | LOCK_NB);
    } while (taken != 0 && errno == EINTR);
    if (taken != 0) {
        ::close(descriptor);
        throw std::runtime_error(failureMessage);
    }
    descriptor_ = descriptor;
}

LockFile::~LockFile() { release(); }

LockFile::LockFile(LockFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)) {}

LockFile& LockFile::operator=(LockFile&& other) noexcept {
    if (this != &other) {
        release();
        descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
}

void LockFile::release() noexcept {
    // Closing the only descriptor of the open file drops the lock with it.
    if (descriptor_ >= 0) ::close(std::exchange(descriptor_, -1));
}

}  // namespace pel::platform
