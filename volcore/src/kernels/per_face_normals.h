// The face normal of the mesh code, (v1 - v0) x (v2 - v0) divided by its
// length, or (0, 0, 0) for a face whose cross product has length 0: of three
// corners, and of each face of a mesh in face order. The records
// (T3D/RecordRows.h), the mesh/plane cut and the mesh helpers take theirs
// from face_normal, so every part of the code gets the same floats.
#pragma once

#include "kernels/MeshMatrices.h"

namespace volcore::kernels {

inline Eigen::RowVector3f face_normal(const Eigen::RowVector3f& v0, const Eigen::RowVector3f& v1,
                                      const Eigen::RowVector3f& v2) {
  const Eigen::RowVector3f normal = (v1 - v0).cross(v2 - v0);
  const float length = normal.norm();
  return length == 0 ? Eigen::RowVector3f::Zero() : Eigen::RowVector3f(normal / length);
}

// Throws std::out_of_range on a face whose vertex numbers are not rows of V.
void per_face_normals(const VerticesRef& V, const FacesRef& F, MatrixX3f& N);

}  // namespace volcore::kernels
