// Unit normal of triangle `face`: (B - A) x (C - A) divided by its length,
// or the zero vector for a degenerate triangle. Works on owned matrices and
// on maps borrowed from a TempJSMesh alike.
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <cmath>

#include "mesh/SharedJSMesh.h"

template <class VertexMatrix, class FaceMatrix>
Eigen::Vector3f getFaceNormal(const Eigen::MatrixBase<VertexMatrix>& V, const Eigen::MatrixBase<FaceMatrix>& F,
                              Eigen::Index face) {
  const Eigen::Vector3f a = V.row(F(face, 0)).transpose();
  const Eigen::Vector3f b = V.row(F(face, 1)).transpose();
  const Eigen::Vector3f c = V.row(F(face, 2)).transpose();
  const Eigen::Vector3f n = (b - a).cross(c - a);
  const float length = std::sqrt(n.dot(n));
  if (length == 0.0f) return Eigen::Vector3f::Zero();
  return n / length;
}

// Row-major maps over the arrays of a borrowed view.
using BorrowedVertices = Eigen::Map<const SharedJSMesh::Vertices>;
using BorrowedFaces = Eigen::Map<const SharedJSMesh::Faces>;
