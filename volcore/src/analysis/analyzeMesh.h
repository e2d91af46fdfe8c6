// The body of `analyze` (the operation: analysis/AnalyzeAsyncWorker.h): builds
// the topology cache of the view's Mesh over its triangles and counts its
// border, non-manifold and non-orientable edges and its holes, reporting
// progress 20, 40, 60 and 80. It does this once per Mesh: once the Mesh reads
// as analysed, a later call keeps the cache and its counts, reports nothing
// and reads neither buffer. Throws OperationError when a triangle index lies
// outside the vertices (the Mesh is then left as it was).
#pragma once

#include <cstdint>
#include <functional>

#include "T3D/MTopoCache.h"
#include "mesh/TempJSMesh.h"

namespace volcore {

void analyzeMesh(const TempJSMesh& view, const std::function<void(int)>& progress);

// What a topology cache records of the buffers it was built from (their
// mesh_fingerprint), so that a later job can tell whether the cache
// describes the buffers it is given.
uint64_t topologySourceOf(const TempJSMesh& view);

// A detail line while debug output is on: the label, a blank and the count.
void debugCount(const char* label, int32_t count);

// The detail lines of a cache's counts (holes, border, non-manifold and
// non-orientable edges), while debug output is on.
void debugTopologyCounts(const MTopoCache& cache);

}  // namespace volcore
