// Cryptographically strong random bytes from the operating system.
#pragma once

#include <cstddef>

namespace pel::platform {

// Fills `size` bytes at `data` from the system's non-deterministic source.
// Throws std::system_error when the source cannot deliver.
void randomBytes(void* data, std::size_t size);

}  // namespace pel::platform
