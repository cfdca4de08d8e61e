// Reading the launcher's command line into its settings, apart from running them,
// so that the parse can be exercised on its own.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "launcher/modes.h"
#include "launcher/options.h"

namespace pel {

// Reads the options from left to right (the first argument is the program name).
// Returns nothing when "--help" or "--launcher-version" has printed its answer.
std::optional<RunSettings> parseOptions(const std::vector<std::string>& arguments, Options& options);

// Fails with "Options du lanceur invalides." when a value is out of its range.
void checkRanges(const Options& options);

}  // namespace pel
