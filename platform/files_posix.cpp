// File services on POSIX: the retried replacement and link detection.
#include "platform/files.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace pel::platform {

namespace {

constexpr int maximumAttempts = 41;
constexpr std::chrono::milliseconds retryDelay{5};

std::mutex faultMutex;
std::function<int()> replaceFault;

int injectedFault() {
    std::lock_guard lock(faultMutex);
    return replaceFault ? replaceFault() : 0;
}

// fsync through a fresh descriptor; EINVAL means the file system cannot sync this
// kind of file, which is no reason to refuse the move.
// Returns 0 or the errno of the failed step.
int syncPath(const fs::path& path, int flags) {
    const int descriptor = ::open(path.c_str(), flags | O_CLOEXEC);
    if (descriptor < 0) return errno;
    const int error = ::fsync(descriptor) == 0 || errno == EINVAL ? 0 : errno;
    ::close(descriptor);
    return error;
}

[[noreturn]] void failActivation() {
    throw std::runtime_error("Activation impossible (fichier ouvert ?).");
}

}  // namespace

bool isRetriedReplaceError(int error) {
    // The errors Windows gives while another process has the target open.
    return error == EBUSY || error == ETXTBSY || error == EACCES;
}

void setReplaceFault(std::function<int()> fault) {
    std::lock_guard lock(faultMutex);
    replaceFault = std::move(fault);
}

void replaceFile(const fs::path& source, const fs::path& target) {
    // The contents must be on disk before the name points at them, or a crash could
    // leave an activated but empty file.
    // A missing source is left to rename, which fails on it like any other error.
    const int syncError = syncPath(source, O_RDONLY);
    if (syncError != 0 && syncError != ENOENT) failActivation();

    for (int attempt = 1;; ++attempt) {
        int error = injectedFault();
        if (error == 0) {
            if (::rename(source.c_str(), target.c_str()) == 0) break;
            error = errno;
        }
        if (!isRetriedReplaceError(error) || attempt == maximumAttempts) failActivation();
        std::this_thread::sleep_for(retryDelay);
    }

    // Makes the new name itself durable. The target already holds the new contents
    // here, so a folder that cannot be synced is not reported as a failed move.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    syncPath(folder, O_RDONLY | O_DIRECTORY);
}

bool isSymlink(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

}  // namespace pel::platform
