// A floating-point RGBA picture with "over" blending, written out as an 8-bit PNG.
#pragma once

#include <filesystem>
#include <vector>

namespace art {

struct Colour {
    float r = 0, g = 0, b = 0;
};

Colour mix(Colour a, Colour b, float t);
Colour scale(Colour c, float k);
Colour add(Colour a, Colour b);
Colour rgb(int r, int g, int b);

float clamp01(float v);
float smoothstep(float edge0, float edge1, float v);

class Image {
public:
    Image(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }

    Colour colour(int x, int y) const;
    float alpha(int x, int y) const;
    void set(int x, int y, Colour c, float alpha = 1.0f);
    // Paints `c` over the pixel with the given opacity.
    void blend(int x, int y, Colour c, float opacity);
    // Adds light to the pixel (glows, shafts): never darkens.
    void glow(int x, int y, Colour c, float amount);

    // Writes 8-bit RGB (or RGBA when `withAlpha`), ordered-dithered so that the
    // long dark gradients do not band. Throws std::runtime_error on failure.
    void writePng(const std::filesystem::path& file, bool withAlpha) const;

private:
    int width_;
    int height_;
    std::vector<float> pixels_;  // r, g, b, a per pixel, row by row from the top
};

}  // namespace art
