// Between the records' 3-vectors (MVec3f) and the Eigen rows of the mesh
// kernels (kernels/MeshMatrices.h): copies both ways, and the unit normal of
// a triangle of record points, which is the kernels' face normal.
#pragma once

#include <Eigen/Core>

#include "T3D/TVec3.h"
#include "kernels/per_face_normals.h"

namespace volcore {

inline Eigen::RowVector3f ToRow(const MVec3f& v) { return {v.x, v.y, v.z}; }

inline MVec3f ToRecord(const Eigen::RowVector3f& row) { return {row(0), row(1), row(2)}; }

// (b - a) x (c - a) divided by its length; (0, 0, 0) for a zero-area triangle.
inline MVec3f FaceNormal(const MVec3f& a, const MVec3f& b, const MVec3f& c) {
  return ToRecord(kernels::face_normal(ToRow(a), ToRow(b), ToRow(c)));
}

}  // namespace volcore
