// Comparing and making binary contents in tests without dumping them on failure.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace pel::test {

// Equal contents; on failure names the sizes and the first differing offset.
inline ::testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    return ::testing::AssertionFailure() << "contents differ: " << actual.size() << " bytes instead of "
                                         << expected.size() << ", first difference at offset " << at;
}

// Reproducible pseudo-random bytes.
inline std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(generator());
    return bytes;
}

// The message of the exception that the call throws, or "(no failure)".
template <typename F>
std::string failureOf(F&& call) {
    try {
        call();
    } catch (const std::exception& failure) {
        return failure.what();
    }
    return "(no failure)";
}

}  // namespace pel::test
