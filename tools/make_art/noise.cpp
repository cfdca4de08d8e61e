/*
 * Random steps a 64-bit counter by a fixed amount and scrambles it. Value noise hashes integer
 * lattice corners to [0, 1] and blends them with a smooth fade, and fbm sums octaves of it, each
 * with its own seed.
 */
#include "noise.h"

#include <cmath>

namespace art {

namespace {

std::uint32_t hash(std::int32_t x, std::int32_t y, std::uint32_t seed) {
    std::uint32_t h = seed * 0x9E3779B1u ^ static_cast<std::uint32_t>(x) * 0x85EBCA77u ^
                      static_cast<std::uint32_t>(y) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

float lattice(std::int32_t x, std::int32_t y, std::uint32_t seed) {
    // The low 24 bits convert to float exactly, and dividing by 2^24 − 1 gives values from 0 to 1
    // inclusive.
    return static_cast<float>(hash(x, y, seed) & 0xFFFFFFu) / static_cast<float>(0xFFFFFF);
}

// The curve is 0 at 0 and 1 at 1 and flat at both ends, so neighbouring cells join without
// creases.
float fade(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }

}  // namespace

std::uint64_t Random::next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

float Random::uniform(float low, float high) {
    const float unit = static_cast<float>(next() >> 40) / static_cast<float>(1ull << 24);
    return low + (high - low) * unit;
}

float noise1(float x, std::uint32_t seed) { return noise2(x, 0.5f, seed); }

float noise2(float x, float y, std::uint32_t seed) {
    // Uses floor rather than truncation, so x = −0.3 falls in cell −1 with fraction 0.7.
    const float fx = std::floor(x), fy = std::floor(y);
    const auto ix = static_cast<std::int32_t>(fx), iy = static_cast<std::int32_t>(fy);
    const float tx = fade(x - fx), ty = fade(y - fy);
    const float top = lattice(ix, iy, seed) + (lattice(ix + 1, iy, seed) - lattice(ix, iy, seed)) * tx;
    const float bottom =
        lattice(ix, iy + 1, seed) + (lattice(ix + 1, iy + 1, seed) - lattice(ix, iy + 1, seed)) * tx;
    return top + (bottom - top) * ty;
}

float fbm1(float x, int octaves, std::uint32_t seed) { return fbm2(x, 0.5f, octaves, seed); }

float fbm2(float x, float y, int octaves, std::uint32_t seed) {
    float sum = 0, weight = 0, amplitude = 1, frequency = 1;
    for (int i = 0; i < octaves; ++i) {
        sum += noise2(x * frequency, y * frequency, seed + static_cast<std::uint32_t>(i) * 101u) * amplitude;
        weight += amplitude;
        amplitude *= 0.5f;
        frequency *= 2.0f;
    }
    // Dividing by the sum of amplitudes keeps the result in [0, 1]: three octaves weigh 1 + 0.5 +
    // 0.25 = 1.75.
    return sum / weight;
}

}  // namespace art
