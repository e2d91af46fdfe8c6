#include "kernels/massmatrix.h"

#include "kernels/face_corners.h"

namespace volcore::kernels {

namespace {

// The share of the triangle's area of each corner, from the edge lengths
// (l[k] opposite corner k) and the area.
Eigen::Array3d massVoronoiShares(const Eigen::Array3d& l, double area) {
  Eigen::Array3d cosines;
  for (int k = 0; k < 3; ++k) {
    const double a = l[k], b = l[(k + 1) % 3], c = l[(k + 2) % 3];
    cosines[k] = (b * b + c * c - a * a) / (2.0 * b * c);
  }
  for (int k = 0; k < 3; ++k) {
    if (cosines[k] < 0) {
      Eigen::Array3d shares = Eigen::Array3d::Constant(area / 4);
      shares[k] = area / 2;
      return shares;
    }
  }
  // The circumcentre's barycentric coordinates are proportional to
  // l[k] cos(corner k); the circumcentre splits the triangle into three,
  // the one on the edge opposite corner k of area area * barycentric[k],
  // and each corner takes half of the two beside it.
  const Eigen::Array3d weights = cosines * l;
  const Eigen::Array3d parts = weights / weights.sum() * area;
  return Eigen::Array3d(parts[1] + parts[2], parts[2] + parts[0], parts[0] + parts[1]) / 2;
}

}  // namespace

void massmatrix(const DoubleVerticesRef& V, const FacesRef& F, Eigen::SparseMatrix<double>& M) {
  Eigen::VectorXd diagonal = Eigen::VectorXd::Zero(V.rows());
  for (Eigen::Index f = 0; f < F.rows(); ++f) {
    const auto corners = face_corners(V, F, f);
    const double area = (corners[1] - corners[0]).cross(corners[2] - corners[0]).norm() / 2;
    if (!(area > 0)) continue;
    Eigen::Array3d l;
    for (int k = 0; k < 3; ++k) l[k] = (corners[(k + 2) % 3] - corners[(k + 1) % 3]).norm();
    const Eigen::Array3d shares = massVoronoiShares(l, area);
    for (int k = 0; k < 3; ++k) diagonal[F(f, k)] += shares[k];
  }
  M.resize(V.rows(), V.rows());
  M.reserve(Eigen::VectorXi::Constant(V.rows(), 1));
  for (Eigen::Index i = 0; i < V.rows(); ++i) M.insert(i, i) = diagonal[i];
  M.makeCompressed();
}

}  // namespace volcore::kernels
