// Bounding box of a group's pixels: smallest column and row, and largest
// column and row plus one.
#pragma once

#include <algorithm>
#include <cstdint>

namespace bitmap {

struct PixelBox {
  uint16_t xMin = 0;
  uint16_t yMin = 0;
  uint16_t xEnd = 0;
  uint16_t yEnd = 0;

  // The box a fill starts from: nothing included yet.
  static PixelBox none(uint16_t imageWidth, uint16_t imageHeight) { return {imageWidth, imageHeight, 0, 0}; }

  void include(uint16_t x, uint16_t y) {
    xMin = std::min(xMin, x);
    yMin = std::min(yMin, y);
    xEnd = std::max<uint16_t>(xEnd, x + 1);
    yEnd = std::max<uint16_t>(yEnd, y + 1);
  }

  bool empty() const { return xEnd <= xMin || yEnd <= yMin; }
  uint16_t w() const { return empty() ? 0 : xEnd - xMin; }
  uint16_t h() const { return empty() ? 0 : yEnd - yMin; }
};

}  // namespace bitmap
