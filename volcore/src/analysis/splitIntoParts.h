// The body of `splitParts` (the operation: analysis/SplitPartsWorker.h): cuts
// the view's mesh into its face components, the parts, each with its own
// vertices (those its triangles use, in input order, renumbered from 0) and
// its signed volume; drops the parts of three vertices or fewer and puts the
// inner shells back into the parts that enclose them (mergeInnerShells)
// through the query tree of the view's Mesh, when one was built. The part
// count is taken before any part is dropped or merged; with `countOnly` it is
// all the body computes. The parts are built on the parallel threads;
// `progress` gets (n - 1) * 100 / count as the n-th part is built, never
// lower than a value it got before. The components are labelled here: the
// Mesh's own component ids are neither read nor written.
// Throws OperationError when a triangle index lies outside the vertices or
// when the Mesh's query tree was built from another mesh.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "mesh/SharedJSMesh.h"
#include "mesh/TempJSMesh.h"

namespace volcore {

struct SplitParts {
  // The number of face components of the input.
  uint64_t partCount = 0;
  // Empty when only counted.
  std::vector<std::unique_ptr<SharedJSMesh>> parts;
};

SplitParts splitIntoParts(const TempJSMesh& view, bool countOnly, const std::function<void(int)>& progress);

}  // namespace volcore
