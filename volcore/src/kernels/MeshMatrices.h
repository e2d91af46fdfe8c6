// Matrix types of the mesh kernels: vertex positions as rows of three floats
// and triangles as rows of three vertex numbers, row-major so that they map
// the position and index buffers handed over by JS without a copy.
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <cstdint>

namespace volcore::kernels {

using MatrixX3f = Eigen::Matrix<float, Eigen::Dynamic, 3, Eigen::RowMajor>;
using MatrixX3i = Eigen::Matrix<int32_t, Eigen::Dynamic, 3, Eigen::RowMajor>;
// Positions in double precision, for computations that must not lose the
// digits single precision would.
using MatrixX3d = Eigen::Matrix<double, Eigen::Dynamic, 3, Eigen::RowMajor>;

// Read-only views: bind a MatrixX3f / MatrixX3i or a Map over a raw buffer.
using VerticesRef = Eigen::Ref<const MatrixX3f>;
using FacesRef = Eigen::Ref<const MatrixX3i>;
using DoubleVerticesRef = Eigen::Ref<const MatrixX3d>;

// Views over raw buffers of rows * 3 values.
inline Eigen::Map<const MatrixX3f> MapVertices(const float* data, Eigen::Index rows) {
  return Eigen::Map<const MatrixX3f>(data, rows, 3);
}
inline Eigen::Map<const MatrixX3i> MapFaces(const int32_t* data, Eigen::Index rows) {
  return Eigen::Map<const MatrixX3i>(data, rows, 3);
}

}  // namespace volcore::kernels
