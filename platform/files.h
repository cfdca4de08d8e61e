// File-system services whose behaviour differs between systems.
#pragma once

#include <filesystem>
#include <functional>

namespace pel::platform {

// Moves `source` over `target` (replacing it, written through to disk), retrying
// while the target is briefly in use: at most 41 attempts, 5 ms apart. Throws
// std::runtime_error("Activation impossible (fichier ouvert ?).") when it fails for good.
void replaceFile(const std::filesystem::path& source, const std::filesystem::path& target);

// Whether a failed move with this errno is worth retrying (the target is in use).
bool isRetriedReplaceError(int error);

// Test seam: when set, called before each move attempt; a non-zero return is taken
// as that attempt's errno.
void setReplaceFault(std::function<int()> fault);

// Whether the path itself (not followed) is a symbolic link; false when absent.
bool isSymlink(const std::filesystem::path& path);

}  // namespace pel::platform
