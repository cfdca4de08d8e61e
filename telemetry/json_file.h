// Reading the statistics' JSON files.
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace pel::telemetry {

// Parses the whole file as one JSON document (nothing but whitespace after it, no
// comments). A file that cannot be opened fails like an empty one, with the JSON
// library's parse error.
nlohmann::json read(const std::filesystem::path& file);

// The compact form with every character from U+007F up escaped, which the hashes
// and identifiers are computed over.
std::string compactAscii(const nlohmann::json& value);

// Paths and their UTF-8 text.
std::filesystem::path pathFromUtf8(const std::string& text);
std::string utf8Text(const std::filesystem::path& path);

}  // namespace pel::telemetry
