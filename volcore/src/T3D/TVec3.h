// Three-component vector of the mesh code: the point, vector and normal type
// (MVec3f), with integer (MVec3i) and double (MVec3d) forms.
#pragma once

#include <cmath>
#include <cstdint>

namespace volcore {

// A plain aggregate whose members default to zero, so TVec3<float>{} is the origin and a brace
// list fills x, y, z in order.
template <class T>
struct TVec3 {
  T x = 0;
  T y = 0;
  T z = 0;

  static const TVec3 s_zero;
  static const TVec3 s_unitX;
  static const TVec3 s_unitY;
  static const TVec3 s_unitZ;

  // Axis 0 is x, 1 is y and any other value is z, so an index never reads outside the three
  // members.
  constexpr T& operator[](int axis) { return axis == 0 ? x : axis == 1 ? y : z; }
  constexpr const T& operator[](int axis) const { return axis == 0 ? x : axis == 1 ? y : z; }

  TVec3 operator+(const TVec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  TVec3 operator-(const TVec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  TVec3 operator-() const { return {-x, -y, -z}; }
  TVec3 operator*(T s) const { return {x * s, y * s, z * s}; }
  // The compound operators go through the binary ones, so both forms round identically.
  TVec3& operator+=(const TVec3& o) { return *this = *this + o; }
  TVec3& operator-=(const TVec3& o) { return *this = *this - o; }
  TVec3& operator*=(T s) { return *this = *this * s; }
  bool operator==(const TVec3& o) const { return x == o.x && y == o.y && z == o.z; }

  T Dot(const TVec3& o) const { return x * o.x + y * o.y + z * o.z; }
  TVec3 Cross(const TVec3& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
  T SquaredLength() const { return Dot(*this); }
  // For MVec3i the square root is taken in double and then truncated toward zero, e.g. (1, 1, 0)
  // has length 1.
  T Length() const { return static_cast<T>(std::sqrt(SquaredLength())); }
  // For the integer form, std::isfinite treats every component as finite, so this is always true.
  bool IsFinite() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }
};

template <class T>
const TVec3<T> TVec3<T>::s_zero{0, 0, 0};
template <class T>
const TVec3<T> TVec3<T>::s_unitX{1, 0, 0};
template <class T>
const TVec3<T> TVec3<T>::s_unitY{0, 1, 0};
template <class T>
const TVec3<T> TVec3<T>::s_unitZ{0, 0, 1};

using MVec3f = TVec3<float>;
using MVec3i = TVec3<int32_t>;
using MVec3d = TVec3<double>;

// A float vector in double, exactly.
inline MVec3d ToDouble(const MVec3f& p) { return {p.x, p.y, p.z}; }

static_assert(sizeof(MVec3f) == 12, "MVec3f maps x y z floats of a position buffer");

}  // namespace volcore
