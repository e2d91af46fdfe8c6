// Four floats handled at once (SSE, part of every x86-64 processor), for the
// kernels that evaluate one formula at several query points: one point per
// lane. Every lane computes exactly what the same formula computes on one
// float (the same operations in the same order, each rounded as a float
// operation is), so that a query answered alone and in a group of points
// gives the same bits.
#pragma once

#include <xmmintrin.h>

#include <bit>
#include <cstdint>

namespace volcore::kernels::lanes {

using Floats = float __attribute__((vector_size(16)));
// The result of a comparison of Floats: all bits set in a lane where it holds.
using Masks = int32_t __attribute__((vector_size(16)));

constexpr int kLanes = 4;

inline Floats splat(float value) { return Floats{value, value, value, value}; }

inline Floats sqrtOf(const Floats& value) { return _mm_sqrt_ps(value); }

// One bit per lane where the mask holds, lane 0 in bit 0.
inline int bitsOf(const Masks& mask) { return _mm_movemask_ps(reinterpret_cast<__m128>(mask)); }

// The mask of the lanes whose bits are set.
inline Masks masksOf(int bits) {
  return Masks{-(bits & 1), -((bits >> 1) & 1), -((bits >> 2) & 1), -((bits >> 3) & 1)};
}

// Where the mask holds, a; elsewhere b.
inline Floats select(const Masks& mask, const Floats& a, const Floats& b) { return mask ? a : b; }

// atan2(y, x) in every lane, within about one unit in the last place: the
// octant is taken out, then the arctangent of a ratio in [0, 1] is brought
// into [-tan(pi/8), tan(pi/8)] and expanded there (the single-precision
// arctangent of the Cephes library). atan2(+-0, x) is +-0 for x > 0 and
// +-pi for x < 0.
inline Floats atan2Of(const Floats& y, const Floats& x) {
  constexpr float kPi = 3.14159265358979f, kHalfPi = 1.57079632679490f, kQuarterPi = 0.785398163397448f;
  constexpr int32_t kSign = INT32_MIN;
  const Masks signBit = {kSign, kSign, kSign, kSign};
  const Floats ax = reinterpret_cast<Floats>(reinterpret_cast<Masks>(x) & ~signBit);
  const Floats ay = reinterpret_cast<Floats>(reinterpret_cast<Masks>(y) & ~signBit);
  const Masks steep = ay > ax;
  const Floats ratio = select(steep, ax, ay) / select(steep, ay, ax);
  const Masks beyondEighth = ratio > 0.414213562373095f;
  const Floats t = select(beyondEighth, (ratio - 1.0f) / (ratio + 1.0f), ratio);
  const Floats z = t * t;
  Floats angle =
      (((8.05374449538e-2f * z - 1.38776856032e-1f) * z + 1.99777106478e-1f) * z - 3.33329491539e-1f) * z * t + t;
  angle = select(beyondEighth, angle + kQuarterPi, angle);
  angle = select(steep, kHalfPi - angle, angle);
  angle = select(x < 0.0f, kPi - angle, angle);
  return reinterpret_cast<Floats>(reinterpret_cast<Masks>(angle) ^ (reinterpret_cast<Masks>(y) & signBit));
}

// The groups of four lanes of up to 64 points (one bit each in a mask, point
// k in lane k % 4 of group k / 4) that hold any of the points of a mask,
// with the bits of those points in each.
struct ActiveGroups {
  explicit ActiveGroups(uint64_t points) {
    for (; points != 0; ++count) {
      const int group = std::countr_zero(points) / kLanes;
      groups[count] = group;
      bits[count] = static_cast<int>(points >> (kLanes * group)) & 0xF;
      points &= ~(uint64_t{0xF} << (kLanes * group));
    }
  }
  int count = 0;
  int groups[64 / kLanes];
  int bits[64 / kLanes];
};

}  // namespace volcore::kernels::lanes
