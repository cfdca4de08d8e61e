// The launcher's option parser and range check on arbitrary arguments (separated by
// NUL bytes): a parse ends in settings, in the "--help"/"--launcher-version" answer
// or in a standard exception, and never runs anything.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "launcher/parse_options.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The two answering options print; the output is not what is under test.
    std::cout.setstate(std::ios::badbit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> arguments = {"pellmora_launcher.exe", ""};
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            arguments.emplace_back();
        } else {
            arguments.back() += static_cast<char>(data[i]);
        }
    }
    try {
        pel::Options options;
        if (pel::parseOptions(arguments, options)) pel::checkRanges(options);
    } catch (const std::exception&) {
    }
    return 0;
}
