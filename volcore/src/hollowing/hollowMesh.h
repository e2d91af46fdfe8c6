// The body of `getHollowingGeometry` (hollowing/GetHollowingGeometryAsyncWorker.h):
// the inner shell of a mesh at a signed distance from it (offset_surface_Iso.h),
// welded, optionally smoothed (smoothShell.h), bounded and, when asked,
// turned inside out. A mesh of several closed bodies that cross, touch or
// repeat each other is hollowed as their union: the wall is measured from
// the union's outside (signed_distance.h). Bodies with a small defect (a
// missing or turned face, an unwelded seam) are hollowed as mended
// (mesh/mendBodies.h), as the slicing and the drain holes take them.
//
// The mesh comes in the object's own coordinates with the object's scale; the
// shell goes back in the same unscaled coordinates. A negative scale
// component (a mirrored object) counts by its magnitude: a mirror does not
// change the shell. A scale whose thousandths, truncated, differ by at most
// 10 between x and y and between x and z is uniform: the mesh is hollowed
// unscaled at thickness / |x| (y and z are never compared with each other).
// Otherwise the positions and the blockers' own positions are scaled, the
// shell is computed on them and divided back, the caller's buffers untouched.
// Unscaled and with nothing mended, the Geometry's query tree serves when it
// was built from these very buffers; any other case builds a tree of its
// own, which it drops at the end.
//
// After the weld (tolerance 0), faces two of whose corners became one vertex
// are dropped, with the vertices that only they used; the smoothing comes
// after both.
//
// Progress, through one sink that may be called from several threads:
//   0 to 4    a tree of its own being built (5 * splits / faces)
//   5, 10     grid made, spacing known
//   15 to 19  each blocker's tree being built (15 + 5 * splits / faces)
//   20, 25    distance structures ready, outputs sized
//   25 to 84  along the samples
//   85, 88, 90  distances done, gaps filled, surface extracted
//   90        again once the shell is known; the run ends here without one
//   0 to 49   the weld (half of its own percentages)
//   93, 98    after the weld, the smoothing, the bounds and the flip
#pragma once

#include <Eigen/Core>

#include <cstdint>
#include <functional>
#include <vector>

#include "hollowing/HollowBlocker.h"
#include "mesh/SharedJSMesh.h"
#include "mesh/TempJSMesh.h"

namespace volcore {

struct HollowingSettings {
  float thickness;     // signed distance of the shell from the surface, negative inside
  float smooth;        // smoothing strength; at or below kSmoothThreshold no smoothing
  int32_t resolution;  // samples along the longest side of the box
  Eigen::Vector3f scale;
  bool flip;  // reverse the orientation of the faces
};

struct HollowingOutcome {
  bool hasGeometry = false;
  bool smoothSuccess = false;
};

// Fills result's vertices, faces and box. A mesh without vertices or
// faces gives the empty result. Throws OperationError on a scale component
// that is 0 or not finite, on a triangle index outside the vertices (the
// mesh's or a blocker's), on a position that is not finite, or on a grid
// too large to sample (offset_grid_refusal), before any sampling.
HollowingOutcome hollowMesh(const TempJSMesh& view, const HollowingSettings& settings,
                            const std::vector<HollowBlocker*>& blockers, SharedJSMesh& result,
                            const std::function<void(int)>& progress);

}  // namespace volcore
