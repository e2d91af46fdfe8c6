// The settings every bitmap addon reads first: image size, layer count of the
// print (only echoed in results) and whether results carry the labelled image.
#pragma once

#include <cstdint>

namespace bitmap {

struct FrameSettings {
  uint16_t width = 0;
  uint16_t height = 0;
  uint32_t sliceCount = 0;
  bool needBuffer = false;
};

}  // namespace bitmap
