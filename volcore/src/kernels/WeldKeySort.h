// Sorting of the vertex keys of the weld: three coordinates as order-
// preserving unsigned codes plus the vertex number.
#pragma once

#include <cstdint>
#include <span>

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

// Sorts `keys`, given in ascending vertex order, ascending by code[0], then
// code[1], then code[2]; equal keys stay in vertex order. `scratch`, as long
// as `keys`, is the other buffer of the radix passes: the sorted keys end in
// whichever of the two the call returns, and the other is left holding
// nothing of use. Runs on the parallel helpers' threads.
std::span<WeldKey> sortWeldKeys(std::span<WeldKey> keys, std::span<WeldKey> scratch);

}  // namespace volcore
