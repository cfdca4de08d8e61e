// Conversions between UTF-8 text and filesystem paths.
#pragma once

#include <filesystem>
#include <string>

namespace pel {

// Strict both ways: text or a path that is not valid UTF-8 throws
// std::filesystem::filesystem_error (an illegal byte sequence), like any other
// character conversion of the filesystem library.
std::filesystem::path utf8Path(const std::string& text);
std::string utf8(const std::filesystem::path& path);

// The bytes as UTF-8 text, every invalid sequence (each maximal ill-formed part)
// replaced by U+FFFD. Never fails.
std::string replaceInvalidUtf8(const std::string& bytes);

}  // namespace pel
