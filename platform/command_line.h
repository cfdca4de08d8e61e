// Windows command lines: quoting one argument, and splitting a line back into
// arguments with the rules of CommandLineToArgvW.
#pragma once

#include <string>
#include <vector>

namespace pel {

// Encloses the argument in double quotes so that CommandLineToArgvW gives it back.
std::string quote(const std::string& argument);

}  // namespace pel

namespace pel::platform {

std::vector<std::string> splitCommandLine(const std::string& commandLine);

}  // namespace pel::platform
