// Unit normal of triangle `face` (kernels::face_normal): (B - A) x (C - A)
// divided by its length, or the zero vector for a degenerate triangle. Works
// on owned matrices and on maps borrowed from a TempJSMesh alike; the vertex
// numbers are not checked.
#pragma once

#include <Eigen/Core>

#include "kernels/per_face_normals.h"
#include "mesh/SharedJSMesh.h"

namespace volcore {

template <class VertexMatrix, class FaceMatrix>
Eigen::Vector3f getFaceNormal(const Eigen::MatrixBase<VertexMatrix>& V, const Eigen::MatrixBase<FaceMatrix>& F,
                              Eigen::Index face) {
  return kernels::face_normal(V.row(F(face, 0)), V.row(F(face, 1)), V.row(F(face, 2))).transpose();
}

// Row-major maps over the arrays of a borrowed view.
using BorrowedVertices = Eigen::Map<const SharedJSMesh::Vertices>;
using BorrowedFaces = Eigen::Map<const SharedJSMesh::Faces>;

}  // namespace volcore
