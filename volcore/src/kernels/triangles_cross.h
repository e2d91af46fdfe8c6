// Whether two triangles cross each other: each has a corner farther than
// `tolerance` from the other's plane on either side of it, and the pieces of
// the two triangles on the line where the planes meet overlap over more than
// `tolerance`. Triangles that only touch (lying in one plane, meeting along
// an edge or at a corner, one resting on the other within the tolerance) do
// not cross, nor does a triangle of no area. On a crossing, `point` is the
// middle of the overlap, a point of both triangles.
#pragma once

#include <Eigen/Core>

#include <array>

namespace volcore::kernels {

using TriangleCorners = std::array<Eigen::Vector3d, 3>;

bool triangles_cross(const TriangleCorners& a, const TriangleCorners& b, double tolerance, Eigen::Vector3d& point);

}  // namespace volcore::kernels
