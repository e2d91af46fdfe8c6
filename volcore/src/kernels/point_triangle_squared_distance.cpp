/*
 * Finds the point of triangle (a, b, c) closest to p by testing, in turn, the regions of vertex a,
 * vertex b, edge ab, vertex c, edge ac, edge bc and then the interior, using only dot products of
 * the edges ab and ac with p's offsets from each corner; the squared distance is taken from that
 * point.
 */
#include "kernels/point_triangle_squared_distance.h"

#include <algorithm>

namespace volcore::kernels {

namespace {

Eigen::RowVector3f closestPointOnSegment(const Eigen::RowVector3f& p, const Eigen::RowVector3f& a,
                                         const Eigen::RowVector3f& b) {
  const Eigen::RowVector3f ab = b - a;
  const float length2 = ab.squaredNorm();
  // A zero-length (or NaN) segment gives its start a instead of dividing by zero.
  if (!(length2 > 0.0f)) return a;
  return a + ab * std::clamp((p - a).dot(ab) / length2, 0.0f, 1.0f);
}

// A flat triangle whose region tests fell through to the face region (by
// rounding) has no interior: its closest point lies on an edge.
Eigen::RowVector3f closestPointOnEdges(const Eigen::RowVector3f& p, const Eigen::RowVector3f& a,
                                       const Eigen::RowVector3f& b, const Eigen::RowVector3f& c) {
  Eigen::RowVector3f best = closestPointOnSegment(p, a, b);
  for (const Eigen::RowVector3f& candidate : {closestPointOnSegment(p, b, c), closestPointOnSegment(p, a, c)})
    if ((p - candidate).squaredNorm() < (p - best).squaredNorm()) best = candidate;
  return best;
}

Eigen::RowVector3f closestPointOnTriangle(const Eigen::RowVector3f& p, const Eigen::RowVector3f& a,
                                          const Eigen::RowVector3f& b, const Eigen::RowVector3f& c) {
  const Eigen::RowVector3f ab = b - a;
  const Eigen::RowVector3f ac = c - a;
  const Eigen::RowVector3f ap = p - a;
  const float d1 = ab.dot(ap);
  const float d2 = ac.dot(ap);
  // p lies behind both edges leaving a, so a is closest.
  if (d1 <= 0.0f && d2 <= 0.0f) return a;

  const Eigen::RowVector3f bp = p - b;
  const float d3 = ab.dot(bp);
  const float d4 = ac.dot(bp);
  if (d3 >= 0.0f && d4 <= d3) return b;

  const float vc = d1 * d4 - d3 * d2;
  // vc is c's scaled barycentric weight; vc <= 0 with p between a and b along ab puts p in edge
  // ab's region. d1 - d3 equals |ab|², so the a != b test keeps the division away from zero.
  if (a != b && vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) return a + ab * (d1 / (d1 - d3));

  const Eigen::RowVector3f cp = p - c;
  const float d5 = ab.dot(cp);
  const float d6 = ac.dot(cp);
  if (d6 >= 0.0f && d5 <= d6) return c;

  const float vb = d5 * d2 - d1 * d6;
  if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) return a + ac * (d2 / (d2 - d6));

  const float va = d3 * d6 - d5 * d4;
  // The parameter along bc is (d4 - d3) / ((d4 - d3) + (d5 - d6)), both terms checked non-negative
  // above.
  if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f) return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));

  // va + vb + vc equals |ab × ac|², so it is zero only for a flat triangle (or NaN), which has no
  // interior.
  if (!(va + vb + vc > 0.0f)) return closestPointOnEdges(p, a, b, c);
  const float denom = 1.0f / (va + vb + vc);
  // Inside the face: vb and vc, divided by their sum with va, are the barycentric weights of b and
  // c.
  return a + ab * (vb * denom) + ac * (vc * denom);
}

}  // namespace

float point_triangle_squared_distance(const Eigen::RowVector3f& p, const Eigen::RowVector3f& a,
                                      const Eigen::RowVector3f& b, const Eigen::RowVector3f& c,
                                      Eigen::RowVector3f& closest) {
  closest = closestPointOnTriangle(p, a, b, c);
  return (p - closest).squaredNorm();
}

}  // namespace volcore::kernels
