/*
 * Finds distances from a point to segments and to polylines. A path's distance is that of its
 * nearest segment. GetClosestPath keeps the nearest of several paths and returns its index,
 * passing the nearest point out.
 */
#include "meshplane/Distance.h"

#include <algorithm>
#include <limits>

namespace volcore::Tarvo3D::LibrariesLEGACY::Math {

float GetDistancePointPoint(const MVec3f& a, const MVec3f& b) { return (b - a).Length(); }

float GetDistancePointSegment(const MVec3f& p, const MVec3f& a, const MVec3f& b, MVec3f& closest) {
  const MVec3f ab = b - a;
  const float squaredLength = ab.SquaredLength();
  // A zero-length segment would divide by zero, so the point a stands for the whole segment.
  if (squaredLength == 0) {
    closest = a;
    return (p - a).Length();
  }
  // t is the projection of p onto ab, clamped to the segment. For a=(0,0,0), b=(2,0,0), p=(3,1,0):
  // t=6/4=1.5, clamped to 1, so closest=b and the distance is about 1.414.
  const float t = std::clamp((p - a).Dot(ab) / squaredLength, 0.0f, 1.0f);
  closest = a + ab * t;
  return (p - closest).Length();
}

bool GetClosestPointOnPath(const Path& path, const MVec3f& p, MVec3f& closest, float& distance) {
  distance = std::numeric_limits<float>::max();
  // With fewer than two points there is no segment; closest is left untouched and distance stays
  // at the float maximum.
  if (path.size() < 2) return false;
  for (size_t j = 0; j + 1 < path.size(); ++j) {
    MVec3f onSegment;
    const float d = GetDistancePointSegment(p, path[j], path[j + 1], onSegment);
    // The strict comparison keeps the earliest segment on a tie.
    if (d < distance) {
      distance = d;
      closest = onSegment;
    }
  }
  return true;
}

int GetClosestPath(const Paths& paths, const MVec3f& p, MVec3f& closest, float& distance) {
  distance = std::numeric_limits<float>::max();
  int nearest = -1;
  for (size_t i = 0; i < paths.size(); ++i) {
    MVec3f onPath;
    float d = 0;
    // Paths with no segment are skipped. If none counts, the result is -1 and closest is
    // unchanged.
    if (GetClosestPointOnPath(paths[i], p, onPath, d) && d < distance) {
      distance = d;
      closest = onPath;
      nearest = static_cast<int>(i);
    }
  }
  return nearest;
}

}  // namespace volcore::Tarvo3D::LibrariesLEGACY::Math
