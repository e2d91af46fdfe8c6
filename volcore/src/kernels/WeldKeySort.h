// Sorting of the vertex keys of the weld: three coordinates as order-
// preserving unsigned codes plus the vertex number.
#pragma once

#include <cstdint>
#include <vector>

namespace volcore {

struct WeldKey {
  uint32_t code[3];
  uint32_t vertex;
};

// The unsigned code of a float whose order is the float order (-0 below +0,
// NaNs beyond the infinities): a total order, so sorting is always sound.
inline uint32_t orderedCode(uint32_t floatBits) {
  return (floatBits & 0x80000000u) ? ~floatBits : (floatBits | 0x80000000u);
}
inline uint32_t floatBitsOfCode(uint32_t code) { return (code & 0x80000000u) ? (code & 0x7FFFFFFFu) : ~code; }

// Sorts ascending by code[0], then code[1], then code[2]; stable, so equal
// keys keep their vertex order. Runs on the parallel helpers' threads.
void sortWeldKeys(std::vector<WeldKey>& keys);

}  // namespace volcore
