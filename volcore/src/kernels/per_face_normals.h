// Unit normal of each face, (v1 - v0) x (v2 - v0) divided by its length, in
// face order; a face whose cross product has length 0 gets (0, 0, 0).
// Throws std::out_of_range on a face whose vertex numbers are not rows of V.
#pragma once

#include "kernels/MeshMatrices.h"

namespace kernels {

void per_face_normals(const VerticesRef& V, const FacesRef& F, MatrixX3f& N);

}  // namespace kernels
