/*
 * Treats each run of three vertices as one triangle. It writes consecutive index triples as faces,
 * then lets finishMesh weld the corners that triangles share.
 */
#include "files/importTriangleSoup.h"

#include "files/BodySupport.h"
#include "frame/log.h"
#include "kernels/MeshMatrices.h"

namespace volcore {

void importTriangleSoup(const float* soup, uint64_t floatCount, bool center, SharedJSMesh* mesh,
                        const std::function<void(int)>& progress) {
  Console::stepIn("Import Raw");
  mesh->V = kernels::MapVertices(soup, static_cast<Eigen::Index>(floatCount / 3));
  // Only whole triangles count. With 20 floats, V gets 6 vertices and F gets 2 triangles, and the
  // last two floats lie in no face.
  const Eigen::Index triangles = static_cast<Eigen::Index>(floatCount / 9);
  mesh->F.resize(triangles, 3);
  for (Eigen::Index t = 0; t < triangles; ++t) {
    const int32_t first = static_cast<int32_t>(3 * t);
    mesh->F.row(t) << first, first + 1, first + 2;
  }
  finishMesh(mesh, {.centring = center ? Centring::move : Centring::store}, progress);
  Console::stepOut("Import Raw");
}

}  // namespace volcore
