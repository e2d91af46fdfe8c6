// Two-component integer vector (grid cells, pixel positions).
#pragma once

#include <cstdint>

namespace volcore {

struct MVec2i {
  int32_t x = 0;
  int32_t y = 0;

  static const MVec2i s_zero;
  static const MVec2i s_unitX;
  static const MVec2i s_unitY;

  // Axis 0 selects x and any other value selects y, so an out-of-range axis such as 5 reads y
  // rather than outside the struct.
  constexpr int32_t& operator[](int axis) { return axis == 0 ? x : y; }
  constexpr const int32_t& operator[](int axis) const { return axis == 0 ? x : y; }
  bool operator==(const MVec2i& o) const { return x == o.x && y == o.y; }
};

inline const MVec2i MVec2i::s_zero{0, 0};
inline const MVec2i MVec2i::s_unitX{1, 0};
inline const MVec2i MVec2i::s_unitY{0, 1};

}  // namespace volcore
