// Builds layer images for the tests: pixel words from a picture drawn with
// characters, or from a predicate over the pixel position.
#pragma once

#include "strutfind/Layer.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bitmap::strutfind::test {

constexpr uint32_t emptyWord = 0xFF000000u;

// A solid pixel: red 255 with the given blue and green bytes, opaque.
constexpr uint32_t solidWord(uint8_t blue = 128, uint8_t green = 0) {
  return 0xFF0000FFu | (static_cast<uint32_t>(blue) << 16) | (static_cast<uint32_t>(green) << 8);
}

// A layer, with its planes, whose pixel (x, y) holds word(x, y).
inline Layer layerFrom(uint16_t width, uint16_t height, const std::function<uint32_t(uint32_t, uint32_t)>& word) {
  Layer layer(std::make_shared<bitmap::PixelImage>(width, height));
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) (*layer.pixels)[y * width + x] = word(x, y);
  layer.allocatePlanes();
  return layer;
}

// A layer whose image is given row by row: '#' solid, anything else empty.
inline Layer layerFromRows(const std::vector<std::string>& rows, uint8_t blue = 128) {
  const auto height = static_cast<uint16_t>(rows.size());
  const auto width = static_cast<uint16_t>(rows.empty() ? 0 : rows[0].size());
  return layerFrom(width, height,
                   [&](uint32_t x, uint32_t y) { return rows[y][x] == '#' ? solidWord(blue) : emptyWord; });
}

inline uint32_t& word(Layer& layer, size_t index) { return (*layer.pixels)[index]; }
inline uint32_t word(const Layer& layer, size_t index) { return (*layer.pixels)[index]; }

// A layer solid where inside(x, y) holds.
inline Layer layerWhere(uint16_t width, uint16_t height, const std::function<bool(uint32_t, uint32_t)>& inside,
                        uint8_t blue = 128) {
  return layerFrom(width, height, [&](uint32_t x, uint32_t y) { return inside(x, y) ? solidWord(blue) : emptyWord; });
}

}  // namespace bitmap::strutfind::test
