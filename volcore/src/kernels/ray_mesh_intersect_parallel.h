// Every meeting of a ray with the triangles of a mesh at a positive ray
// parameter, as ray_mesh_intersect finds them, with the faces split into the
// chunks of parallel_for_loop: each chunk runs on a thread of its own and
// fills a hit list of its own, the lists are appended in face order and
// sorted by t (equal parameters keep face order), so the list is the one of
// ray_mesh_intersect. Returns whether it holds any hit. Throws
// std::out_of_range on a face whose vertex numbers are not rows of V.
#pragma once

#include <Eigen/Core>

#include <vector>

#include "kernels/Hit.h"
#include "kernels/MeshMatrices.h"

namespace volcore::kernels {

bool ray_mesh_intersect_parallel(const Eigen::RowVector3f& origin, const Eigen::RowVector3f& dir, const VerticesRef& V,
                                 const FacesRef& F, std::vector<Hit>& hits);

}  // namespace volcore::kernels
