// Strict conversions between UTF-8 text and filesystem paths.
#pragma once

#include <filesystem>
#include <string>

namespace pel {

std::filesystem::path utf8Path(const std::string& text);
std::string utf8(const std::filesystem::path& path);

}  // namespace pel
