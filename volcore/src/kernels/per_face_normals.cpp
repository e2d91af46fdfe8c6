#include "kernels/per_face_normals.h"

#include "kernels/face_corners.h"

namespace kernels {

void per_face_normals(const VerticesRef& V, const FacesRef& F, MatrixX3f& N) {
  N.resize(F.rows(), 3);
  for (Eigen::Index f = 0; f < F.rows(); ++f) {
    const auto corners = face_corners(V, F, f);
    const Eigen::RowVector3f normal = (corners[1] - corners[0]).cross(corners[2] - corners[0]);
    const float length = normal.norm();
    N.row(f) = length == 0 ? Eigen::RowVector3f::Zero() : Eigen::RowVector3f(normal / length);
  }
}

}  // namespace kernels
