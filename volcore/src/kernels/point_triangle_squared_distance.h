// Squared distance from point p to the triangle (a, b, c) and the closest
// point c_out on it, in float: the point is classified against the vertex,
// edge and face regions of the triangle (Voronoi regions) and projected onto
// the region it falls in. Degenerate triangles give the distance to their
// nearest vertex or edge.
#pragma once

#include <Eigen/Core>

namespace volcore::kernels {

float point_triangle_squared_distance(const Eigen::RowVector3f& p, const Eigen::RowVector3f& a,
                                      const Eigen::RowVector3f& b, const Eigen::RowVector3f& c,
                                      Eigen::RowVector3f& closest);

}  // namespace volcore::kernels
