// Triangle soups for the slicer tests (nine floats per triangle) and
// measures of the polygons it returns.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "slicing/SliceZ.h"

namespace flatkit::test {

using Soup = std::vector<float>;
using Corner = std::array<double, 2>;

inline void AddTriangle(Soup& soup, std::array<double, 3> a, std::array<double, 3> b, std::array<double, 3> c) {
  for (const auto& v : {a, b, c}) soup.insert(soup.end(), {float(v[0]), float(v[1]), float(v[2])});
}

// Two triangles per edge of the polyline, standing from z0 to z1.
inline void AddWalls(Soup& soup, const std::vector<Corner>& polyline, bool closed, double z0, double z1) {
  const size_t n = polyline.size();
  for (size_t k = 0; k + (closed ? 0 : 1) < n; ++k) {
    const Corner& p = polyline[k];
    const Corner& q = polyline[(k + 1) % n];
    AddTriangle(soup, {p[0], p[1], z0}, {q[0], q[1], z0}, {q[0], q[1], z1});
    AddTriangle(soup, {p[0], p[1], z0}, {q[0], q[1], z1}, {p[0], p[1], z1});
  }
}

// Closed box: two triangles per face, each side face split along a diagonal.
inline void AddBox(Soup& soup, Corner min, Corner max, double z0, double z1) {
  const std::vector<Corner> ring{{min[0], min[1]}, {max[0], min[1]}, {max[0], max[1]}, {min[0], max[1]}};
  AddWalls(soup, ring, true, z0, z1);
  for (const double z : {z0, z1}) {
    AddTriangle(soup, {min[0], min[1], z}, {max[0], min[1], z}, {max[0], max[1], z});
    AddTriangle(soup, {min[0], min[1], z}, {max[0], max[1], z}, {min[0], max[1], z});
  }
}

inline std::vector<Corner> Square(double x0, double y0, double side) {
  return {{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}};
}

struct Bounds {
  double minX = std::numeric_limits<double>::max(), minY = minX;
  double maxX = -minX, maxY = -minX;
};

inline Bounds BoundsOf(const SlicerPolygon& polygon) {
  Bounds b;
  for (const auto& p : polygon.points) {
    b.minX = std::min(b.minX, p->x);
    b.minY = std::min(b.minY, p->y);
    b.maxX = std::max(b.maxX, p->x);
    b.maxY = std::max(b.maxY, p->y);
  }
  return b;
}

// Shoelace area, positive counter-clockwise.
inline double SignedArea(const SlicerPolygon& polygon) {
  double sum = 0.0;
  const size_t n = polygon.points.size();
  for (size_t k = 0; k < n; ++k) {
    const auto& a = *polygon.points[k];
    const auto& b = *polygon.points[(k + 1) % n];
    sum += a.x * b.y - b.x * a.y;
  }
  return 0.5 * sum;
}

// Outline area minus the areas of its holes.
inline double AreaWithHoles(const SlicerPolygon& polygon) {
  double area = std::fabs(SignedArea(polygon));
  for (const auto& hole : polygon.inner) area -= std::fabs(SignedArea(*hole));
  return area;
}

inline SliceZ Sliced(const Soup& soup, float z, void (*configure)(SliceZ&) = nullptr) {
  SliceZ slice;
  if (configure) configure(slice);
  slice.Compute(soup.data(), static_cast<int64_t>(soup.size()), z);
  return slice;
}

}  // namespace flatkit::test
