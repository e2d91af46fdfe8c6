#include "planarcut/SlicePlugs.h"

namespace volcore {

void SlicePlugs::Clear() { capsCount = 0; }

void SlicePlugs::InvalidateUnderlyingCaps(bool keepPlugCaps) {
  if (!keepPlugCaps) capsCount = 0;
}

// There is no plug whose section would need slicing again.
void SlicePlugs::InvalidateSlicing() {}

void SlicePlugs::Update(const SlicePlane& /*plane*/, const SliceMesh& cut) {
  capsCount = static_cast<int32_t>(cut.slices.groups.size());
}

}  // namespace volcore
