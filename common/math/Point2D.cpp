/*
 * Distances and the offset point all read coordinates through x() and y().
 */
#include "math/Point2D.h"

#include <cmath>

namespace Tarvo3D::Libraries::Math {

double Point2D::GetSquaredDistance(const Point2D& other) const {
  const double dx = other.x() - x();
  const double dy = other.y() - y();
  return dx * dx + dy * dy;
}

double Point2D::GetDistance(const Point2D& other) const { return std::sqrt(GetSquaredDistance(other)); }

Point2D Point2D::OffsetPointFrom(const Point2D& from, double d) const {
  const double dx = from.x() - x();
  const double dy = from.y() - y();
  const double length = std::sqrt(dx * dx + dy * dy);
  // Moves from `from` along the unit vector towards this point: with this at (3,4), from at (0,0)
  // and d = 2, the length is 5 and the result is (1.2, 1.6).
  return Point2D(from.x() - dx * d / length, from.y() - dy * d / length);
}

}  // namespace Tarvo3D::Libraries::Math
