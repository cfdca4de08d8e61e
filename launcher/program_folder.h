// The folder that the running launcher executable was started from.
#pragma once

#include <filesystem>

namespace pel {

// SDL's base path through utf8Path (it keeps its trailing separator). Throws when
// SDL names no folder.
std::filesystem::path programFolder();

}  // namespace pel
