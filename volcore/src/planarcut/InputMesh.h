// The mesh a planar cut works on: a view of vertex and index buffers owned by
// the caller, the half-edge topology of that mesh and its model transform.
//
// The buffers are borrowed: they must stay alive and unchanged while the
// InputMesh refers to them. The topology is the Geometry's own cache when the
// view names a Geometry whose cache is empty or was built from these very
// buffers (same vertex and triangle counts, same fingerprint); the cache is
// then shared with the Geometry's other operations. Otherwise the cut builds
// and uses a cache of its own.
#pragma once

#include <cstdint>
#include <vector>

#include "T3D/MTopoCache.h"
#include "T3D/TVec3.h"
#include "mesh/TempJSMesh.h"
#include "planarcut/Transform.h"

namespace volcore {

// The counts of a view as the cut reads them: whole triangles only, the
// remainder of the float and index counts dropped.
struct CutMeshCounts {
  int32_t vertexCount = 0;
  int32_t triangleCount = 0;
};

// The counts of a view that the topology builders can take. Throws
// OperationError("triangle index out of range") when an index of a whole
// triangle lies outside the vertices, std::length_error when the corners and
// vertices do not fit the 32-bit topology.
CutMeshCounts CheckedCutMeshCounts(const TempJSMesh& view);

// Fills what `cache` does not hold yet: the corner lists, then the opposite
// half-edges of the given triangles.
void BuildCutTopology(MTopoCache& cache, CutMeshCounts counts, const int32_t* indices);

// Calls visit(other) for every other half-edge on the edge of `halfEdge` in
// the opposite half-edge array of a topology cache: the one across a plain
// pair, each one of the ring of a non-manifold edge (kept complemented
// there), none at a border.
template <class Visit>
void ForEachHalfEdgeAcross(const int32_t* opposite, int32_t halfEdge, Visit visit) {
  for (int32_t o = opposite[halfEdge];;) {
    const int32_t other = o ^ (o >> 31);
    if (other == halfEdge) return;
    visit(other);
    o = opposite[other];
  }
}

// Grows `region` (triangles, each marked in `reached`) across the edges of
// its triangles, in breadth-first order: a triangle not yet reached joins
// when joins(other) holds for its half-edge `other` on the shared edge.
template <class Joins>
void GrowTriangleRegion(const int32_t* opposite, std::vector<int32_t>& region, std::vector<uint8_t>& reached,
                        Joins joins) {
  for (size_t next = 0; next < region.size(); ++next) {
    for (int k = 0; k < 3; ++k) {
      ForEachHalfEdgeAcross(opposite, 3 * region[next] + k, [&](int32_t other) {
        const int32_t t = other / 3;
        if (reached[t] || !joins(other)) return;
        reached[t] = 1;
        region.push_back(t);
      });
    }
  }
}

struct InputMesh {
  // The cache used when the view names no Geometry or the Geometry's cache
  // describes other buffers.
  MTopoCache ownTopology;
  int32_t vertexCount = 0;
  int32_t triangleCount = 0;
  // x y z per vertex; borrowed.
  const float* positions = nullptr;
  // Three per triangle; borrowed, or reversedIndices.
  const int32_t* indices = nullptr;
  // Under a mirroring model matrix the triangles as given face into the
  // placed solid: here they are with their last two corners swapped, so
  // that they face out of it, and `indices` points at them.
  std::vector<int32_t> reversedIndices;
  // The cache in use; never null: it points at ownTopology after
  // construction and Clear.
  const MTopoCache* topology = &ownTopology;
  Transform transform;
  // The largest absolute value of a vertex coordinate (model space): the
  // scale of the rounding of what is computed from the positions.
  float coordinateMagnitude = 0;

  InputMesh() = default;
  // `topology` may point into the value itself.
  InputMesh(const InputMesh&) = delete;
  InputMesh& operator=(const InputMesh&) = delete;

  // Points the mesh at the view's buffers (at reversedIndices under a
  // mirror), chooses and builds its topology and takes the model matrix.
  // Does not clear first. Throws as
  // CheckedCutMeshCounts before changing anything.
  void Initialize(const TempJSMesh& view, const MOrthoMat4f& matrix);
  // Back to the empty mesh on its own, emptied cache; a Geometry's cache in
  // use is left untouched.
  void Clear();

  const MVec3f& Position(int32_t vertex) const { return reinterpret_cast<const MVec3f*>(positions)[vertex]; }
};

}  // namespace volcore
