// Deterministic randomness: a seeded generator and smooth value noise, so that every
// build draws exactly the same pictures.
#pragma once

#include <cstdint>

namespace art {

class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next();
    // Uniform in [low, high).
    float uniform(float low, float high);

private:
    std::uint64_t state_;
};

// Smooth noise in [0, 1]; `seed` picks an independent field.
float noise1(float x, std::uint32_t seed);
float noise2(float x, float y, std::uint32_t seed);
// Sums of octaves, still in [0, 1].
float fbm1(float x, int octaves, std::uint32_t seed);
float fbm2(float x, float y, int octaves, std::uint32_t seed);

}  // namespace art
