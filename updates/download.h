// The client's one way of reading from the update server: a GET into a file, with
// byte-range resume, a size cap, progress after each block and a cancel flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

#include "updates/updater.h"

namespace pel::updates::detail {

// Fetches `url` into `file`. With `resume`, a partial file no larger than `size`
// is continued with a range request (and one of exactly `size` costs no request).
// Never writes more than `size` bytes and never deletes the file; a body that ends
// early is not an error, the caller verifies what arrived.
void download(const std::string& url, const std::filesystem::path& file, std::uint64_t size,
              const ProgressCallback& progress, const std::atomic<bool>& cancel, bool resume);

}  // namespace pel::updates::detail
