// The body of `analyze` (the operation: analysis/AnalyzeAsyncWorker.h): builds
// the topology cache of the view's Mesh over its triangles and counts its
// border, non-manifold and non-orientable edges and its holes, reporting
// progress 20, 40, 60 and 80. It does this once per Mesh: once the Mesh reads
// as analysed, a later call keeps the cache and its counts, reports nothing
// and reads neither buffer. Throws OperationError when a triangle index lies
// outside the vertices (the Mesh is then left as it was).
#pragma once

#include <functional>

#include "mesh/TempJSMesh.h"

namespace volcore {

void analyzeMesh(const TempJSMesh& view, const std::function<void(int)>& progress);

}  // namespace volcore
