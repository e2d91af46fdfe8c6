/*
 * Prepares a Mesh for later queries: it can rebuild the query tree from the view's buffers, then
 * it labels faces by component into a local vector and swaps that vector in under the Mesh's
 * job-state lock.
 */
#include "analysis/prepareMesh.h"

#include <mutex>

#include "frame/except.h"
#include "frame/log.h"
#include "kernels/facet_components.h"
#include "mesh/Mesh.h"
#include "mesh/QueryTree.h"

namespace volcore {

void prepareMesh(const TempJSMesh& view, bool buildTree, const std::function<void(int)>& progress) {
  Console::stepIn("Prepare");
  if (!view.indicesInRange) throw OperationError("triangle index out of range");
  const auto V = kernels::MapVertices(view.positions, static_cast<Eigen::Index>(view.VertexCount()));
  const auto F = kernels::MapFaces(view.indices, static_cast<Eigen::Index>(view.TriangleCount()));
  Mesh& mesh = *view.mesh;
  if (buildTree) {
    debugLine("\t cpp static_grid");
    const int64_t faceCount = F.rows();
    int64_t splits = 0;
    // The percentage is measured against the face count, not the number of splits: with 1000
    // faces, the 10th split reports 10 * 100 / 1000 = 1.
    RebuildQueryTree(mesh, V, F, [&] { progress(static_cast<int>(++splits * 100 / faceCount)); });
    debugLine("\t cpp static_grid");
  }
  Eigen::VectorXi components;
  kernels::facet_components(F, V.rows(), components);
  {
    // Only the swap holds the lock, so the labelling itself runs unlocked.
    std::lock_guard lock(mesh.jobStateMutex);
    mesh.faceComponentIds.swap(components);
  }
  Console::stepOut("Prepare");
}

}  // namespace volcore
