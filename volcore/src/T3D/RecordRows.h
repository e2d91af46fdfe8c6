// Between the records' 3-vectors (MVec3f) and Eigen rows (those of the mesh
// kernels, kernels/MeshMatrices.h): copies both ways, and the face normal of
// the whole code, of three rows and of three record points. The kernels
// (kernels::face_normal), the mesh/plane cut, the mesh helpers and the
// records take theirs from here, so every part of the code gets the same
// floats.
#pragma once

#include <Eigen/Core>

#include "T3D/TVec3.h"

namespace volcore {

inline Eigen::RowVector3f ToRow(const MVec3f& v) { return {v.x, v.y, v.z}; }

inline MVec3f ToRecord(const Eigen::RowVector3f& row) { return {row(0), row(1), row(2)}; }

// (v1 - v0) x (v2 - v0) divided by its length, or (0, 0, 0) for a face whose
// cross product has length 0.
inline Eigen::RowVector3f FaceNormalOfRows(const Eigen::RowVector3f& v0, const Eigen::RowVector3f& v1,
                                           const Eigen::RowVector3f& v2) {
  const Eigen::RowVector3f normal = (v1 - v0).cross(v2 - v0);
  const float length = normal.norm();
  return length == 0 ? Eigen::RowVector3f::Zero() : Eigen::RowVector3f(normal / length);
}

// The face normal of a triangle of record points (zero-area: (0, 0, 0)).
inline MVec3f FaceNormal(const MVec3f& a, const MVec3f& b, const MVec3f& c) {
  return ToRecord(FaceNormalOfRows(ToRow(a), ToRow(b), ToRow(c)));
}

}  // namespace volcore
