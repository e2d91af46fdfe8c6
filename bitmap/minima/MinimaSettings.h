// minima's settings, read by InitAnalyseSlice.
#pragma once

#include "common/FrameSettings.h"

#include <cstdint>

namespace bitmap::minima {

struct MinimaSettings {
  FrameSettings frame;
  uint32_t miniPixelNumber = 1;  // smallest island that counts without resting on anything
};

}  // namespace bitmap::minima
