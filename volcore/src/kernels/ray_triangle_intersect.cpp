#include "kernels/ray_triangle_intersect.h"

namespace volcore::kernels {

bool ray_triangle_intersect(const Eigen::Vector3d& origin, const Eigen::Vector3d& dir, const Eigen::Vector3d& v0,
                            const Eigen::Vector3d& v1, const Eigen::Vector3d& v2, double& t, double& u, double& v) {
  constexpr double epsilon = 1e-6;
  const Eigen::Vector3d edge1 = v1 - v0;
  const Eigen::Vector3d edge2 = v2 - v0;
  const Eigen::Vector3d pvec = dir.cross(edge2);
  const double det = edge1.dot(pvec);
  // |det| = |dir| |edge1| |edge2| times the sines of the ray's angle to the
  // plane and of the corner's angle: judged against that product, the test
  // gives the same answer however the scene is scaled.
  const double scale = dir.squaredNorm() * edge1.squaredNorm() * edge2.squaredNorm();
  if (!(det * det > epsilon * epsilon * scale)) return false;
  const Eigen::Vector3d tvec = origin - v0;
  Eigen::Vector3d qvec;
  if (det > 0) {
    u = tvec.dot(pvec);
    if (u < 0.0 || u > det) return false;
    qvec = tvec.cross(edge1);
    v = dir.dot(qvec);
    if (v < 0.0 || u + v > det) return false;
  } else {
    u = tvec.dot(pvec);
    if (u > 0.0 || u < det) return false;
    qvec = tvec.cross(edge1);
    v = dir.dot(qvec);
    if (v > 0.0 || u + v < det) return false;
  }
  t = edge2.dot(qvec) / det;
  u /= det;
  v /= det;
  return true;
}

}  // namespace volcore::kernels
