// The three corner rows of face f, after checking that f is a row of F and
// that its vertex numbers are rows of V: a mesh handed in from outside never
// makes a kernel read out of bounds, it throws std::out_of_range instead.
#pragma once

#include <array>
#include <stdexcept>

#include "kernels/MeshMatrices.h"

namespace volcore::kernels {

// V: rows of three coordinates in any precision (a VerticesRef, a
// DoubleVerticesRef).
template <class Vertices>
std::array<Eigen::Matrix<typename Vertices::Scalar, 1, 3>, 3> face_corners(const Vertices& V, const FacesRef& F,
                                                                           Eigen::Index f) {
  if (f < 0 || f >= F.rows()) throw std::out_of_range("face number outside the face rows");
  std::array<Eigen::Matrix<typename Vertices::Scalar, 1, 3>, 3> corners;
  for (int k = 0; k < 3; ++k) {
    const int32_t vertex = F(f, k);
    if (vertex < 0 || vertex >= V.rows()) throw std::out_of_range("vertex number outside the vertex rows");
    corners[k] = V.row(vertex);
  }
  return corners;
}

}  // namespace volcore::kernels
