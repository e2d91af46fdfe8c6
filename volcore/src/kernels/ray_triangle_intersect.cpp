#include "kernels/ray_triangle_intersect.h"

namespace volcore::kernels {

bool ray_triangle_intersect(const Eigen::Vector3d& origin, const Eigen::Vector3d& dir, const Eigen::Vector3d& v0,
                            const Eigen::Vector3d& v1, const Eigen::Vector3d& v2, double& t, double& u, double& v) {
  constexpr double epsilon = 1e-6;
  const Eigen::Vector3d edge1 = v1 - v0;
  const Eigen::Vector3d edge2 = v2 - v0;
  const Eigen::Vector3d pvec = dir.cross(edge2);
  const double det = edge1.dot(pvec);
  const Eigen::Vector3d tvec = origin - v0;
  Eigen::Vector3d qvec;
  if (det > epsilon) {
    u = tvec.dot(pvec);
    if (u < 0.0 || u > det) return false;
    qvec = tvec.cross(edge1);
    v = dir.dot(qvec);
    if (v < 0.0 || u + v > det) return false;
  } else if (det < -epsilon) {
    u = tvec.dot(pvec);
    if (u > 0.0 || u < det) return false;
    qvec = tvec.cross(edge1);
    v = dir.dot(qvec);
    if (v > 0.0 || u + v < det) return false;
  } else {
    return false;
  }
  t = edge2.dot(qvec) / det;
  u /= det;
  v /= det;
  return true;
}

}  // namespace volcore::kernels
