// The single-instance lock: an exclusive hold on one file, kept for as long as the
// owner wants it and across every child process it starts (which never inherit it).
#pragma once

#include <filesystem>
#include <string>

namespace pel::platform {

class LockFile {
public:
    // Opens `path` (creating it when missing) and takes the lock without waiting.
    // Any failure, a lock held elsewhere included, throws
    // std::runtime_error(failureMessage).
    LockFile(const std::filesystem::path& path, const std::string& failureMessage);
    ~LockFile();
    LockFile(LockFile&& other) noexcept;
    LockFile& operator=(LockFile&& other) noexcept;
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    // Gives the lock up; only the first call (or the destructor) does anything.
    void release() noexcept;
    bool held() const { return descriptor_ >= 0; }

private:
    int descriptor_ = -1;
};

}  // namespace pel::platform
