// Layer images for the bitmap unit tests, drawn as text: '#' solid, '.' empty.
#pragma once

#include "common/LayerRecord.h"
#include "common/PixelImage.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bitmap::testing {

constexpr uint32_t kEmpty = 0xFF000000u;
constexpr uint32_t kSolid = 0xFFFFFFFFu;

inline std::shared_ptr<PixelImage> drawImage(const std::vector<std::string>& rows) {
  const auto height = static_cast<uint16_t>(rows.size());
  const auto width = static_cast<uint16_t>(rows.empty() ? 0 : rows[0].size());
  auto image = std::make_shared<PixelImage>(width, height);
  for (uint16_t y = 0; y < height; ++y) {
    for (uint16_t x = 0; x < width; ++x) (*image)[y * width + x] = rows[y][x] == '#' ? kSolid : kEmpty;
  }
  return image;
}

template <class Layer>
std::shared_ptr<Layer> drawLayer(const std::vector<std::string>& rows) {
  auto image = drawImage(rows);
  return std::make_shared<Layer>(image->width(), image->height(), image);
}

// A centred disc of radius `solid` with a centred hole of radius `hole` (none
// when negative).
template <class Layer>
std::shared_ptr<Layer> ringLayer(uint16_t size, double solid, double hole) {
  auto image = std::make_shared<PixelImage>(size, size);
  const double centre = size / 2.0;
  for (uint16_t y = 0; y < size; ++y) {
    for (uint16_t x = 0; x < size; ++x) {
      const double d2 = (x - centre) * (x - centre) + (y - centre) * (y - centre);
      const bool inHole = hole >= 0 && d2 <= hole * hole;
      (*image)[y * size + x] = d2 <= solid * solid && !inHole ? kSolid : kEmpty;
    }
  }
  return std::make_shared<Layer>(size, size, image);
}

}  // namespace bitmap::testing
