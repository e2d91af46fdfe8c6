// The plugs of a planar cut. No plug is ever added here: the list stays
// empty, and the calls the cut protocol makes on it only track the number of
// groups of the cut's section.
#pragma once

#include <cstdint>

#include "planarcut/SliceMesh.h"
#include "planarcut/SlicePlane.h"

namespace volcore {

struct SlicePlugs {
  // The cut section's group count when Update last ran; 0 after a reset.
  int32_t capsCount = 0;

  void Clear();
  // After a new cut mesh or cap selection; without keepPlugCaps the caps
  // count is reset.
  void InvalidateUnderlyingCaps(bool keepPlugCaps);
  // After a new plane.
  void InvalidateSlicing();
  // Takes the cut section's group count.
  void Update(const SlicePlane& plane, const SliceMesh& cut);
};

}  // namespace volcore
