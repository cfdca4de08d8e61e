// The launcher window. Returns the directory of a newly installed launcher release
// to restart into, or an empty path.
#pragma once

#include <filesystem>

#include "launcher/options.h"
#include "updates/updater.h"

namespace pel {

std::filesystem::path graphical(pel::updates::Client& client, const Options& options);

}  // namespace pel
