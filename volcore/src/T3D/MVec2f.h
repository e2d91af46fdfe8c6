// Two-component float vector (2D points and texture-like coordinates).
#pragma once

namespace volcore {

struct MVec2f {
  float x = 0;
  float y = 0;

  static const MVec2f s_zero;
  static const MVec2f s_unitXorU;
  static const MVec2f s_unitYorV;

  constexpr float& operator[](int axis) { return axis == 0 ? x : y; }
  constexpr const float& operator[](int axis) const { return axis == 0 ? x : y; }

  MVec2f operator+(const MVec2f& o) const { return {x + o.x, y + o.y}; }
  MVec2f operator-(const MVec2f& o) const { return {x - o.x, y - o.y}; }
  MVec2f operator*(float s) const { return {x * s, y * s}; }
  bool operator==(const MVec2f& o) const { return x == o.x && y == o.y; }

  float Dot(const MVec2f& o) const { return x * o.x + y * o.y; }
  // z of the 3D cross product: positive when o is counter-clockwise of this.
  float Cross(const MVec2f& o) const { return x * o.y - y * o.x; }
};

inline const MVec2f MVec2f::s_zero{0, 0};
inline const MVec2f MVec2f::s_unitXorU{1, 0};
inline const MVec2f MVec2f::s_unitYorV{0, 1};

}  // namespace volcore
