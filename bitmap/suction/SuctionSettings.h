// suction's settings, read by InitAnalyseSlice.
#pragma once

#include "common/FrameSettings.h"

#include <cstdint>

namespace bitmap::suction {

struct SuctionSettings {
  FrameSettings frame;
  uint32_t miniPixelNumber = 1;  // smallest cup volume, in pixels, that is reported
  float resolutionZ = 0.2f;      // layer height
  float resolutionXY = 0.2f;     // pixel size
  float startX = 0;
  float startY = 0;
  float startZ = 0;
};

}  // namespace bitmap::suction
