#include "kernels/triangles_cross.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <limits>

namespace volcore::kernels {

namespace {

// The signed distances of the corners of `t` from the plane through
// `origin` with the unit normal `normal`, and whether they lie farther than
// `tolerance` on both sides of it.
bool straddles(const TriangleCorners& t, const Eigen::Vector3d& normal, const Eigen::Vector3d& origin, double tolerance,
               std::array<double, 3>& distance) {
  for (int k = 0; k < 3; ++k) distance[k] = normal.dot(t[k] - origin);
  const auto [low, high] = std::minmax({distance[0], distance[1], distance[2]});
  return low < -tolerance && high > tolerance;
}

// The piece of a triangle on the other triangle's plane, as its two ends
// and their places along the line where the planes meet.
struct Piece {
  Eigen::Vector3d from, to;
  double fromAt = std::numeric_limits<double>::infinity();
  double toAt = -std::numeric_limits<double>::infinity();

  void extend(const Eigen::Vector3d& p, const Eigen::Vector3d& line) {
    const double at = line.dot(p);
    if (at < fromAt) {
      fromAt = at;
      from = p;
    }
    if (at > toAt) {
      toAt = at;
      to = p;
    }
  }

  Eigen::Vector3d pointAt(double at) const {
    return toAt > fromAt ? Eigen::Vector3d(from + (to - from) * ((at - fromAt) / (toAt - fromAt))) : from;
  }
};

// The corners of `t` lying on the plane and the crossings of its edges whose
// ends lie on either side of it.
Piece pieceOnPlane(const TriangleCorners& t, const std::array<double, 3>& distance, const Eigen::Vector3d& line) {
  Piece piece;
  for (int k = 0; k < 3; ++k) {
    const int next = (k + 1) % 3;
    if (distance[k] == 0) piece.extend(t[k], line);
    if ((distance[k] < 0 && distance[next] > 0) || (distance[k] > 0 && distance[next] < 0)) {
      const double along = distance[k] / (distance[k] - distance[next]);
      piece.extend(t[k] + (t[next] - t[k]) * along, line);
    }
  }
  return piece;
}

bool unitNormal(const TriangleCorners& t, Eigen::Vector3d& normal) {
  normal = (t[1] - t[0]).cross(t[2] - t[0]);
  const double length = normal.norm();
  if (!(length > 0)) return false;
  normal /= length;
  return true;
}

}  // namespace

bool triangles_cross(const TriangleCorners& a, const TriangleCorners& b, double tolerance, Eigen::Vector3d& point) {
  Eigen::Vector3d normalA, normalB;
  if (!unitNormal(a, normalA) || !unitNormal(b, normalB)) return false;
  std::array<double, 3> fromB{}, fromA{};
  if (!straddles(a, normalB, b[0], tolerance, fromB) || !straddles(b, normalA, a[0], tolerance, fromA)) return false;
  Eigen::Vector3d line = normalA.cross(normalB);
  const double sine = line.norm();
  if (!(sine > 0)) return false;
  line /= sine;
  const Piece pieceOfA = pieceOnPlane(a, fromB, line);
  const Piece pieceOfB = pieceOnPlane(b, fromA, line);
  const double start = std::max(pieceOfA.fromAt, pieceOfB.fromAt);
  const double end = std::min(pieceOfA.toAt, pieceOfB.toAt);
  if (!(end - start > tolerance)) return false;
  point = pieceOfA.pointAt((start + end) / 2);
  return true;
}

}  // namespace volcore::kernels
