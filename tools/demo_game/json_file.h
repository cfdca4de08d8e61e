// Writing a JSON file whole, so a reader never sees half of it.
#pragma once

#include <filesystem>

#include <nlohmann/json.hpp>

namespace demo {

// Writes `value` to `file` + ".tmp" and renames it over `file`, creating the
// folders above it. Throws std::runtime_error("Écriture impossible : <file>").
void writeJsonFile(const std::filesystem::path& file, const nlohmann::json& value);

// The JSON document in `file`, or an empty object when the file is absent.
// Throws std::runtime_error("Fichier illisible : <file>") when it is not JSON.
nlohmann::json readJsonFileOrEmpty(const std::filesystem::path& file);

}  // namespace demo
