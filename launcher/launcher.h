// The launcher program behind its entry point.
#pragma once

#include <string>
#include <vector>

namespace pel {

// Runs the launcher on its UTF-8 arguments (the first is the program name and is
// never read as an option). Returns the exit code, 0 or 1; nothing escapes it.
int launcherMain(const std::vector<std::string>& arguments);

}  // namespace pel
