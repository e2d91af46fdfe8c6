/*
 * Intersects a ray with each face of a mesh in turn, in double precision, and keeps the hits in
 * front of the origin sorted by ray parameter, nearest first.
 */
#include "kernels/ray_mesh_intersect.h"

#include <algorithm>

#include "kernels/face_corners.h"
#include "kernels/ray_triangle_intersect.h"

namespace volcore::kernels {

bool ray_mesh_intersect(const Eigen::RowVector3f& origin, const Eigen::RowVector3f& dir, const VerticesRef& V,
                        const FacesRef& F, std::vector<Hit>& hits) {
  const Eigen::Vector3d origin_d = origin.transpose().cast<double>();
  const Eigen::Vector3d dir_d = dir.transpose().cast<double>();
  hits.clear();
  for (Eigen::Index f = 0; f < F.rows(); ++f) {
    const auto corners = face_corners(V, F, f);
    double t = 0, u = 0, v = 0;
    // A hit at t <= 0, at or behind the origin, is dropped; a kept hit records the face number,
    // -1, then u, v and t narrowed to float.
    if (ray_triangle_intersect(origin_d, dir_d, corners[0].transpose().cast<double>(),
                               corners[1].transpose().cast<double>(), corners[2].transpose().cast<double>(), t, u, v) &&
        t > 0)
      hits.push_back({static_cast<int>(f), -1, static_cast<float>(u), static_cast<float>(v), static_cast<float>(t)});
  }
  // stable_sort keeps face order among hits of equal t, so at a tie the single-hit overload
  // returns the lowest face number.
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.t < b.t; });
  return !hits.empty();
}

bool ray_mesh_intersect(const Eigen::RowVector3f& origin, const Eigen::RowVector3f& dir, const VerticesRef& V,
                        const FacesRef& F, Hit& hit) {
  std::vector<Hit> hits;
  // On no hit, false is returned and hit is left unchanged.
  if (!ray_mesh_intersect(origin, dir, V, F, hits)) return false;
  hit = hits.front();
  return true;
}

}  // namespace volcore::kernels
