/*
 * Builds the cone table for a radius and wraps a freshly built one in a shared pointer, so the
 * analyses of a print can read the same table.
 */
#include "strutfind/GhostSpread.h"

#include <cmath>

namespace bitmap::strutfind {

void GhostSpread::build(float radius) {
  radius_ = radius;
  side_ = 0;
  values_.clear();
  // A NaN or non-positive radius fails this test and leaves the table empty with side 0.
  if (!(2 * radius > 0)) return;
  side_ = static_cast<uint32_t>(std::ceil(2 * radius));
  values_.resize(static_cast<size_t>(side_) * side_);
  // The centre is the truncated radius: for r = 3 the table is 6 wide, the cell at (3,3) is 255,
  // and cells at distance 1 and 2 hold 170 and 85.
  const float centre = static_cast<float>(static_cast<int32_t>(radius));
  size_t next = 0;
  for (uint32_t row = 0; row < side_; ++row) {
    for (uint32_t column = 0; column < side_; ++column) {
      const float dx = static_cast<float>(column) - centre;
      const float dy = static_cast<float>(row) - centre;
      const float distance = std::sqrt(dx * dx + dy * dy);
      values_[next++] = distance <= radius ? (radius - distance) / radius * 255.0f : 0.0f;
    }
  }
}

std::shared_ptr<const GhostSpread> GhostSpread::shared(float radius) {
  auto spread = std::make_shared<GhostSpread>();
  spread->build(radius);
  return spread;
}

}  // namespace bitmap::strutfind
