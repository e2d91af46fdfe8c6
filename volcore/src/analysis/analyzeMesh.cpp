/*
 * Builds a Mesh's topology cache once, under its topology mutex. analyzeMesh takes the lock and
 * runs the build only while the Mesh is not yet analysed. The build checks the indices and sizes,
 * then resets the cache and its recorded source. It fills vertex occurrences, opposite corners and
 * the hole count, and finally records the buffers' fingerprint and marks the Mesh analysed.
 */
#include "analysis/analyzeMesh.h"

#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>

#include "frame/except.h"
#include "frame/log.h"
#include "kernels/mesh_fingerprint.h"
#include "mesh/Mesh.h"

namespace volcore {

void debugCount(const char* label, int32_t count) {
  debugLine((std::string(label) + " " + std::to_string(count)).c_str());
}

namespace {

// Builds the cache from scratch over the whole triangles of the view.
void buildTopology(const TempJSMesh& view, Mesh& mesh, const std::function<void(int)>& progress) {
  // Checked before anything is reset, so a bad index leaves the old cache and its source
  // untouched.
  if (!view.indicesInRange) throw OperationError("triangle index out of range");
  // Corner ids and list offsets are 32-bit: the corner lists hold one slot
  // per corner and per vertex, plus one.
  const uint64_t corners = 3 * view.TriangleCount(), vertices = view.VertexCount();
  // The sum is done in 64 bits so it cannot wrap. For example, 1,000,000 triangles and 500,000
  // vertices give 3,500,000, far below INT32_MAX.
  if (corners + vertices >= INT32_MAX) throw std::length_error("too many triangles or vertices for the topology");
  const auto V = static_cast<int32_t>(vertices), I = static_cast<int32_t>(corners);
  Console::time("Analyse Mesh");
  progress(20);
  MTopoCache& cache = mesh.topoCache;
  cache.Reset();
  // Cleared together with the cache, so a build that throws midway leaves no source describing a
  // partial cache.
  mesh.topoCacheSource.reset();
  progress(40);
  cache.BuildVertexOccurencies(V, I, view.indices);
  cache.BuildOppositeIndices(V, I, view.indices);
  progress(60);
  cache.ComputeHolesCount(V, I, view.indices);
  progress(80);
  Console::timeEnd("Analyse Mesh", "ms");
  // Recorded only after all three builds have succeeded.
  mesh.topoCacheSource = topologySourceOf(view);
  mesh.analysed = true;
  debugTopologyCounts(cache);
}

}  // namespace

uint64_t topologySourceOf(const TempJSMesh& view) {
  return kernels::mesh_fingerprint(kernels::MapVertices(view.positions, static_cast<Eigen::Index>(view.VertexCount())),
                                   kernels::MapFaces(view.indices, static_cast<Eigen::Index>(view.TriangleCount())));
}

void debugTopologyCounts(const MTopoCache& cache) {
  debugCount("\t num holes", cache.holeCount);
  debugCount("\t num borders edges", cache.borderCount);
  debugCount("\t num non-manifold edges", cache.nonManifoldCount);
  debugCount("\t num non-orientable edges", cache.nonOrientableCount);
}

void analyzeMesh(const TempJSMesh& view, const std::function<void(int)>& progress) {
  Console::stepIn("Analyse");
  Mesh& mesh = *view.mesh;
  {
    std::lock_guard lock(mesh.topologyMutex);
    // The flag is read under the lock, so two jobs on one Mesh never both build.
    if (!mesh.analysed) buildTopology(view, mesh, progress);
  }
  Console::stepOut("Analyse: ");
}

}  // namespace volcore
