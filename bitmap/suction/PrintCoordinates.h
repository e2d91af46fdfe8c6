// Turns pixel coordinates of one layer into print coordinates: the image is
// centred on (startX, startY), each pixel resolutionXY wide, the layer at
// height z x resolutionZ + startZ. Computed in single precision.
#pragma once

#include "suction/SuctionSettings.h"

#include <cstdint>
#include <vector>

namespace bitmap::suction {

class PrintCoordinates {
 public:
  PrintCoordinates(const SuctionSettings& settings, uint16_t imageWidth, uint16_t imageHeight, uint32_t z);

  // Appends x, y, z of the pixel point (px, py).
  void push(std::vector<float>& points, float px, float py) const;

 private:
  float halfWidth_;
  float halfHeight_;
  float resolutionXY_;
  float halfPixel_;
  float startX_;
  float startY_;
  float z_;
};

}  // namespace bitmap::suction
