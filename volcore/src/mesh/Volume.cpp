/*
 * Sums each triangle's signed tetrahedron volume with the origin over a triangle range. The other
 * overloads widen that range to all faces.
 */
#include "mesh/Volume.h"

#include <Eigen/Geometry>

namespace volcore {

float Volume(const kernels::VerticesRef& V, const kernels::FacesRef& F, Eigen::Index begin, Eigen::Index end) {
  float volume = 0;
  for (Eigen::Index t = begin; t < end; ++t) {
    const Eigen::Vector3f a = V.row(F(t, 0)).transpose();
    const Eigen::Vector3f b = V.row(F(t, 1)).transpose();
    const Eigen::Vector3f c = V.row(F(t, 2)).transpose();
    // For a=(1,0,0), b=(0,1,0), c=(0,0,1): b×c=(1,0,0), a·(b×c)=1, adding 1/6. Vertex rows are
    // used unchecked.
    volume += a.dot(b.cross(c)) / 6.0f;
  }
  return volume;
}

// An empty F gives 0.
float Volume(const kernels::VerticesRef& V, const kernels::FacesRef& F) { return Volume(V, F, 0, F.rows()); }

float Volume(const SharedJSMesh* mesh) { return Volume(mesh->V, mesh->F); }

}  // namespace volcore
