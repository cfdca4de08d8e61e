// The game's save: how many times the player has dived.
#pragma once

#include <filesystem>

namespace demo {

// Adds one play to the save at `file` (created when absent) and returns the new
// count. Throws std::runtime_error when the save exists but cannot be read, so a
// damaged save is never overwritten.
int recordPlay(const std::filesystem::path& file);

}  // namespace demo
