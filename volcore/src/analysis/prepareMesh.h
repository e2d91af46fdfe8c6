// The body of `prepare` (the operation: analysis/PrepareAsyncWorker.h): builds
// the query tree of the view's Mesh when `buildTree` is set, reporting
// `progress` once per split of the tree, and labels each face with its face
// component, computed apart and swapped in since two prepares of one model
// may run at once. Throws OperationError when a triangle index lies outside
// the vertices.
#pragma once

#include <functional>

#include "mesh/TempJSMesh.h"

namespace volcore {

void prepareMesh(const TempJSMesh& view, bool buildTree, const std::function<void(int)>& progress);

}  // namespace volcore
