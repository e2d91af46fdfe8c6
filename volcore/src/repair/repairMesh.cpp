#include "repair/repairMesh.h"

#include <Eigen/Core>

#include <cstdint>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include "analysis/analyzeMesh.h"
#include "frame/except.h"
#include "frame/log.h"
#include "kernels/mesh_fingerprint.h"
#include "mesh/Bounding.h"
#include "mesh/Mesh.h"
#include "parallel/ScratchArray.h"
#include "repair/RepairAlgo.h"

namespace volcore {

namespace {

// The step trace of the repair: on standard error whatever the switches say.
void traceRepairStep(const char* step) { std::cerr << step << std::endl; }

// The Mesh held by one repair, from the moment the repair marks it running.
// Unless the repair completes, giving it up clears the running flag, so that
// a later call may try again; and once the repair has exchanged the Mesh's
// cache (taking it over, which leaves the Mesh an empty one, or giving back
// the cache of a repaired mesh that JS never receives), the Mesh reads as not
// analysed any more, so that no one trusts that cache and a later analyze
// rebuilds it from its buffers.
class RepairClaim {
 public:
  explicit RepairClaim(Mesh& mesh) : mesh_(mesh) {}
  RepairClaim(const RepairClaim&) = delete;
  RepairClaim& operator=(const RepairClaim&) = delete;
  ~RepairClaim() {
    if (completed_) return;
    std::lock_guard lock(mesh_.topologyMutex);
    mesh_.repairRunning = false;
    if (!cacheExchanged_) return;
    mesh_.topoCache.Reset();
    mesh_.topoCacheSource.reset();
    mesh_.analysed = false;
  }

  // Moves the Mesh's cache into `target` when it was built from the buffers
  // of `view`; otherwise the Mesh keeps it and `target` stays empty.
  void TakeCacheWhenBuiltFrom(const TempJSMesh& view, MTopoCache& target) {
    const uint64_t source = topologySourceOf(view);
    std::lock_guard lock(mesh_.topologyMutex);
    if (mesh_.topoCacheSource != source) return;
    std::swap(mesh_.topoCache, target);
    mesh_.topoCacheSource.reset();
    cacheExchanged_ = true;
  }

  // Gives the Mesh the cache of the repaired mesh `result`.
  void GiveCache(MTopoCache& cache, const SharedJSMesh& result) {
    std::lock_guard lock(mesh_.topologyMutex);
    std::swap(mesh_.topoCache, cache);
    mesh_.topoCacheSource = kernels::mesh_fingerprint(result.V, result.F);
    cacheExchanged_ = true;
  }

  void Complete() { completed_ = true; }

 private:
  Mesh& mesh_;
  bool cacheExchanged_ = false;
  bool completed_ = false;
};

// Claims the Mesh for a repair of `view`: false when it was repaired already
// or a repair is under way (`wasRunning` tells which). Input the repair
// cannot take fails before the Mesh is touched.
bool claimForRepair(const TempJSMesh& view, bool& wasRunning) {
  Mesh& mesh = *view.mesh;
  std::lock_guard lock(mesh.topologyMutex);
  wasRunning = mesh.repairRunning;
  if (mesh.repaired || mesh.repairRunning) return false;
  if (!view.indicesInRange) throw OperationError("triangle index out of range");
  // Vertex and corner ids are 32-bit, and so are the topology's list offsets.
  const uint64_t corners = 3 * view.TriangleCount(), vertices = view.VertexCount();
  if (corners + vertices >= INT32_MAX || 3 * vertices >= INT32_MAX)
    throw std::length_error("too many triangles or vertices to repair");
  mesh.repairRunning = true;
  return true;
}

// Into fresh matrices, advised to take huge pages before their first touch
// (see parallel/ScratchArray.h).
void copyRepairedMesh(const RepairAlgo& repair, SharedJSMesh& result) {
  result.V.resize(repair.vertexCount(), 3);
  adviseHugePages(result.V.data(), result.V.size() * sizeof(float));
  result.V = Eigen::Map<const SharedJSMesh::Vertices>(reinterpret_cast<const float*>(repair.meshVertices.data()),
                                                      repair.vertexCount(), 3);
  result.F.resize(repair.faceCount(), 3);
  adviseHugePages(result.F.data(), result.F.size() * sizeof(int32_t));
  result.F = Eigen::Map<const SharedJSMesh::Faces>(repair.corners(), repair.faceCount(), 3);
  Bounding(&result);
}

void storeCounters(const RepairAlgo& repair, RepairCounters& counters) {
  counters = {repair.invalidFacesCount,      repair.duplicatedFacesCount,        repair.invisibleFacesCount,
              repair.deletedFacesCount,      repair.reorientedFacesCount,        repair.closedHolesCount,
              repair.borderEdgesSolvedCount, repair.nonManifoldEdgesSolvedCount, repair.nonOrientableEdgesSolvedCount};
}

void debugRepairCounts(const RepairAlgo& repair, const MTopoCache& cache) {
  const int32_t invalidOrDuplicated = repair.invalidFacesCount + repair.duplicatedFacesCount;
  debugCount("\t num closed holes", repair.closedHolesCount);
  debugCount("\t num invalid or duplicated faces deleted", invalidOrDuplicated);
  debugCount("\t num isolated or invisible faces deleted", repair.deletedFacesCount - invalidOrDuplicated);
  debugCount("\t num faces reoriented", repair.reorientedFacesCount);
  if (repair.nonManifoldEdgesSolvedCount != 0) {
    const std::string line = cache.nonManifoldCount == 0
                                 ? "\t fixed all non-manifold edges"
                                 : "\t fixed " + std::to_string(repair.nonManifoldEdgesSolvedCount) +
                                       "  non-manifold edges   /    " + std::to_string(cache.nonManifoldCount) +
                                       "  remaining!";
    debugLine(line.c_str());
  }
  debugTopologyCounts(cache);
}

void copySettings(const FillHoleParameters& parameters, RepairAlgo& repair) {
  repair.deleteIsolatedSurfaces = parameters.deleteIsolatedSurfaces;
  repair.isolatedSurfaceThreshold = parameters.isolatedSurfaceThreshold;
  repair.reverseMisorientedSurfaces = parameters.reverseMisorientedSurfaces;
  repair.deleteInvisibleSurfaces = parameters.deleteInvisibleSurfaces;
  repair.fillHoles = parameters.fillHoles;
  repair.nmaxPass = parameters.nmaxPass;
}

}  // namespace

bool repairMesh(const TempJSMesh& view, const FillHoleParameters& parameters, SharedJSMesh& result,
                const std::function<void(int)>& progress) {
  Console::stepIn("Quick Repair");
  bool wasRunning = false;
  if (!claimForRepair(view, wasRunning)) {
    Console::stepOut("Quick Repair");
    return wasRunning;
  }
  Mesh& mesh = *view.mesh;
  RepairClaim claim(mesh);
  RepairAlgo repair;
  Console::time("Repair Mesh");
  traceRepairStep("before repairAlgo.init()");
  progress(10);
  MTopoCache handedOver;
  claim.TakeCacheWhenBuiltFrom(view, handedOver);
  repair.Init(static_cast<int32_t>(3 * view.VertexCount()), static_cast<int32_t>(3 * view.TriangleCount()),
              view.positions, view.indices, handedOver);
  traceRepairStep("...after repairAlgo.init()");
  progress(20);
  copySettings(parameters, repair);
  traceRepairStep("before repairAlgo.repair()");
  repair.Repair();
  traceRepairStep("...after repairAlgo.repair()");
  progress(60);
  traceRepairStep("before getting repaired mesh");
  copyRepairedMesh(repair, result);
  traceRepairStep("...after getting repaired mesh");
  progress(80);
  traceRepairStep("before swapping topology cache");
  claim.GiveCache(repair.topology, result);
  traceRepairStep("...after swapping topology cache");
  progress(90);
  {
    std::lock_guard lock(mesh.topologyMutex);
    storeCounters(repair, mesh.repairCounters);
    Console::timeEnd("Repair Mesh", "ms");
    mesh.repaired = true;
    debugRepairCounts(repair, mesh.topoCache);
    mesh.repairRunning = false;
    mesh.fixed = true;
    claim.Complete();
  }
  Console::stepOut("Quick Repair");
  return false;
}

}  // namespace volcore
