// Quoting and splitting Windows command lines: whatever the arguments, the line
// built from the program name and the quoted arguments splits back into exactly
// those arguments. The input is the program name and the arguments, separated by
// NUL bytes (no argument can hold one).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> arguments(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            arguments.emplace_back();
        } else {
            arguments.back() += static_cast<char>(data[i]);
        }
    }
    // A program name is read without escapes, so it is a path: no double quote, no
    // trailing backslash.
    const std::string& program = arguments.front();
    if (program.find('"') != std::string::npos || (!program.empty() && program.back() == '\\'))
        return 0;

    std::string line = pel::quote(program);
    for (std::size_t i = 1; i < arguments.size(); ++i) line += " " + pel::quote(arguments[i]);
    if (pel::platform::splitCommandLine(line) != arguments) std::abort();
    return 0;
}
