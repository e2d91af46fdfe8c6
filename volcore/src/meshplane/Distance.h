// Distances from points to points, segments and paths, in floats.
#pragma once

#include "T3D/TVec3.h"
#include "meshplane/IntersectionMeshPlane.h"

namespace volcore::Tarvo3D::LibrariesLEGACY::Math {

// |b - a|.
float GetDistancePointPoint(const MVec3f& a, const MVec3f& b);

// Distance from p to the segment a-b, and the closest point on it (a when
// the segment has length 0).
float GetDistancePointSegment(const MVec3f& p, const MVec3f& a, const MVec3f& b, MVec3f& closest);

// The closest point of a path (a polyline) to p and its distance; on equal
// distances the earlier segment's point. False, with the distance at the
// largest float, for a path of fewer than two points.
bool GetClosestPointOnPath(const Path& path, const MVec3f& p, MVec3f& closest, float& distance);

// The index of the path nearest to p (the first of equal distances), with
// its closest point and distance; -1 when no path has two points.
int GetClosestPath(const Paths& paths, const MVec3f& p, MVec3f& closest, float& distance);

}  // namespace volcore::Tarvo3D::LibrariesLEGACY::Math
