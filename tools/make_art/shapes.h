// Anti-aliased filled shapes: polygons (often traced from curves) and discs.
#pragma once

#include <functional>
#include <vector>

#include "image.h"

namespace art {

struct Point {
    float x = 0, y = 0;
};

using Polygon = std::vector<Point>;
// The paint of a shape at a pixel centre: lets a silhouette fade with depth.
using Paint = std::function<Colour(float x, float y)>;

// Points along the cubic Bézier curve a-b-c-d, `a` excluded, `d` included.
void appendCubic(Polygon& polygon, Point a, Point b, Point c, Point d, int steps);

// Rotates by `angle` radians about the origin, scales, then moves to `origin`.
Polygon transformed(const Polygon& polygon, Point origin, float scale, float angle);

// Paints the inside of the polygon (even-odd rule) with the coverage of each pixel,
// estimated from the distance to the nearest edge.
void fillPolygon(Image& image, const Polygon& polygon, const Paint& paint, float opacity = 1.0f);

void fillDisc(Image& image, Point centre, float radius, Colour colour, float opacity = 1.0f);

// Distance-based coverage of a pixel whose centre lies `distance` pixels inside
// an edge (negative outside).
float coverage(float distance);

}  // namespace art
