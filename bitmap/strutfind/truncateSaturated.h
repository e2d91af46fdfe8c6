// Converts a real number to an integer type by truncation toward zero,
// saturating at the type's range; NaN gives 0. Counts derived from settings
// and image statistics go through here, so that no infinity or out-of-range
// value is ever cast directly.
#pragma once

#include <cmath>
#include <limits>

namespace bitmap::strutfind {

template <class Int>
Int truncateSaturated(double value) {
  if (std::isnan(value)) return 0;
  constexpr double lowest = static_cast<double>(std::numeric_limits<Int>::lowest());
  constexpr double highest = static_cast<double>(std::numeric_limits<Int>::max());
  if (value <= lowest) return std::numeric_limits<Int>::lowest();
  if (value >= highest) return std::numeric_limits<Int>::max();
  return static_cast<Int>(value);
}

}  // namespace bitmap::strutfind
