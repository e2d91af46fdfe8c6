// The face normal of the mesh code (FaceNormalOfRows of T3D/RecordRows.h,
// which every part of the code takes, so that all get the same floats): of
// three corners, and of each face of a mesh in face order.
#pragma once

#include "T3D/RecordRows.h"
#include "kernels/MeshMatrices.h"

namespace volcore::kernels {

inline Eigen::RowVector3f face_normal(const Eigen::RowVector3f& v0, const Eigen::RowVector3f& v1,
                                      const Eigen::RowVector3f& v2) {
  return FaceNormalOfRows(v0, v1, v2);
}

// Throws std::out_of_range on a face whose vertex numbers are not rows of V.
void per_face_normals(const VerticesRef& V, const FacesRef& F, MatrixX3f& N);

}  // namespace volcore::kernels
