// Helpers private to the update client, shared by its source files.
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace pel::updates::detail {

// Throws the client's failure exception carrying the player's sentence.
[[noreturn]] void fail(const std::string& message);

// Parses the whole file as one JSON value; "Fichier absent : <path>" when it cannot
// be opened, the JSON library's parse error when it is not a single JSON value.
nlohmann::json read(const std::filesystem::path& file);

// The path's UTF-8 text, as it appears inside a message.
std::string text(const std::filesystem::path& path);

// Creates the directory and its parents, refusing to pass through a symbolic link
// anywhere along the way ("Lien symbolique refusé : <prefix>").
void ensureDirectory(const std::filesystem::path& directory);

}  // namespace pel::updates::detail
