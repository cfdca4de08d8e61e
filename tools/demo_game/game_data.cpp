/*
 * Builds the scene's settings from data/gameplay.json and data/combat.json under root. Both files
 * are read and parsed before any field is taken. Numbers are clamped to fixed ranges, and the
 * creature list is cut to 20. A missing, unparsable or mistyped field becomes std::runtime_error
 * naming the file it came from.
 */
#include "game_data.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace demo {
namespace {

// An unopenable file and a parse error give the same message.
nlohmann::json readJson(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("Données du jeu illisibles : " + file.string());
    try {
        return nlohmann::json::parse(in);
    } catch (const nlohmann::json::exception&) {
        throw std::runtime_error("Données du jeu illisibles : " + file.string());
    }
}

}  // namespace

GameData loadGameData(const std::filesystem::path& root) {
    const auto gameplayFile = root / "data" / "gameplay.json";
    const auto combatFile = root / "data" / "combat.json";
    const nlohmann::json gameplay = readJson(gameplayFile);
    const nlohmann::json combat = readJson(combatFile);
    GameData data;
    try {
        data.edition = gameplay.at("edition").get<std::string>();
        // Caps keep a hand-edited data file from turning the scene into a slideshow.
        data.fish = std::clamp(gameplay.at("fish").get<int>(), 0, 200);
        data.bubbles = std::clamp(gameplay.at("bubbles").get<int>(), 0, 500);
        const auto& color = gameplay.at("fishColor");
        for (int i = 0; i < 3; ++i) {
            // fishColor needs at least three entries, and any further ones are ignored.
            data.fishColor[i] = static_cast<std::uint8_t>(std::clamp(color.at(i).get<int>(), 0, 255));
        }
        // "current" is optional and defaults to 1.0 before clamping to [0, 5].
        data.current = std::clamp(gameplay.value("current", 1.0), 0.0, 5.0);
    } catch (const nlohmann::json::exception&) {
        throw std::runtime_error("Données du jeu illisibles : " + gameplayFile.string());
    }
    try {
        for (const auto& creature : combat.at("creatures")) {
            data.creatures.push_back({creature.at("name").get<std::string>(),
                                      std::clamp(creature.at("health").get<int>(), 1, 1000)});
        }
    } catch (const nlohmann::json::exception&) {
        throw std::runtime_error("Données du jeu illisibles : " + combatFile.string());
    }
    // The cut comes after the loop, so a malformed creature beyond the twentieth still fails the
    // whole load.
    if (data.creatures.size() > 20) data.creatures.resize(20);
    return data;
}

}  // namespace demo
