// Support bases: where a vertical support dropped from a point lands on the
// model, found through the query tree of the Geometry's Mesh record.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "frame/except.h"
#include "kernels/AABB.h"
#include "kernels/MeshMatrices.h"
#include "mesh/Mesh.h"
#include "mesh/TempJSMesh.h"
#include "supports/SupportPointsAlgo.h"

namespace volcore {

namespace {

kernels::VerticesRef verticesOf(const MMeshReference& mesh) {
  return kernels::MapVertices(reinterpret_cast<const float*>(mesh.vertices), mesh.vertexCount);
}

// The faces as given: those the query tree was built from and indexes.
kernels::FacesRef inputFacesOf(const MMeshReference& mesh, const MIndexedTriangle* triangles) {
  return kernels::MapFaces(reinterpret_cast<const int32_t*>(triangles), mesh.triangleCount);
}

}  // namespace

float SupportPointsAlgo::RoundDownHeight(float z) { return std::floor(z * 1000.0f) / 1000.0f; }

std::shared_ptr<const kernels::AABB> SupportPointsAlgo::RequireQueryTree() const {
  // Without a tree of these very buffers every base would drop to the plate
  // through the model, or faces of another mesh would be read.
  static constexpr const char* kNoQueryTree = "no query tree built from this mesh";
  if (jsMesh == nullptr || jsMesh->mesh == nullptr) throw OperationError(kNoQueryTree);
  std::shared_ptr<const kernels::AABB> tree;
  {
    std::lock_guard lock(jsMesh->mesh->jobStateMutex);
    tree = jsMesh->mesh->queryTree;
  }
  if (!tree || !tree->built_from(verticesOf(mesh), inputFacesOf(mesh, inputTriangles)))
    throw OperationError(kNoQueryTree);
  return tree;
}

template <class M>
void SupportPointsAlgo::CollectBaseHits(const kernels::AABB& tree, const MVec3f& origin, const MVec3f& direction,
                                        const M& matrix, std::vector<BaseHit>& hits) const {
  hits.clear();
  std::vector<kernels::Hit> rayHits;
  tree.intersect_ray(verticesOf(mesh), inputFacesOf(mesh, inputTriangles),
                     Eigen::RowVector3f(origin.x, origin.y, origin.z),
                     Eigen::RowVector3f(direction.x, direction.y, direction.z), rayHits);
  for (const kernels::Hit& hit : rayHits) {
    // The hit's weights and facing refer to the face as given, in input
    // space, where its winding faces out of the solid even under a mirror.
    const MIndexedTriangle& triangle = inputTriangles[hit.id];
    const MVec3f& v0 = mesh.vertices[triangle[0]];
    const MVec3f& v1 = mesh.vertices[triangle[1]];
    const MVec3f& v2 = mesh.vertices[triangle[2]];
    // Only a face that looks back at the ray's start can carry a support.
    if (!(direction.Dot((v1 - v0).Cross(v2 - v0)) < 0)) continue;
    // The meeting point (1 - u - v) v0 + u v1 + v v2, written so that a flat
    // face gives exactly its height; its height in the caller's space is
    // rounded down there, whatever the scale of the input space.
    MVec3f placed = matrix.Apply(v0 + (v1 - v0) * hit.u + (v2 - v0) * hit.v);
    placed.z = RoundDownHeight(placed.z);
    hits.push_back({hit.t, placed});
  }
  // The tree lists hits in the order of its leaves; equal distances keep it.
  std::stable_sort(hits.begin(), hits.end(), [](const BaseHit& a, const BaseHit& b) { return a.t < b.t; });
}

template <class M>
bool SupportPointsAlgo::GetZMinForCellPoint(const kernels::AABB& tree, const MVec3f& point, const MVec3f& direction,
                                            MVec3f& result, const M& matrix) const {
  std::vector<BaseHit> hits;
  CollectBaseHits(tree, point + direction * kRayStartOffset, direction, matrix, hits);
  // Heights are compared in the caller's space, where the caller judges them.
  const float pointHeight = matrix.Apply(point).z;
  const auto below =
      std::find_if(hits.begin(), hits.end(), [&](const BaseHit& hit) { return hit.point.z < pointHeight; });
  if (below != hits.end()) {
    result = below->point;
    return true;
  }
  return result.z > 0;
}

template <class M>
bool SupportPointsAlgo::GetZMinForCellPoint(const MVec3f& point, const MVec3f& direction, MVec3f& result,
                                            M matrix) const {
  return GetZMinForCellPoint(*RequireQueryTree(), point, direction, result, matrix);
}

template bool SupportPointsAlgo::GetZMinForCellPoint<MOrthoMat4f>(const MVec3f&, const MVec3f&, MVec3f&,
                                                                  MOrthoMat4f) const;
template bool SupportPointsAlgo::GetZMinForCellPoint<MMat4f>(const MVec3f&, const MVec3f&, MVec3f&, MMat4f) const;
template bool SupportPointsAlgo::GetZMinForCellPoint<MOrthoMat4f>(const kernels::AABB&, const MVec3f&, const MVec3f&,
                                                                  MVec3f&, const MOrthoMat4f&) const;

}  // namespace volcore
