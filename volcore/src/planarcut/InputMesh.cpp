#include "planarcut/InputMesh.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "T3D/MIndexedTriangle.h"
#include "analysis/analyzeMesh.h"
#include "frame/except.h"
#include "mesh/Mesh.h"
#include "parallel/ParallelThreadCount.h"
#include "parallel/parallel_for_loop.h"

namespace volcore {

namespace {

// Whether the Geometry's cache may serve as the topology of the view: empty
// (built here, for the Geometry's later operations too) or built from these
// very buffers, possibly in part.
bool inputMeshCanShareCache(const Mesh& geometry, CutMeshCounts counts, uint64_t source) {
  const MTopoCache& cache = geometry.topoCache;
  if (cache.IsEmpty()) return true;
  const bool cornersFit = cache.cornerLists.offsets.empty() ||
                          cache.cornerLists.offsets.size() == static_cast<size_t>(counts.vertexCount) + 1;
  const bool oppositesFit = cache.oppositeHalfEdges.empty() ||
                            cache.oppositeHalfEdges.size() == 3 * static_cast<size_t>(counts.triangleCount);
  return cornersFit && oppositesFit && geometry.topoCacheSource == source;
}

// Completes the Geometry's cache from the view. A build that fails leaves
// the cache empty rather than half built.
void buildSharedCache(Mesh& geometry, CutMeshCounts counts, const int32_t* indices, uint64_t source) {
  try {
    geometry.topoCacheSource = source;
    BuildCutTopology(geometry.topoCache, counts, indices);
  } catch (...) {
    geometry.topoCache.Reset();
    geometry.topoCacheSource.reset();
    throw;
  }
}

// The largest absolute value among the first `count` floats that are finite.
float inputMeshMagnitude(const float* values, size_t count) {
  const unsigned chunks = parallelThreadCount();
  std::vector<float> chunkMagnitudes(chunks, 0.0f);
  parallel_for_loop_no_reminder(
      static_cast<unsigned>(count), chunks,
      [&](int begin, int end, unsigned chunk) {
        float magnitude = 0;
        for (int i = begin; i < end; ++i) {
          if (std::isfinite(values[i])) magnitude = std::max(magnitude, std::fabs(values[i]));
        }
        chunkMagnitudes[chunk] = magnitude;
      },
      true);
  return *std::max_element(chunkMagnitudes.begin(), chunkMagnitudes.end());
}

}  // namespace

CutMeshCounts CheckedCutMeshCounts(const TempJSMesh& view) {
  if (!view.indicesInRange) throw OperationError("triangle index out of range");
  const uint64_t vertices = view.VertexCount(), triangles = view.TriangleCount();
  // Corner ids and list offsets are 32-bit: the corner lists hold one slot
  // per corner and per vertex, plus one.
  if (3 * triangles + vertices >= INT32_MAX) throw std::length_error("too many triangles or vertices for the cut");
  return {static_cast<int32_t>(vertices), static_cast<int32_t>(triangles)};
}

void BuildCutTopology(MTopoCache& cache, CutMeshCounts counts, const int32_t* indices) {
  cache.BuildVertexOccurencies(counts.vertexCount, 3 * counts.triangleCount, indices);
  cache.BuildOppositeIndices(counts.vertexCount, 3 * counts.triangleCount, indices);
}

void InputMesh::Initialize(const TempJSMesh& view, const MOrthoMat4f& matrix) {
  const CutMeshCounts counts = CheckedCutMeshCounts(view);
  vertexCount = counts.vertexCount;
  triangleCount = counts.triangleCount;
  positions = view.positions;
  indices = view.indices;
  const bool mirrored = matrix.Mirrors();
  reversedIndices.clear();
  if (mirrored) {
    reversedIndices.assign(view.indices, view.indices + 3 * static_cast<size_t>(triangleCount));
    ReverseWinding(reinterpret_cast<MIndexedTriangle*>(reversedIndices.data()), triangleCount);
    indices = reversedIndices.data();
  }
  topology = &ownTopology;
  // The Geometry's cache describes the triangles as given, not reversed ones.
  if (view.mesh != nullptr && !mirrored) {
    Mesh& geometry = *view.mesh;
    const uint64_t source = topologySourceOf(view);
    std::lock_guard lock(geometry.topologyMutex);
    if (inputMeshCanShareCache(geometry, counts, source)) {
      buildSharedCache(geometry, counts, indices, source);
      topology = &geometry.topoCache;
    }
  }
  if (topology == &ownTopology) {
    ownTopology.Reset();
    BuildCutTopology(ownTopology, counts, indices);
  }
  transform.Initialize(matrix);
  coordinateMagnitude = inputMeshMagnitude(positions, 3 * static_cast<size_t>(vertexCount));
}

void InputMesh::Clear() {
  vertexCount = 0;
  triangleCount = 0;
  positions = nullptr;
  indices = nullptr;
  reversedIndices = {};
  transform.Clear();
  coordinateMagnitude = 0;
  topology = &ownTopology;
  ownTopology.Reset();
}

}  // namespace volcore
