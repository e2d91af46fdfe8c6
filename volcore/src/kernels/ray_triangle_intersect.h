// Ray against one triangle (Möller–Trumbore, both windings), in double
// precision with the division by the determinant deferred to the end. A ray
// parallel to the triangle's plane, or a degenerate triangle, never meets it:
// one whose determinant is within 1e-6 times |dir| |v1 - v0| |v2 - v0| of 0,
// a bound that scales with the scene, so that a model given in metres meets
// its rays as the same model in millimetres does. On a meeting, t is the ray
// parameter of the point (of either sign: callers keep what they need) and u,
// v its barycentric weights on the corners v1 and v2.
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

namespace volcore::kernels {

bool ray_triangle_intersect(const Eigen::Vector3d& origin, const Eigen::Vector3d& dir, const Eigen::Vector3d& v0,
                            const Eigen::Vector3d& v1, const Eigen::Vector3d& v2, double& t, double& u, double& v);

}  // namespace volcore::kernels
