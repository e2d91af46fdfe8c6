/*
 * Folds the settings and layer height into constants once, so push does only a subtraction, a
 * multiplication and additions per point.
 */
#include "suction/PrintCoordinates.h"

namespace bitmap::suction {

PrintCoordinates::PrintCoordinates(const SuctionSettings& settings, uint16_t imageWidth, uint16_t imageHeight,
                                   uint32_t z)
    : halfWidth_(static_cast<float>(imageWidth / 2)),
      halfHeight_(static_cast<float>(imageHeight / 2)),
      resolutionXY_(settings.resolutionXY),
      halfPixel_(settings.resolutionXY * 0.5f),
      startX_(settings.startX),
      startY_(settings.startY),
      z_(static_cast<float>(z) * settings.resolutionZ + settings.startZ) {}

void PrintCoordinates::push(std::vector<float>& points, float px, float py) const {
  // With width 100, resolutionXY 0.2 and startX 0, px 50 maps to (50 - 50) × 0.2 + 0.1 = 0.1.
  points.push_back((px - halfWidth_) * resolutionXY_ + halfPixel_ + startX_);
  points.push_back((py - halfHeight_) * resolutionXY_ + halfPixel_ + startY_);
  points.push_back(z_);
}

}  // namespace bitmap::suction
