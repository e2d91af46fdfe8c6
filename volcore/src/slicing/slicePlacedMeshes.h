// The body of `slicingCPU` (the operation: slicing/SlicingCPUWorker.h): cuts
// every placed mesh at every height through its query tree, one layer per
// height, and publishes the layers whole into the slice cache. Throws
// OperationError, publishing nothing, when a triangle index of any mesh lies
// outside its vertices. Progress: the share of the heights cut, 0 to 100.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "T3D/MOrthoMat4f.h"
#include "mesh/TempJSMesh.h"

namespace volcore {

// One model placed on the plate: the job's own copy of its mesh.
struct PlacedMesh {
  std::unique_ptr<TempJSMesh> mesh;
  MOrthoMat4f matrix;  // object to world, column-major
};

void slicePlacedMeshes(
    const std::vector<PlacedMesh>& placed, const std::vector<float>& heights,
    const std::function<void(int)>& progress = [](int) {});

}  // namespace volcore
