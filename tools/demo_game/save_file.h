// The game's save: how many times the player has dived.
#pragma once

#include <filesystem>

#include <nlohmann/json.hpp>

namespace demo {

class SaveFile {
public:
    // Reads the save at `file` (none yet counts as an empty save). Throws
    // std::runtime_error("Fichier illisible : <file>") when it cannot be read, so a
    // damaged save stops the game before the dive and is never overwritten.
    explicit SaveFile(std::filesystem::path file);
    // Adds one play, writes the save whole and returns the new count.
    int recordPlay();

private:
    std::filesystem::path file_;
    nlohmann::json save_;
};

}  // namespace demo
