// Scanline flood fill over 4-neighbours by vertical runs: from a seed, walks
// up its column to the top of the fillable run, then down the run taking each
// pixel, and seeds the columns left and right once per stretch of fillable
// neighbours. Each pixel is taken once: a seed taken by an earlier run is
// skipped. The order in which pixels are taken is part of suction's result
// (it decides the order of cup merges); rowScanFill is the faster choice
// wherever the order does not matter.
//
// Region provides bool fillable(size_t index) const (fillable pixels are the
// ones not yet taken) and void take(size_t index, uint16_t x, uint16_t y),
// which must make the pixel non-fillable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bitmap {

template <class Region>
void columnScanFill(size_t seed, uint16_t width, uint16_t height, std::vector<uint32_t>& stack, Region& region) {
  stack.push_back(static_cast<uint32_t>(seed));
  while (!stack.empty()) {
    size_t index = stack.back();
    stack.pop_back();
    if (!region.fillable(index)) continue;
    const auto x = static_cast<uint16_t>(index % width);
    auto y = static_cast<uint16_t>(index / width);
    while (y > 0 && region.fillable(index - width)) {
      index -= width;
      --y;
    }
    bool seededLeft = false;
    bool seededRight = false;
    for (;;) {
      region.take(index, x, y);
      if (x > 0) {
        if (!region.fillable(index - 1)) {
          seededLeft = false;
        } else if (!seededLeft) {
          stack.push_back(static_cast<uint32_t>(index - 1));
          seededLeft = true;
        }
      }
      if (x + 1 < width) {
        if (!region.fillable(index + 1)) {
          seededRight = false;
        } else if (!seededRight) {
          stack.push_back(static_cast<uint32_t>(index + 1));
          seededRight = true;
        }
      }
      if (y + 1 >= height || !region.fillable(index + width)) break;
      index += width;
      ++y;
    }
  }
}

}  // namespace bitmap
