/*
 * Draws the undersea scene from plain coloured triangles sent through SDL_RenderGeometry. The
 * constructor scatters fish, bubbles and jellyfish with a fixed-seed generator, storing most
 * positions as fractions of the target so the scene fits any size. draw() paints the layers back
 * to front, and each layer collects its triangles into one vector submitted in a single call.
 * Motion comes only from `seconds` through sines and fmod, so a frame depends on its time alone
 * and nothing changes between frames.
 */
#include "undersea_scene.h"

#include <cmath>
#include <random>

namespace demo {
namespace {

constexpr double pi = 3.14159265358979323846;

SDL_Vertex vertex(double x, double y, SDL_Color color) {
    // Texture coordinates stay zero because triangles() never passes a texture.
    return {{static_cast<float>(x), static_cast<float>(y)}, color, {0, 0}};
}

void triangles(SDL_Renderer* renderer, const std::vector<SDL_Vertex>& vertices) {
    if (!vertices.empty()) {
        // One call per layer; empty layers, as with no fish, skip the call.
        SDL_RenderGeometry(renderer, nullptr, vertices.data(), static_cast<int>(vertices.size()),
                           nullptr, 0);
    }
}

void quad(std::vector<SDL_Vertex>& out, SDL_Vertex a, SDL_Vertex b, SDL_Vertex c, SDL_Vertex d) {
    // Splits the quad into triangles a-b-c and a-c-d, so the corners must be given in order around
    // the outline.
    out.insert(out.end(), {a, b, c, a, c, d});
}

// A filled ellipse (or part of one, from angle `from` to `to`) as a triangle fan.
void ellipse(std::vector<SDL_Vertex>& out, double cx, double cy, double rx, double ry,
             SDL_Color centre, SDL_Color rim, double from = 0, double to = 2 * pi) {
    // Each segment adds 3 vertices, so any ellipse, whole or partial, costs 72 vertices.
    constexpr int segments = 24;
    for (int i = 0; i < segments; ++i) {
        const double a0 = from + (to - from) * i / segments;
        const double a1 = from + (to - from) * (i + 1) / segments;
        out.push_back(vertex(cx, cy, centre));
        out.push_back(vertex(cx + std::cos(a0) * rx, cy + std::sin(a0) * ry, rim));
        out.push_back(vertex(cx + std::cos(a1) * rx, cy + std::sin(a1) * ry, rim));
    }
}

SDL_Color shade(const std::uint8_t rgb[3], double factor, Uint8 alpha = 255) {
    auto channel = [&](int i) {
        // Brightening is clamped: a channel of 220 with factor 1.25 gives 275, stored as 255.
        return static_cast<Uint8>(std::fmin(255.0, rgb[i] * factor));
    };
    return {channel(0), channel(1), channel(2), alpha};
}

SDL_Color mix(SDL_Color from, SDL_Color to, double t) {
    // Linear blend of each channel, alpha included. Uint8 promotes to int, so a falling channel
    // works: from 18 to 70 at t = 0.5 gives 44.
    auto channel = [&](Uint8 a, Uint8 b) { return static_cast<Uint8>(a + (b - a) * t); };
    return {channel(from.r, to.r), channel(from.g, to.g), channel(from.b, to.b),
            channel(from.a, to.a)};
}

}  // namespace

UnderseaScene::UnderseaScene(const GameData& data, bool editor) : data_(data), editor_(editor) {
    // A fixed seed: every dive shows the same reef, so frame times compare.
    std::mt19937 random(20261214);
    // A fresh distribution per call on the shared generator. The order of draws fixes every value,
    // so a change in the fish count also moves all bubbles and jellyfish.
    auto uniform = [&](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    for (int i = 0; i < data.fish; ++i) {
        // Fields in order: start fraction of the path, speed 40–110 px/s before the current, depth
        // 0.18–0.72 of the height, size 14–30 px, bob phase.
        fish_.push_back({uniform(0, 1), uniform(40, 110), uniform(0.18, 0.72), uniform(14, 30),
                         uniform(0, 2 * pi)});
    }
    for (int i = 0; i < data.bubbles; ++i) {
        // x fraction of the width, rise speed 30–90 px/s, radius 1.5–5 px, and an offset that
        // staggers where each bubble is in its climb.
        bubbles_.push_back({uniform(0, 1), uniform(30, 90), uniform(1.5, 5), uniform(0, 2000)});
    }
    for (std::size_t i = 0; i < data.creatures.size(); ++i) {
        // Jellyfish grow with health: health 100 gives 18 + 10·3 = 48 px.
        const double size = 18 + std::sqrt(static_cast<double>(data.creatures[i].health)) * 3;
        // Spreads them evenly across the width: three creatures sit at 0.7/3.4, 1.7/3.4 and
        // 2.7/3.4, about 0.21, 0.50 and 0.79.
        jellyfish_.push_back({(i + 0.7) / (data.creatures.size() + 0.4), uniform(0.2, 0.55), size,
                              uniform(0, 2 * pi)});
    }
}

void UnderseaScene::draw(SDL_Renderer* renderer, int width, int height, double seconds) const {
    // Blending must be on before any layer, because the light shafts, bubbles, jellyfish and
    // workshop grid rely on alpha.
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    // Order is depth: each later layer covers the earlier ones, and the workshop overlay comes
    // last so it sits on top.
    drawWater(renderer, width, height);
    drawLight(renderer, width, height, seconds);
    drawJellyfish(renderer, width, height, seconds);
    drawFish(renderer, width, height, seconds);
    drawSeabed(renderer, width, height, seconds);
    drawBubbles(renderer, width, height, seconds);
    if (editor_) drawWorkshop(renderer, width, height, seconds);
}

void UnderseaScene::drawWater(SDL_Renderer* renderer, int width, int height) const {
    const SDL_Color surface{24, 112, 150, 255};
    const SDL_Color middle{10, 58, 104, 255};
    const SDL_Color deep{3, 14, 40, 255};
    std::vector<SDL_Vertex> v;
    // Two vertical gradients meet at 45% of the height, surface to middle and then middle to deep.
    const double half = height * 0.45;
    quad(v, vertex(0, 0, surface), vertex(width, 0, surface), vertex(width, half, middle),
         vertex(0, half, middle));
    quad(v, vertex(0, half, middle), vertex(width, half, middle), vertex(width, height, deep),
         vertex(0, height, deep));
    triangles(renderer, v);
}

void UnderseaScene::drawLight(SDL_Renderer* renderer, int width, int height, double seconds) const {
    std::vector<SDL_Vertex> v;
    for (int i = 0; i < 6; ++i) {
        // Six shafts start at 8%, 25%, … 93% of the width.
        const double top = width * (0.08 + 0.17 * i);
        const double sway = std::sin(seconds * 0.5 + i * 1.7) * width * 0.05;
        const double spread = width * (0.03 + 0.012 * (i % 3));
        const SDL_Color bright{190, 235, 255, 42};
        const SDL_Color faded{190, 235, 255, 0};
        // Each shaft is two triangles, 0.6·spread wide at the top and 2·spread wide at 85% of the
        // height, fading from alpha 42 to 0. Only the bottom end sways.
        v.push_back(vertex(top - spread * 0.3, 0, bright));
        v.push_back(vertex(top + spread * 0.3, 0, bright));
        v.push_back(vertex(top + sway + spread, height * 0.85, faded));
        v.push_back(vertex(top - spread * 0.3, 0, bright));
        v.push_back(vertex(top + sway + spread, height * 0.85, faded));
        v.push_back(vertex(top + sway - spread, height * 0.85, faded));
    }
    triangles(renderer, v);
}

void UnderseaScene::drawSeabed(SDL_Renderer* renderer, int width, int height,
                               double seconds) const {
    std::vector<SDL_Vertex> v;
    const SDL_Color sand{70, 66, 58, 255};
    const SDL_Color dark{22, 24, 30, 255};
    const int steps = 48;
    auto ground = [&](double x) {
        // The seabed line sits at 86% of the height and is rippled by two sines, up to ±19 px.
        return height * 0.86 + std::sin(x * 0.011) * 14 + std::sin(x * 0.037 + 1.3) * 5;
    };
    for (int i = 0; i < steps; ++i) {
        const double x0 = width * static_cast<double>(i) / steps;
        const double x1 = width * static_cast<double>(i + 1) / steps;
        // Forty-eight sand columns, each running from the ground line down to the bottom edge.
        quad(v, vertex(x0, ground(x0), sand), vertex(x1, ground(x1), sand),
             vertex(x1, height, dark), vertex(x0, height, dark));
    }
    // Seaweed: tapering strands that lean with the current.
    for (int strand = 0; strand < 11; ++strand) {
        // Strands fall every 9% of the width; odd strands shift 13 px so the row looks less
        // regular.
        const double baseX = width * (0.04 + 0.09 * strand) + (strand % 2) * 13;
        // The 4 px drop tucks each root under the sand edge.
        const double baseY = ground(baseX) + 4;
        const double length = height * (0.16 + 0.07 * (strand % 4));
        const int segments = 9;
        const SDL_Color root{18, 96, 62, 255};
        const SDL_Color tip{70, 170, 96, 220};
        double x = baseX;
        double y = baseY;
        for (int s = 0; s < segments; ++s) {
            const double t = static_cast<double>(s + 1) / segments;
            // The bend grows with t, so the root stays put while the tip sways; a larger
            // data_.current makes it sway faster.
            const double bend = std::sin(seconds * 1.3 * data_.current + strand + t * 2.5) * 9 * t;
            // Offset from baseX rather than from the previous joint, so the bends do not
            // accumulate along the strand.
            const double nx = baseX + bend * 2.2;
            const double ny = baseY - length * t;
            // Half-width tapers from 7 px at the root to 1 px at the tip, matching across each
            // joint.
            const double w0 = 6 * (1 - static_cast<double>(s) / segments) + 1;
            const double w1 = 6 * (1 - t) + 1;
            const SDL_Color below = mix(root, tip, static_cast<double>(s) / segments);
            const SDL_Color above = mix(root, tip, t);
            quad(v, vertex(x - w0, y, below), vertex(x + w0, y, below), vertex(nx + w1, ny, above),
                 vertex(nx - w1, ny, above));
            x = nx;
            y = ny;
        }
    }
    triangles(renderer, v);
}

std::pair<double, double> UnderseaScene::position(const Fish& fish, int width, int height,
                                                  double seconds) const {
    // Fish leave on the right and come back on the left.
    const double travel = width + 4 * fish.size;
    const double x =
        std::fmod(fish.start * travel + fish.speed * data_.current * seconds, travel) -
        2 * fish.size;
    // Bobs ±10 px around its depth line.
    const double y = height * fish.depth + std::sin(seconds * 1.7 + fish.phase) * 10;
    return {x, y};
}

void UnderseaScene::drawFish(SDL_Renderer* renderer, int width, int height, double seconds) const {
    std::vector<SDL_Vertex> v;
    for (const auto& fish : fish_) {
        const auto [x, y] = position(fish, width, height, seconds);
        const double s = fish.size;
        const SDL_Color belly = shade(data_.fishColor, 1.25);
        const SDL_Color back = shade(data_.fishColor, 0.7);
        ellipse(v, x, y, s, s * 0.48, belly, back);
        // The tail fans out behind the body, which faces right, and wags ±18% of the size.
        const double wag = std::sin(seconds * 9 + fish.phase) * s * 0.18;
        v.push_back(vertex(x - s * 0.8, y, back));
        v.push_back(vertex(x - s * 1.55, y - s * 0.5 + wag, back));
        v.push_back(vertex(x - s * 1.55, y + s * 0.5 + wag, back));
        // White eye, then a smaller dark pupil drawn over it, slightly forward.
        ellipse(v, x + s * 0.55, y - s * 0.1, s * 0.11, s * 0.11, {250, 250, 250, 255},
                {230, 230, 230, 255});
        ellipse(v, x + s * 0.58, y - s * 0.1, s * 0.05, s * 0.05, {10, 10, 20, 255},
                {10, 10, 20, 255});
    }
    triangles(renderer, v);
}

void UnderseaScene::drawJellyfish(SDL_Renderer* renderer, int width, int height,
                                  double seconds) const {
    std::vector<SDL_Vertex> v;
    const SDL_Color glow{236, 160, 255, 150};
    const SDL_Color rim{150, 90, 220, 60};
    for (const auto& jelly : jellyfish_) {
        // The bell pulses ±8% in size.
        const double pulse = 1 + std::sin(seconds * 2.2 + jelly.phase) * 0.08;
        const double x = width * jelly.x + std::sin(seconds * 0.4 + jelly.phase) * 20;
        const double y = height * jelly.depth + std::sin(seconds * 0.9 + jelly.phase) * 16;
        const double r = jelly.size * pulse;
        // With y pointing down, the angles π to 2π form the upper half, drawn as the dome.
        ellipse(v, x, y, r, r * 0.75, glow, rim, pi, 2 * pi);
        for (int t = 0; t < 5; ++t) {
            // Five tentacles spaced 0.35·r apart, from x − 0.7r to x + 0.7r.
            const double tx = x - r * 0.7 + r * 0.35 * t;
            const double sway = std::sin(seconds * 2 + t + jelly.phase) * 6;
            v.push_back(vertex(tx - 1.5, y, glow));
            v.push_back(vertex(tx + 1.5, y, glow));
            v.push_back(vertex(tx + sway, y + r * 1.4, rim));
        }
    }
    triangles(renderer, v);
}

void UnderseaScene::drawBubbles(SDL_Renderer* renderer, int width, int height,
                                double seconds) const {
    std::vector<SDL_Vertex> v;
    for (const auto& bubble : bubbles_) {
        // The climb wraps over height + 20, so each bubble appears 10 px below the bottom and
        // vanishes 10 px above the top.
        const double rise = std::fmod(bubble.offset + bubble.speed * seconds, height + 20.0);
        const double y = height + 10 - rise;
        const double x = width * bubble.x + std::sin(seconds * 2 + bubble.offset) * 4;
        ellipse(v, x, y, bubble.radius, bubble.radius, {230, 250, 255, 60}, {200, 240, 255, 170});
    }
    triangles(renderer, v);
}

void UnderseaScene::drawWorkshop(SDL_Renderer* renderer, int width, int height,
                                 double seconds) const {
    // A faint grid every 40 px; its alpha of 36 only shows because draw() enabled blending.
    SDL_SetRenderDrawColor(renderer, 255, 255, 255, 36);
    for (int x = 0; x < width; x += 40) SDL_RenderDrawLine(renderer, x, 0, x, height);
    for (int y = 0; y < height; y += 40) SDL_RenderDrawLine(renderer, 0, y, width, y);
    SDL_SetRenderDrawColor(renderer, 255, 214, 64, 200);
    for (const auto& fish : fish_) {
        const auto [x, y] = position(fish, width, height, seconds);
        // The box spans x − 1.6s to x + 1.1s, covering the tail tips at −1.55s and the snout at
        // +s.
        const SDL_Rect box{static_cast<int>(x - fish.size * 1.6), static_cast<int>(y - fish.size * 0.6),
                           static_cast<int>(fish.size * 2.7), static_cast<int>(fish.size * 1.2)};
        SDL_RenderDrawRect(renderer, &box);
    }
    // Inset 2 px so the outline stays inside the target.
    const SDL_Rect frame{2, 2, width - 4, height - 4};
    SDL_RenderDrawRect(renderer, &frame);
}

}  // namespace demo
