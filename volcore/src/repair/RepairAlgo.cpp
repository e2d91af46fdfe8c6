/*
 * Copies a mesh's vertices and triangles in, then repairs it by pruning faces and closing holes
 * while keeping the topology cache current. Repair drops invalid faces, then runPasses removes
 * duplicates, resolves non-manifold edges, and on its first pass groups and reorients faces and
 * drops isolated surfaces before holes are closed. dropMarkedFaces rebuilds the cache after every
 * removal, so later steps see current counts.
 */
#include "repair/RepairAlgo.h"

#include <utility>
#include <vector>

#include "mesh/TempJSMesh.h"

namespace volcore {

void RepairAlgo::Init(int32_t floatCount, int32_t intCount, const float* positions, const int32_t* indices,
                      MTopoCache& cache) {
  initMesh(floatCount, intCount, positions, indices);
  // Swapping hands the caller's cache to the repair and leaves the previous topology in `cache`.
  std::swap(topology, cache);
}

void RepairAlgo::initMesh(int32_t floatCount, int32_t intCount, const float* positions, const int32_t* indices) {
  // Integer division drops trailing values: 10 floats give 3 vertices.
  CopyOnHugePages(reinterpret_cast<const MVec3f*>(positions), floatCount / 3, meshVertices);
  CopyOnHugePages(reinterpret_cast<const MIndexedTriangle*>(indices), intCount / 3, meshTriangles);
}

// The three solved counters start as the counts before the repair and end as
// before minus after: negative when the repair raised a count.
void RepairAlgo::Repair() {
  BuildTopologyCache();
  invalidFacesCount = duplicatedFacesCount = invisibleFacesCount = deletedFacesCount = 0;
  reorientedFacesCount = closedHolesCount = 0;
  borderEdgesSolvedCount = topology.borderCount;
  nonManifoldEdgesSolvedCount = topology.nonManifoldCount;
  nonOrientableEdgesSolvedCount = topology.nonOrientableCount;
  invalidFacesCount = markInvalidTrianglesAsDeleted();
  // With no passes allowed, only the invalid faces are removed.
  if (nmaxPass > 0)
    runPasses(invalidFacesCount);
  else if (invalidFacesCount != 0)
    dropMarkedFaces(invalidFacesCount);
  borderEdgesSolvedCount -= topology.borderCount;
  nonManifoldEdgesSolvedCount -= topology.nonManifoldCount;
  nonOrientableEdgesSolvedCount -= topology.nonOrientableCount;
}

void RepairAlgo::runPasses(int32_t marked) {
  // `marked` carries the invalid faces into the first pass only; the loop resets it to 0 for later
  // passes.
  for (int32_t pass = 0;; marked = 0) {
    const int32_t duplicated = markDuplicatedTrianglesAsDeleted();
    duplicatedFacesCount += duplicated;
    marked += duplicated;
    if (marked != 0) dropMarkedFaces(marked);
    resolveNonManifoldEdges_level1();
    if (pass == 0) {
      groupConnectedFaces();
      reorientedFacesCount += reverseMisorientedGroups();
      if (!buildOutlines()) return BuildTopologyCache();
      groupConnectedOutlines();
      // Dropping faces invalidates the outlines, so they are built and grouped again.
      if (const int32_t isolated = checkIsolatedSurfaces(); isolated != 0) {
        dropMarkedFaces(isolated);
        buildOutlines();
        groupConnectedOutlines();
      }
    } else if (!buildOutlines()) {
      return BuildTopologyCache();
    }
    if (!fillHoles) return BuildTopologyCache();
    // Detaching pinched outline vertices needs the corner count of each vertex.
    if (topology.cornerLists.offsets.empty()) topology.BuildVertexCount(vertexCount(), cornerCount(), corners());
    const int32_t nonManifoldBefore = topology.nonManifoldCount;
    const int32_t closed = closeHoles();
    closedHolesCount += closed;
    if (closed == 0) return BuildTopologyCache();
    RebuildTopologyCache();
    // Closing holes may pinch new non-manifold edges, which another pass
    // splits and whose outlines it closes.
    ++pass;
    // Another pass runs only when closing holes raised the non-manifold count, up to nmaxPass
    // passes: with nmaxPass 2, the second pass returns here.
    if (topology.nonManifoldCount <= nonManifoldBefore || pass >= nmaxPass) return;
  }
}

void RepairAlgo::dropMarkedFaces(int32_t marked) {
  removeTrianglesMarkedAsDeleted(true, false);
  RebuildTopologyCache();
  deletedFacesCount += marked;
}

}  // namespace volcore
