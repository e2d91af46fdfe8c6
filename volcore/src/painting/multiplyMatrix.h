// The projective transform of a point by a 4 x 4 matrix given as JS gives it:
// 16 floats, column-major (element k in row k % 4 and column k / 4).
#pragma once

#include <Eigen/Core>

namespace volcore {

// The point as painting reads it, with the JS elements stored in their order
// in a row-major matrix.
using PaintPoint = Eigen::RowVector3f;
using PaintTransform = Eigen::Matrix<float, 4, 4, Eigen::RowMajor>;
// The point as the camera fit reads it, with the JS elements in a
// column-major matrix.
using FitPoint = Eigen::Vector3f;
using FitTransform = Eigen::Matrix4f;

// The matrix times (x, y, z, 1), divided by w through one reciprocal, all in
// float32. Either storage keeps the JS elements in their order, so both read
// them through data(). w = 0 is not guarded: the point then gets infinite or
// undefined coordinates, which fail every distance test.
template <class Point, class Matrix>
Point multiplyMatrix(const Point& p, const Matrix& m) {
  const float* e = m.data();
  const float x = p(0), y = p(1), z = p(2);
  const float r = 1.0f / (e[3] * x + e[7] * y + e[11] * z + e[15]);
  Point result;
  result(0) = (e[0] * x + e[4] * y + e[8] * z + e[12]) * r;
  result(1) = (e[1] * x + e[5] * y + e[9] * z + e[13]) * r;
  result(2) = (e[2] * x + e[6] * y + e[10] * z + e[14]) * r;
  return result;
}

extern template PaintPoint multiplyMatrix(const PaintPoint&, const PaintTransform&);
extern template FitPoint multiplyMatrix(const FitPoint&, const FitTransform&);

}  // namespace volcore
