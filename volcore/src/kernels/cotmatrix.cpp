#include "kernels/cotmatrix.h"

#include <vector>

#include "kernels/face_corners.h"

namespace volcore::kernels {

namespace {

// Half the cotangent of each corner of a triangle from its squared edge
// lengths (l2[k] opposite corner k) and its doubled area:
// (b^2 + c^2 - a^2) / (4 * doubled area) with a^2 = l2[k].
Eigen::Array3d cotHalfCotangents(const Eigen::Array3d& l2, double doubleArea) {
  return Eigen::Array3d(l2[1] + l2[2] - l2[0], l2[2] + l2[0] - l2[1], l2[0] + l2[1] - l2[2]) / (4.0 * doubleArea);
}

}  // namespace

void cotmatrix(const VerticesRef& V, const FacesRef& F, Eigen::SparseMatrix<float>& L) {
  std::vector<Eigen::Triplet<float>> entries;
  entries.reserve(static_cast<size_t>(F.rows()) * 12);
  for (Eigen::Index f = 0; f < F.rows(); ++f) {
    const auto corners = face_corners(V, F, f);
    Eigen::Array3d l2;
    for (int k = 0; k < 3; ++k) l2[k] = (corners[(k + 2) % 3] - corners[(k + 1) % 3]).cast<double>().squaredNorm();
    const double doubleArea =
        (corners[1] - corners[0]).cast<double>().cross((corners[2] - corners[0]).cast<double>()).norm();
    const Eigen::Array3d weight = cotHalfCotangents(l2, doubleArea);
    // The edge opposite corner k joins corners k + 1 and k + 2.
    for (int k = 0; k < 3; ++k) {
      const int32_t i = F(f, (k + 1) % 3);
      const int32_t j = F(f, (k + 2) % 3);
      const float w = static_cast<float>(weight[k]);
      entries.emplace_back(i, j, w);
      entries.emplace_back(j, i, w);
      entries.emplace_back(i, i, -w);
      entries.emplace_back(j, j, -w);
    }
  }
  L.resize(V.rows(), V.rows());
  L.setFromTriplets(entries.begin(), entries.end());
}

}  // namespace volcore::kernels
