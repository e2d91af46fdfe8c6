// A triangle as three vertex indices in winding order. A deleted triangle
// holds the complement (~i) of each index; its first index is then negative,
// and complementing again restores it. Corner k of triangle t is 3t + k.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace volcore {

struct MIndexedTriangle {
  int32_t v[3] = {0, 0, 0};

  int32_t& operator[](int corner) { return v[corner]; }
  const int32_t& operator[](int corner) const { return v[corner]; }

  bool IsDeleted() const { return v[0] < 0; }
  // Marks a live triangle deleted, or restores a deleted one.
  void ToggleDeleted() {
    v[0] = ~v[0];
    v[1] = ~v[1];
    v[2] = ~v[2];
  }
};

static_assert(sizeof(MIndexedTriangle) == 12, "MIndexedTriangle maps three int32 of an index buffer");

// Swaps the last two corners of each triangle: every face turns to face the
// other way (what a mirror does to the faces it maps).
inline void ReverseWinding(MIndexedTriangle* triangles, size_t count) {
  for (size_t t = 0; t < count; ++t) std::swap(triangles[t][1], triangles[t][2]);
}

}  // namespace volcore
