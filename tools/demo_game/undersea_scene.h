// The undersea picture: water, light shafts, seabed, seaweed, fish, jellyfish and
// bubbles, all drawn from plain triangles so any SDL renderer can show it.
#pragma once

#include <utility>
#include <vector>

#include <SDL.h>

#include "game_data.h"

namespace demo {

class UnderseaScene {
public:
    UnderseaScene(const GameData& data, bool editor);
    // Draws the scene at `seconds` into the whole `width` × `height` target.
    void draw(SDL_Renderer* renderer, int width, int height, double seconds) const;

private:
    struct Fish {
        double start, speed, depth, size, phase;
    };
    struct Bubble {
        double x, speed, radius, offset;
    };
    struct Jellyfish {
        double x, depth, size, phase;
    };

    std::pair<double, double> position(const Fish& fish, int width, int height,
                                       double seconds) const;
    void drawWater(SDL_Renderer* renderer, int width, int height) const;
    void drawLight(SDL_Renderer* renderer, int width, int height, double seconds) const;
    void drawSeabed(SDL_Renderer* renderer, int width, int height, double seconds) const;
    void drawFish(SDL_Renderer* renderer, int width, int height, double seconds) const;
    void drawJellyfish(SDL_Renderer* renderer, int width, int height, double seconds) const;
    void drawBubbles(SDL_Renderer* renderer, int width, int height, double seconds) const;
    void drawWorkshop(SDL_Renderer* renderer, int width, int height, double seconds) const;

    GameData data_;
    bool editor_;
    std::vector<Fish> fish_;
    std::vector<Bubble> bubbles_;
    std::vector<Jellyfish> jellyfish_;
};

}  // namespace demo
