/*
 * Fills N with one row per face, row f holding face_normal of face f's three corners.
 */
#include "kernels/per_face_normals.h"

#include "kernels/face_corners.h"

namespace volcore::kernels {

void per_face_normals(const VerticesRef& V, const FacesRef& F, MatrixX3f& N) {
  N.resize(F.rows(), 3);
  for (Eigen::Index f = 0; f < F.rows(); ++f) {
    const auto corners = face_corners(V, F, f);
    N.row(f) = face_normal(corners[0], corners[1], corners[2]);
  }
}

}  // namespace volcore::kernels
