#include "slicing/slicePlacedMeshes.h"

#include "frame/except.h"
#include "frame/log.h"
#include "mesh/QueryTree.h"
#include "slicing/CacheSlices.h"
#include "slicing/SliceObject.h"

namespace volcore {

void slicePlacedMeshes(const std::vector<PlacedMesh>& placed, const std::vector<float>& heights) {
  for (const PlacedMesh& object : placed) {
    if (!object.mesh->indicesInRange) throw OperationError("triangle index out of range");
  }
  Console::time("global");
  CacheSlices::Layers layers(heights.size());
  for (const PlacedMesh& object : placed) {
    const auto V = kernels::MapVertices(object.mesh->positions, static_cast<Eigen::Index>(object.mesh->VertexCount()));
    const auto F = kernels::MapFaces(object.mesh->indices, static_cast<Eigen::Index>(object.mesh->TriangleCount()));
    const std::shared_ptr<const kernels::AABB> tree = QueryTreeOf(*object.mesh->mesh, V, F);
    SliceObject(V, F, *tree, object.matrix, heights, layers);
  }
  CacheSlices::GetInstance()->Publish(std::move(layers));
  Console::timeEnd("global", "ms");
}

}  // namespace volcore
