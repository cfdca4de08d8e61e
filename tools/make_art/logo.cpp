/*
 * Paints on a transparent size × size canvas: first the medallion pixel by pixel, then outlines
 * drawn around (0, 0) in unit space and mapped onto the disc by place, then bubbles. Each fill
 * covers earlier ones, so the order sets the layering, and pixels outside the disc keep alpha 0.
 */
#include "logo.h"

#include <cmath>

#include "shapes.h"

namespace art {

namespace {

const Colour gold = rgb(240, 196, 110);
const Colour paleGold = rgb(255, 232, 170);

// The fluke seen from behind as the whale dives: centred on (0, 0), about 1.6 wide,
// tail stock running down.
Polygon fluke() {
    // appendCubic leaves out each curve's start point, so the first one is added here; each curve
    // begins where the last one ended, 113 points in all, and fillPolygon closes the outline back
    // to this point.
    Polygon p{{-0.07f, 0.62f}};
    appendCubic(p, {-0.07f, 0.62f}, {-0.06f, 0.4f}, {-0.08f, 0.22f}, {-0.16f, 0.1f}, 14);
    appendCubic(p, {-0.16f, 0.1f}, {-0.38f, 0.02f}, {-0.62f, -0.06f}, {-0.80f, -0.34f}, 18);
    appendCubic(p, {-0.80f, -0.34f}, {-0.56f, -0.26f}, {-0.3f, -0.28f}, {-0.1f, -0.18f}, 18);
    appendCubic(p, {-0.1f, -0.18f}, {-0.05f, -0.15f}, {-0.02f, -0.12f}, {0.0f, -0.08f}, 6);
    appendCubic(p, {0.0f, -0.08f}, {0.02f, -0.12f}, {0.05f, -0.15f}, {0.1f, -0.18f}, 6);
    appendCubic(p, {0.1f, -0.18f}, {0.3f, -0.28f}, {0.56f, -0.26f}, {0.80f, -0.34f}, 18);
    appendCubic(p, {0.80f, -0.34f}, {0.62f, -0.06f}, {0.38f, 0.02f}, {0.16f, 0.1f}, 18);
    appendCubic(p, {0.16f, 0.1f}, {0.08f, 0.22f}, {0.06f, 0.4f}, {0.07f, 0.62f}, 14);
    return p;
}

// One crest of the sea surface the fluke rises from, as a thin band.
Polygon wave(float y, float halfWidth, float thickness) {
    Polygon top, bottom;
    for (int i = 0; i <= 60; ++i) {
        const float x = -halfWidth + 2 * halfWidth * i / 60.0f;
        const float crest = 0.035f * std::sin(x * 9.0f);
        top.push_back({x, y + crest - thickness / 2});
        bottom.push_back({x, y + crest + thickness / 2});
    }
    Polygon band = top;
    band.insert(band.end(), bottom.rbegin(), bottom.rend());
    return band;
}

}  // namespace

Image paintLogo(int size) {
    Image image(size, size);
    const float half = size / 2.0f;
    const float radius = size * 0.47f;
    const float ring = size * 0.035f;

    // Medallion: deep water lit from above, a golden rim.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float dx = x + 0.5f - half, dy = y + 0.5f - half;
            const float d = std::hypot(dx, dy);
            const float inside = coverage(radius - d);
            if (inside <= 0) continue;
            // Runs from 0 at the top of the disc to 1 at the bottom, so the water darkens downward
            // and the beam fades.
            const float v = (dy / radius + 1) / 2;
            Colour water = mix(rgb(26, 110, 140), rgb(4, 18, 40), smoothstep(0.0f, 1.0f, v));
            const float beam = std::exp(-std::pow(dx / (radius * 0.35f), 2.0f)) * (1 - v);
            water = add(water, scale(rgb(90, 170, 180), 0.35f * beam));
            // Rises from 0 to 1 in the pixel before radius − ring, so the outer band is solid rim.
            const float rimBand = smoothstep(radius - ring - 1.0f, radius - ring, d);
            // -dy/radius runs from 1 at the top to −1 at the bottom, so the rim's brightness goes
            // from 1.0 down to 0.5.
            const float shine = 0.75f + 0.25f * (-dy / radius);
            image.blend(x, y, mix(water, scale(gold, shine), rimBand), inside);
        }

    auto place = [&](const Polygon& p, float scale, Point offset) {
        // Offsets and scale are in radius units from the centre, with no rotation; at size 512 the
        // radius is about 240.6 px, so an offset of 0.42 lands near y = 357.
        return transformed(p, {half + offset.x * radius, half + offset.y * radius}, radius * scale, 0);
    };
    const Paint goldPaint = [&](float, float y) {
        return mix(paleGold, gold, smoothstep(half - radius * 0.5f, half + radius * 0.4f, y));
    };
    const Paint deepPaint = [](float, float) { return rgb(6, 24, 48); };

    // Sea surface lines behind and over the tail stock.
    fillPolygon(image, place(wave(0.0f, 0.62f, 0.05f), 1.0f, {0, 0.42f}), goldPaint, 0.55f);
    fillPolygon(image, place(fluke(), 0.78f, {0, 0.02f}), goldPaint);
    // Drawn thicker than the gold wave placed on the same line next, so a dark edge separates that
    // wave from the stock.
    fillPolygon(image, place(wave(0.0f, 0.74f, 0.07f), 1.0f, {0, 0.56f}), deepPaint);
    fillPolygon(image, place(wave(0.0f, 0.74f, 0.05f), 1.0f, {0, 0.56f}), goldPaint);

    // Bubbles rising beside the fluke.
    const struct { float x, y, r; } bubbles[] = {
        {0.50f, -0.30f, 0.06f}, {0.40f, -0.52f, 0.045f}, {0.55f, -0.62f, 0.03f}};
    for (const auto& b : bubbles) {
        const Point c{half + b.x * radius, half + b.y * radius};
        // The smaller dark disc drawn on top leaves a gold ring.
        fillDisc(image, c, b.r * radius, gold, 0.9f);
        fillDisc(image, c, b.r * radius * 0.62f, rgb(14, 60, 88), 1.0f);
    }
    return image;
}

}  // namespace art
