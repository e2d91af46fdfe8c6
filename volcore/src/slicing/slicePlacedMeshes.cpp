#include "slicing/slicePlacedMeshes.h"

#include <atomic>

#include "frame/except.h"
#include "frame/log.h"
#include "mesh/QueryTree.h"
#include "parallel/parallel_for_loop.h"
#include "slicing/BodyRoles.h"
#include "slicing/CacheSlices.h"
#include "slicing/SliceObject.h"

namespace volcore {

namespace {

// Every placed mesh with its query tree and its bodies' roles (found when its
// model has none from these buffers yet); a mesh whose defective bodies were
// mended is cut as mended, the roles holding that mesh alive.
std::vector<ObjectToCut> objectsToCut(const std::vector<PlacedMesh>& placed) {
  std::vector<ObjectToCut> objects;
  objects.reserve(placed.size());
  for (const PlacedMesh& object : placed) {
    const auto V = kernels::MapVertices(object.mesh->positions, static_cast<Eigen::Index>(object.mesh->VertexCount()));
    const auto F = kernels::MapFaces(object.mesh->indices, static_cast<Eigen::Index>(object.mesh->TriangleCount()));
    auto tree = QueryTreeOf(*object.mesh->mesh, V, F);
    auto roles = BodyRolesOf(*object.mesh->mesh, V, F, tree);
    if (const auto& mended = roles->mended) {
      objects.emplace_back(kernels::MapVertices(mended->mesh.V.data(), mended->mesh.V.rows()),
                           kernels::MapFaces(mended->mesh.F.data(), mended->mesh.F.rows()), mended->tree,
                           std::move(roles), object.matrix);
    } else {
      objects.emplace_back(V, F, std::move(tree), std::move(roles), object.matrix);
    }
  }
  return objects;
}

}  // namespace

void slicePlacedMeshes(const std::vector<PlacedMesh>& placed, const std::vector<float>& heights,
                       const std::function<void(int)>& progress) {
  for (const PlacedMesh& object : placed) {
    if (!object.mesh->indicesInRange) throw OperationError("triangle index out of range");
  }
  Console::time("global");
  const std::vector<ObjectToCut> objects = objectsToCut(placed);
  CacheSlices::Layers layers(heights.size());
  // One loop over the heights with every object inside: a print of many
  // small bodies starts the threads once, and each body is cut only at the
  // heights it reaches. Layer i gets the objects' polygons in object order.
  std::atomic<size_t> heightsCut{0};
  parallel_for_loop(
      static_cast<unsigned>(heights.size()),
      [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
          for (const ObjectToCut& object : objects)
            if (object.MayCross(heights[i])) object.AppendCut(heights[i], layers[i]);
          progress(static_cast<int>(++heightsCut * 100 / heights.size()));
        }
      },
      true);
  CacheSlices::GetInstance()->Publish(std::move(layers));
  Console::timeEnd("global", "ms");
}

}  // namespace volcore
