// The release's data files, which shape what the scene shows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace demo {

struct Creature {
    std::string name;
    int health = 0;
};

struct GameData {
    std::string edition;                        // "edition" of gameplay.json
    int fish = 0;
    int bubbles = 0;
    std::uint8_t fishColor[3] = {255, 255, 255};
    double current = 1.0;                       // speed factor of the water
    std::vector<Creature> creatures;            // from combat.json, drawn as jellyfish
};

// Reads root/"data/gameplay.json" and root/"data/combat.json". Throws
// std::runtime_error("Données du jeu illisibles : <file>") when one is missing or malformed.
GameData loadGameData(const std::filesystem::path& root);

}  // namespace demo
