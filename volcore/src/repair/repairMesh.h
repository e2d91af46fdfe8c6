// The body of `fillHole` (the operation: repair/FillHoleAsyncWorker.h):
// repairs a copy of the view's mesh with RepairAlgo as the settings ask and
// puts the repaired mesh in `result`, its topology cache and the repair
// counters in the view's Mesh, reporting progress 10, 20, 60, 80 and 90 and
// tracing its steps on standard error. It does this once per Mesh: when the
// Mesh was repaired already, or a repair of it is under way, it returns at
// once, leaving `result` empty and reporting nothing.
//
// It takes over the Mesh's topology cache only when that cache was built from
// these very buffers; otherwise it builds its own. A repair that fails leaves
// the Mesh free for another attempt, and a cache it had taken over is not
// trusted any longer (the Mesh reads as not analysed). Throws OperationError
// when a triangle index lies outside the vertices.
#pragma once

#include <cstdint>
#include <functional>

#include "mesh/SharedJSMesh.h"
#include "mesh/TempJSMesh.h"

namespace volcore {

// The settings of one repair, each read from the settings object of the call
// (RepairAlgo tells what they do).
struct FillHoleParameters {
  bool deleteIsolatedSurfaces;
  float isolatedSurfaceThreshold;
  bool reverseMisorientedSurfaces;
  bool deleteInvisibleSurfaces;
  bool fillHoles;
  int32_t nmaxPass;
  // Read and carried; no step uses it.
  int32_t maxGroupsCount;
};

// Returns whether a repair of the Mesh was under way when the call came.
bool repairMesh(const TempJSMesh& view, const FillHoleParameters& parameters, SharedJSMesh& result,
                const std::function<void(int)>& progress);

}  // namespace volcore
