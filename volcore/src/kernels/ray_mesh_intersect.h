// Every meeting of a ray with the triangles of a mesh at a positive ray
// parameter, sorted by that parameter (equal parameters keep face order).
// Each hit carries its face row in F, geometry id -1, u, v and t narrowed to
// floats. The single-hit form gives the nearest. Origin and direction are
// widened to double; the test is ray_triangle_intersect. Throws
// std::out_of_range on a face whose vertex numbers are not rows of V.
#pragma once

#include <Eigen/Core>

#include <vector>

#include "kernels/Hit.h"
#include "kernels/MeshMatrices.h"

namespace volcore::kernels {

bool ray_mesh_intersect(const Eigen::RowVector3f& origin, const Eigen::RowVector3f& dir, const VerticesRef& V,
                        const FacesRef& F, std::vector<Hit>& hits);

bool ray_mesh_intersect(const Eigen::RowVector3f& origin, const Eigen::RowVector3f& dir, const VerticesRef& V,
                        const FacesRef& F, Hit& hit);

}  // namespace volcore::kernels
