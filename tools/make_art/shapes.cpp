/*
 * Builds outlines from Bézier samples and a rotate-scale-move transform, then rasterises polygons
 * and discs. coverage turns a pixel's signed distance to the outline into an opacity, which is
 * passed to Image::blend. fillPolygon tests each pixel of the bounding box against every edge.
 */
#include "shapes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace art {

// Uses Bernstein weights; starting at i = 1 skips a, so chained curves share their joints without
// duplicates. At t = 0.5 the weights are 1/8, 3/8, 3/8 and 1/8.
void appendCubic(Polygon& polygon, Point a, Point b, Point c, Point d, int steps) {
    for (int i = 1; i <= steps; ++i) {
        const float t = static_cast<float>(i) / steps, u = 1.0f - t;
        const float w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
        polygon.push_back({a.x * w0 + b.x * w1 + c.x * w2 + d.x * w3,
                           a.y * w0 + b.y * w1 + c.y * w2 + d.y * w3});
    }
}

Polygon transformed(const Polygon& polygon, Point origin, float scale, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    Polygon result;
    result.reserve(polygon.size());
    for (const Point& p : polygon)
        result.push_back({origin.x + (p.x * c - p.y * s) * scale, origin.y + (p.x * s + p.y * c) * scale});
    return result;
}

// A pixel centre on the edge gives 0.5, half a pixel inside gives 1 and half a pixel outside gives
// 0, so the edge is a one-pixel ramp.
float coverage(float distance) { return std::clamp(distance + 0.5f, 0.0f, 1.0f); }

namespace {

float distanceToSegment(Point p, Point a, Point b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float length = dx * dx + dy * dy;
    // A zero-length segment measures to a itself.
    float t = length > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    const float ex = a.x + dx * t - p.x, ey = a.y + dy * t - p.y;
    return std::sqrt(ex * ex + ey * ey);
}

}  // namespace

void fillPolygon(Image& image, const Polygon& polygon, const Paint& paint, float opacity) {
    if (polygon.size() < 3) return;
    float minX = std::numeric_limits<float>::max(), minY = minX;
    float maxX = std::numeric_limits<float>::lowest(), maxY = maxX;
    for (const Point& p : polygon) {
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    }
    // Adds one pixel of margin because coverage reaches past the outline, then clamps to the
    // image.
    const int x0 = std::max(0, static_cast<int>(std::floor(minX)) - 1);
    const int y0 = std::max(0, static_cast<int>(std::floor(minY)) - 1);
    const int x1 = std::min(image.width() - 1, static_cast<int>(std::ceil(maxX)) + 1);
    const int y1 = std::min(image.height() - 1, static_cast<int>(std::ceil(maxY)) + 1);
    const std::size_t n = polygon.size();
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const Point p{x + 0.5f, y + 0.5f};
            bool inside = false;
            float nearest = std::numeric_limits<float>::max();
            // j trails i and starts at the last point, so the closing edge from the last point to
            // the first is tested too.
            for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
                const Point& a = polygon[i];
                const Point& b = polygon[j];
                // Even-odd ray cast to the right. The half-open y test never picks a horizontal
                // edge, so the division always has a nonzero denominator.
                if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
                    inside = !inside;
                nearest = std::min(nearest, distanceToSegment(p, a, b));
            }
            const float cover = coverage(inside ? nearest : -nearest);
            if (cover > 0) image.blend(x, y, paint(p.x, p.y), cover * opacity);
        }
    }
}

// The box is not clipped here; blend drops off-image pixels and those with zero coverage.
void fillDisc(Image& image, Point centre, float radius, Colour colour, float opacity) {
    const int x0 = static_cast<int>(std::floor(centre.x - radius - 1));
    const int x1 = static_cast<int>(std::ceil(centre.x + radius + 1));
    const int y0 = static_cast<int>(std::floor(centre.y - radius - 1));
    const int y1 = static_cast<int>(std::ceil(centre.y + radius + 1));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const float d = std::hypot(x + 0.5f - centre.x, y + 0.5f - centre.y);
            image.blend(x, y, colour, coverage(radius - d) * opacity);
        }
}

}  // namespace art
