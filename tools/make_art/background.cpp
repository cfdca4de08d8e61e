/*
 * Paints the launcher background procedurally into an Image. paintBackground builds a Frame that
 * scales a 1920 × 1080 design to the picture's height, then lays down water, surface, ridges,
 * whales, fish, light, bubbles, snow, kelp, a foreground ridge and a vignette, each layer over the
 * previous ones. Silhouettes use fogged paints that blend toward the local water colour, so a
 * lower density sinks a shape further into the haze. Every random source has a fixed seed, so a
 * given size always produces the same picture.
 */
#include "background.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "noise.h"
#include "shapes.h"

namespace art {

namespace {

constexpr float pi = 3.14159265f;

// Every layer is laid out in a 1920 × 1080 design and scaled to the picture.
struct Frame {
    int width, height;
    float k;  // pixels per design unit
    // Both axes use k, which comes from the height alone, so a picture wider than 16:9 does not
    // stretch the design sideways.
    float x(float design) const { return design * k; }
};

// The light comes from above, slightly right of the middle, where the whales swim:
// the launcher's panel and buttons sit on the calmer, darker left.
constexpr float sunX = 0.64f;

Colour waterAt(const Frame& f, float x, float y) {
    const float u = x / f.width, v = y / f.height;
    // Vertical gradient stops, placed at the fractions in `at`.
    static const Colour stops[] = {rgb(34, 112, 138), rgb(12, 60, 88), rgb(6, 30, 52),
                                   rgb(4, 18, 34), rgb(2, 10, 21)};
    static const float at[] = {0.0f, 0.22f, 0.5f, 0.78f, 1.0f};
    Colour c = stops[4];
    // Finds the first stop pair whose end lies at or below v. A v of 0.36 falls between 0.22 and
    // 0.5; v above 1 keeps the deepest stop.
    for (int i = 0; i < 4; ++i)
        if (v <= at[i + 1]) {
            c = mix(stops[i], stops[i + 1], smoothstep(at[i], at[i + 1], v));
            break;
        }
    // A Gaussian across the width around sunX that fades with depth; directly under the sun at the
    // top, the water is 1.75 times brighter.
    const float spread = (u - sunX) / 0.33f;
    const float sunlit = std::exp(-spread * spread) * std::pow(1.0f - std::min(v, 1.0f), 1.6f);
    c = scale(c, 1.0f + 0.75f * sunlit);
    // Noise with a fixed seed varies brightness by 0.86 + 0.28·murk, giving uneven, cloudy water.
    const float murk = fbm2(u * 3.0f, v * 2.2f, 4, 7);
    return scale(c, 0.86f + 0.28f * murk);
}

// A silhouette seen through water: the farther it is, the more it takes the water's colour.
Paint fogged(const Frame& f, Colour body, float density) {
    // Captures the Frame by reference, so the Frame must outlive every Paint made from it;
    // paintBackground keeps both local to one call.
    return [&f, body, density](float x, float y) { return mix(waterAt(f, x, y), body, density); };
}

void paintWater(Image& image, const Frame& f) {
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) image.set(x, y, waterAt(f, x + 0.5f, y + 0.5f));
}

// The surface seen from below: a bright rippled band that fades within the top rows.
void paintSurface(Image& image, const Frame& f) {
    // The surface band covers the top 14% of the rows.
    const int band = static_cast<int>(f.height * 0.14f);
    for (int y = 0; y < band; ++y)
        for (int x = 0; x < f.width; ++x) {
            const float u = static_cast<float>(x) / f.width, v = static_cast<float>(y) / f.height;
            const float ripple = fbm2(u * 14.0f, v * 40.0f, 3, 21);
            // Crests peak where the ripple noise is 0.5; the power of 6 narrows them into thin
            // bright lines.
            const float crest = std::pow(1.0f - std::abs(ripple * 2.0f - 1.0f), 6.0f);
            // Full strength at the top row, fading to nothing at the band's lower edge.
            const float fade = std::pow(1.0f - static_cast<float>(y) / band, 2.2f);
            const float spread = (u - sunX) / 0.45f;
            image.glow(x, y, rgb(150, 225, 235), (0.05f + 0.35f * crest) * fade * (0.4f + std::exp(-spread * spread)));
        }
}

// A ridge of the sea floor, its crest caught by the light from above.
void paintRidge(Image& image, const Frame& f, float base, float amplitude, float frequency, std::uint32_t seed,
                float (*lift)(float u), const Paint& paint, float rim) {
    for (int x = 0; x < f.width; ++x) {
        const float u = (x + 0.5f) / f.width;
        // The ridge top for this column is `base` fraction of the height, raised by noise times
        // `amplitude` and by the optional `lift` profile.
        const float top = f.height * (base - amplitude * fbm1(u * frequency, 5, seed) - (lift ? lift(u) : 0.0f));
        const float spread = (u - sunX) / 0.4f;
        const float lit = rim * (0.35f + std::exp(-spread * spread));
        // Starts one row above the ridge top so the pixels its edge partly covers are blended too.
        for (int y = std::max(0, static_cast<int>(top) - 1); y < f.height; ++y) {
            const float below = y + 0.5f - top;
            image.blend(x, y, paint(x + 0.5f, y + 0.5f), coverage(below));
            // The rim light lies just under the crest and decays over 14 design units of depth.
            if (below > 0) image.glow(x, y, rgb(90, 160, 175), lit * std::exp(-below / f.x(14)));
        }
    }
}

// A tall rock spire on the right and a low shoulder on the left frame the scene.
float midRocks(float u) {
    // A narrow Gaussian spire at 88% of the width rising 22% of the height, plus a broad low
    // shoulder at 12%.
    const float spire = std::exp(-std::pow((u - 0.88f) / 0.045f, 2.0f)) * 0.22f;
    const float shoulder = std::exp(-std::pow((u - 0.12f) / 0.10f, 2.0f)) * 0.06f;
    return spire + shoulder;
}

// Humpback whale facing left, nose at (0, 0), tail stock at (1, 0), y down.
Polygon whaleBody() {
    auto thickness = [](float s) {
        // Dividing by 0.432, the peak of s^0.45·(1−s)^0.85 near s ≈ 0.35, makes that shape top out
        // at 1.
        const float shape = std::pow(s, 0.45f) * std::pow(1.0f - s, 0.85f) / 0.432f;
        return 0.105f * shape + 0.014f * s;
    };
    auto camber = [](float s) { return -0.035f * std::pow(s, 2.5f) + 0.012f * std::sin(pi * s); };
    Polygon top, bottom;
    // 121 samples per edge; the bottom edge is appended reversed so the outline runs once around
    // the body.
    for (int i = 0; i <= 120; ++i) {
        const float s = i / 120.0f;
        // A small bump near 66% of the length forms the dorsal hump.
        const float hump = 0.018f * std::exp(-std::pow((s - 0.66f) / 0.025f, 2.0f));
        top.push_back({s, camber(s) - thickness(s) * 0.85f - hump});
        const float jaw = 0.012f * std::exp(-std::pow((s - 0.18f) / 0.12f, 2.0f));
        bottom.push_back({s, camber(s) + thickness(s) * 1.1f + jaw});
    }
    Polygon body = top;
    body.insert(body.end(), bottom.rbegin(), bottom.rend());
    return body;
}

// Tail flukes, spread as the whale beats them, and the long pectoral fin.
Polygon whaleFlukes() {
    // c matches the body's centre line at s = 1 (camber(1), since sin π vanishes), so the flukes
    // join the tail stock.
    const float c = -0.035f + 0.0f;
    Polygon p{{0.985f, c - 0.012f}};
    appendCubic(p, {0.985f, c - 0.012f}, {1.04f, c - 0.05f}, {1.09f, c - 0.11f}, {1.15f, c - 0.15f}, 16);
    appendCubic(p, {1.15f, c - 0.15f}, {1.12f, c - 0.08f}, {1.11f, c - 0.03f}, {1.07f, c}, 16);
    appendCubic(p, {1.07f, c}, {1.11f, c + 0.03f}, {1.12f, c + 0.07f}, {1.16f, c + 0.12f}, 16);
    appendCubic(p, {1.16f, c + 0.12f}, {1.09f, c + 0.09f}, {1.04f, c + 0.04f}, {0.985f, c + 0.012f}, 16);
    return p;
}

Polygon whaleFin() {
    Polygon p{{0.24f, 0.09f}};
    appendCubic(p, {0.24f, 0.09f}, {0.30f, 0.16f}, {0.42f, 0.25f}, {0.56f, 0.30f}, 20);
    appendCubic(p, {0.56f, 0.30f}, {0.46f, 0.22f}, {0.38f, 0.14f}, {0.33f, 0.085f}, 20);
    return p;
}

void paintWhale(Image& image, const Frame& f, Point nose, float length, float angle, float density) {
    const Colour body = rgb(3, 12, 24);
    const Paint paint = fogged(f, body, density);
    // All three parts share one placement and paint, so they move as one silhouette.
    for (const Polygon& part : {whaleBody(), whaleFlukes(), whaleFin()})
        fillPolygon(image, transformed(part, nose, length, angle), paint);
}

void paintFishSchool(Image& image, const Frame& f) {
    Random random(42);
    // Body outline with the snout at x = −1 and a forked tail between x = 0.9 and 1.
    Polygon fish{{-1.0f, 0.0f}};
    appendCubic(fish, {-1.0f, 0.0f}, {-0.7f, -0.42f}, {0.2f, -0.38f}, {0.62f, -0.04f}, 10);
    fish.push_back({1.0f, -0.34f});
    fish.push_back({0.9f, 0.0f});
    fish.push_back({1.0f, 0.34f});
    fish.push_back({0.62f, 0.04f});
    appendCubic(fish, {0.62f, 0.04f}, {0.2f, 0.38f}, {-0.7f, 0.42f}, {-1.0f, 0.0f}, 10);
    for (int i = 0; i < 70; ++i) {
        // A loose band that curls upward, as a school turning toward the light.
        const float t = random.uniform(0.0f, 1.0f);
        // t spreads the fish from design x 560 to 1080 and lifts them by up to 150 units, so the
        // band curls up. The farther fish are smaller and have less fog density, so they fade more
        // into the water.
        const float x = f.x(560 + 520 * t + random.uniform(-40, 40));
        const float y = f.x(330 - 150 * t * t + 40 * std::sin(t * 5.0f) + random.uniform(-34, 34));
        const float size = f.x(random.uniform(6.0f, 10.0f) * (1.1f - 0.4f * t));
        const float angle = -0.18f * t + random.uniform(-0.12f, 0.12f);
        fillPolygon(image, transformed(fish, {x, y}, size, angle), fogged(f, rgb(4, 16, 30), 0.55f - 0.2f * t));
    }
}

// Shafts of light fanning down from the surface, broken up by the waves above.
void paintLightShafts(Image& image, const Frame& f) {
    // The rays fan from a point 45% of the height above the picture; atan2(dx, dy) measures each
    // pixel's angle from straight down.
    const float sx = f.width * sunX, sy = -f.height * 0.45f;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const float dx = x - sx, dy = y - sy;
            const float angle = std::atan2(dx, dy);
            const float window = std::exp(-std::pow(angle / 0.42f, 2.0f));
            // Pixels more than about 0.9 rad off vertical get no light and are skipped.
            if (window < 0.01f) continue;
            // The noise depends on the angle only, so bright bands stay straight rays from the
            // source.
            const float bands = fbm1(angle * 26.0f, 3, 93);
            const float shaft = std::pow(smoothstep(0.42f, 0.85f, bands), 1.6f);
            const float v = static_cast<float>(y) / f.height;
            // Light fades with depth and is gone by about 95% of the height.
            const float depth = std::pow(std::max(0.0f, 1.0f - v * 1.05f), 1.8f);
            const float drift = 0.75f + 0.5f * fbm2(angle * 8.0f, v * 3.0f, 2, 94);
            image.glow(x, y, rgb(120, 200, 215), 0.26f * shaft * window * depth * drift);
        }
}

// Kelp: long fronds swaying up from the sea floor, with leaves on alternate sides.
void paintKelp(Image& image, const Frame& f, float baseX, float height, float lean, float phase,
               const Paint& paint) {
    // The ground sits 10 design units below the picture, so the stems' cut base never shows.
    const float groundY = f.height + f.x(10);
    const float width = f.x(15);
    auto centre = [&](float t) {
        // The sway grows with height along the frond and the lean grows quadratically, so the base
        // stays fixed.
        return Point{baseX + f.x(26) * std::sin(t * 4.2f + phase) * t + lean * t * t,
                     groundY - height * t};
    };
    Polygon left, right;
    for (int i = 0; i <= 60; ++i) {
        const float t = i / 60.0f;
        // The stem narrows to a quarter of its width at the top.
        const float w = width * (1.0f - 0.75f * t);
        const Point c = centre(t);
        left.push_back({c.x - w / 2, c.y});
        right.push_back({c.x + w / 2, c.y});
    }
    Polygon stem = left;
    stem.insert(stem.end(), right.rbegin(), right.rend());
    fillPolygon(image, stem, paint);

    Polygon leaf{{0.0f, 0.0f}};
    appendCubic(leaf, {0, 0}, {0.3f, -0.35f}, {0.8f, -0.3f}, {1.0f, 0.0f}, 10);
    appendCubic(leaf, {1.0f, 0}, {0.7f, 0.2f}, {0.3f, 0.22f}, {0, 0}, 10);
    for (int i = 1; i < 12; ++i) {
        // Dividing by 12.5 places leaves from t = 0.08 to 0.88, so none grows from the very tip.
        const float t = i / 12.5f;
        const Point c = centre(t);
        const float side = i % 2 ? 1.0f : -1.0f;
        // Odd and even leaves take mirrored angles, alternating sides; higher leaves shrink to 55%
        // of the full length.
        const float leafAngle = side > 0 ? -0.7f : pi + 0.7f;
        fillPolygon(image, transformed(leaf, c, f.x(74) * (1.0f - 0.45f * t), leafAngle), paint);
    }
}

void paintBubble(Image& image, Point centre, float radius, float brightness) {
    // The loop covers the disc plus 2 px, enough for its edge.
    const int x0 = static_cast<int>(centre.x - radius - 2), x1 = static_cast<int>(centre.x + radius + 2);
    const int y0 = static_cast<int>(centre.y - radius - 2), y1 = static_cast<int>(centre.y + radius + 2);
    const Colour rim = rgb(190, 238, 248);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const float d = std::hypot(x + 0.5f - centre.x, y + 0.5f - centre.y);
            const float inside = coverage(radius - d);
            if (inside <= 0) continue;
            // Brightness ramps up across a band at the rim at least 1.6 px wide, so bubbles read
            // as rings, not solid dots.
            const float edge = smoothstep(radius - std::max(1.6f, radius * 0.28f), radius - 0.2f, d);
            image.glow(x, y, rim, inside * brightness * (0.06f + 0.5f * edge));
        }
    // A small highlight up and to the left of the centre.
    fillDisc(image, {centre.x - radius * 0.38f, centre.y - radius * 0.38f}, std::max(0.7f, radius * 0.22f),
             rgb(235, 252, 255), 0.75f * brightness);
}

// A column of bubbles rising and widening from a source, wobbling as it goes.
void paintBubbleColumn(Image& image, const Frame& f, Random& random, Point source, float height, int count,
                       float largest) {
    for (int i = 0; i < count; ++i) {
        // Raising to the power 0.8 pushes t toward 1, putting more bubbles higher in the column.
        const float t = std::pow(random.uniform(0.0f, 1.0f), 0.8f);
        const float y = source.y - height * t;
        const float x = source.x + f.x(14) * std::sin(t * 11.0f + random.uniform(0, 6.28f)) * (0.3f + t) +
                        random.uniform(-1, 1) * f.x(10) * t;
        // Bubbles widen as they rise, from 0.45 to 1.15 times their drawn size.
        const float radius = f.x(random.uniform(1.5f, largest) * (0.45f + 0.7f * t));
        // Brightness grows from 0.55 at the bottom to 1 at the top edge.
        const float brightness = 0.55f + 0.45f * (1.0f - y / f.height);
        paintBubble(image, {x, y}, radius, brightness);
    }
}

// Drifting specks ("marine snow") that give the water depth.
void paintMarineSnow(Image& image, const Frame& f) {
    Random random(7);
    // 1400 specks whatever the size; only their radius scales with the picture.
    for (int i = 0; i < 1400; ++i) {
        const float x = random.uniform(0, static_cast<float>(f.width));
        const float y = random.uniform(0, static_cast<float>(f.height));
        const float r = f.x(random.uniform(0.5f, 1.7f));
        fillDisc(image, {x, y}, r, rgb(170, 215, 225), random.uniform(0.05f, 0.28f));
    }
}

void paintVignette(Image& image, const Frame& f) {
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            // Distance from a centre at 55% across and 42% down, weighted into an ellipse; the
            // corners darken by up to 55%.
            const float u = (x + 0.5f) / f.width - 0.55f, v = (y + 0.5f) / f.height - 0.42f;
            const float darkening = 1.0f - 0.55f * smoothstep(0.25f, 0.95f, std::sqrt(u * u * 0.8f + v * v * 1.3f));
            image.set(x, y, scale(image.colour(x, y), darkening));
        }
}

}  // namespace

Image paintBackground(int width, int height) {
    // k = height / 1080, so a 1080-row picture uses design units as pixels.
    const Frame f{width, height, height / 1080.0f};
    Image image(width, height);
    paintWater(image, f);
    paintSurface(image, f);

    // Far ridge, deep in the haze.
    paintRidge(image, f, 0.86f, 0.22f, 3.0f, 11, nullptr, fogged(f, rgb(3, 14, 26), 0.4f), 0.03f);

    // The whales singing: a mother and her calf rising toward the light.
    paintWhale(image, f, {f.x(1010), f.x(470)}, f.x(640), -0.16f, 0.55f);
    paintWhale(image, f, {f.x(1130), f.x(300)}, f.x(260), -0.2f, 0.4f);
    paintFishSchool(image, f);
    // Painted after the whales and fish so the light falls over them, and before the middle ridge
    // so rocks cut it off.
    paintLightShafts(image, f);

    paintRidge(image, f, 0.96f, 0.16f, 4.0f, 12, midRocks, fogged(f, rgb(1, 7, 14), 0.7f), 0.04f);

    // One generator serves all four columns in order, so reordering or resizing a column changes
    // the bubbles of those after it.
    Random random(1234);
    paintBubbleColumn(image, f, random, {f.x(1000), f.x(455)}, f.x(420), 26, 6.0f);  // the mother's breath
    paintBubbleColumn(image, f, random, {f.x(1560), f.x(1000)}, f.x(900), 55, 9.0f);
    paintBubbleColumn(image, f, random, {f.x(1780), f.x(1040)}, f.x(700), 34, 7.0f);
    paintBubbleColumn(image, f, random, {f.x(150), f.x(1040)}, f.x(620), 22, 6.0f);
    paintMarineSnow(image, f);

    // Near kelp is denser, and so darker, than the far kelp, which keeps more of the water's
    // colour.
    const Paint kelp = fogged(f, rgb(1, 9, 10), 0.9f);
    const Paint farKelp = fogged(f, rgb(2, 14, 16), 0.6f);
    paintKelp(image, f, f.x(1700), f.x(520), f.x(-60), 1.0f, farKelp);
    paintKelp(image, f, f.x(1655), f.x(380), f.x(40), 2.6f, farKelp);
    paintKelp(image, f, f.x(1840), f.x(760), f.x(-90), 0.3f, kelp);
    paintKelp(image, f, f.x(1895), f.x(600), f.x(-30), 4.0f, kelp);
    paintKelp(image, f, f.x(1765), f.x(450), f.x(70), 5.6f, kelp);
    paintKelp(image, f, f.x(30), f.x(820), f.x(90), 5.1f, kelp);
    paintKelp(image, f, f.x(110), f.x(560), f.x(50), 3.3f, kelp);
    paintKelp(image, f, f.x(210), f.x(380), f.x(-30), 0.8f, farKelp);

    // Based below the picture's bottom, this nearest and darkest ridge rises only where its noise
    // lifts it.
    paintRidge(image, f, 1.03f, 0.12f, 6.0f, 13, nullptr, fogged(f, rgb(1, 4, 8), 0.92f), 0.03f);
    // Last, so the darkening applies to every layer above.
    paintVignette(image, f);
    return image;
}

}  // namespace art
