/*
 * Helpers over nlohmann::json and std::filesystem: strict parsing of a whole file, the
 * ASCII-escaped compact dump, and conversion between paths and UTF-8 bytes through std::u8string.
 */
#include "telemetry/json_file.h"

#include <fstream>

namespace pel::telemetry {

nlohmann::json read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return nlohmann::json::parse(in, nullptr, true, false);
}

std::string compactAscii(const nlohmann::json& value) { return value.dump(-1, ' ', true); }

std::filesystem::path pathFromUtf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8Text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace pel::telemetry
