/*
 * Colour helpers plus a float RGBA canvas stored as one flat vector, four floats per pixel, row by
 * row from the top. Pixels change through set, blend or glow. Channels may leave 0..1 along the
 * way and are clamped only when writePng dithers them to 8 bits for stb_image_write.
 */
#include "image.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include <stb/stb_image_write.h>

namespace art {

// t is not clamped: 0 gives a, 1 gives b, and a channel going from 0.2 to 0.6 at t = 0.25 gives
// 0.3.
Colour mix(Colour a, Colour b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Colour scale(Colour c, float k) { return {c.r * k, c.g * k, c.b * k}; }

Colour add(Colour a, Colour b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }

Colour rgb(int r, int g, int b) { return {r / 255.0f, g / 255.0f, b / 255.0f}; }

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// A quarter of the way between the edges gives t = 0.25 and 0.0625 × 2.5 = 0.15625.
float smoothstep(float edge0, float edge1, float v) {
    const float t = clamp01((v - edge0) / (edge1 - edge0));
    return t * t * (3.0f - 2.0f * t);
}

Image::Image(int width, int height)
    : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * height * 4, 0.0f) {}

// x and y must lie inside the image; only blend and glow check bounds.
Colour Image::colour(int x, int y) const {
    const float* p = &pixels_[(static_cast<std::size_t>(y) * width_ + x) * 4];
    return {p[0], p[1], p[2]};
}

float Image::alpha(int x, int y) const {
    return pixels_[(static_cast<std::size_t>(y) * width_ + x) * 4 + 3];
}

void Image::set(int x, int y, Colour c, float alpha) {
    float* p = &pixels_[(static_cast<std::size_t>(y) * width_ + x) * 4];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = alpha;
}

void Image::blend(int x, int y, Colour c, float opacity) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || opacity <= 0.0f) return;
    opacity = std::min(opacity, 1.0f);
    float* p = &pixels_[(static_cast<std::size_t>(y) * width_ + x) * 4];
    const float a = opacity + p[3] * (1.0f - opacity);
    if (a <= 0.0f) return;
    // Straight (not premultiplied) alpha, so the logo's edges keep their colour.
    const float keep = p[3] * (1.0f - opacity);
    // The old colour counts by the alpha that survives, then the sum is divided by the new alpha:
    // white at 0.5 over opaque black gives keep = 0.5, a = 1 and grey 0.5.
    p[0] = (c.r * opacity + p[0] * keep) / a;
    p[1] = (c.g * opacity + p[1] * keep) / a;
    p[2] = (c.b * opacity + p[2] * keep) / a;
    p[3] = a;
}

void Image::glow(int x, int y, Colour c, float amount) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || amount <= 0.0f) return;
    float* p = &pixels_[(static_cast<std::size_t>(y) * width_ + x) * 4];
    p[0] += c.r * amount;
    p[1] += c.g * amount;
    p[2] += c.b * amount;
}

void Image::writePng(const std::filesystem::path& file, bool withAlpha) const {
    // 4×4 Bayer matrix: a fixed pattern keeps the output identical from run to run.
    static const float bayer[4][4] = {
        {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    const int channels = withAlpha ? 4 : 3;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width_) * height_ * channels);
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            const float* p = &pixels_[(static_cast<std::size_t>(y) * width_ + x) * 4];
            // A value of 100.4 levels rounds up to 101 only where the threshold is at least 0.6,
            // which holds in 6 of the 16 cells, so an area averages 100.375.
            const float dither = (bayer[y & 3][x & 3] + 0.5f) / 16.0f;
            std::uint8_t* out = &bytes[(static_cast<std::size_t>(y) * width_ + x) * channels];
            for (int c = 0; c < channels; ++c) {
                const float v = c < 3 ? clamp01(p[c]) : clamp01(p[3]);
                out[c] = static_cast<std::uint8_t>(std::min(255.0f, std::floor(v * 255.0f + dither)));
            }
        }
    }
    // This is a global stb setting; 9 is zlib's strongest level.
    stbi_write_png_compression_level = 9;
    if (!stbi_write_png(file.c_str(), width_, height_, channels, bytes.data(), width_ * channels))
        throw std::runtime_error("cannot write " + file.string());
}

}  // namespace art
