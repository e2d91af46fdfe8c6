// Renders one group of a labelled layer as a byte mask over its bounding box
// (255 for the group's pixels, 0 elsewhere) and picks its centre: the member
// pixel nearest the middle of the box.
#pragma once

#include "common/PixelBox.h"
#include "common/PixelImage.h"

#include <cstdint>
#include <vector>

namespace bitmap {

struct GroupMask {
  std::vector<uint8_t> mask;  // row by row, width bytes per row
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t centreColumn = 0;  // within the box
  uint16_t centreRow = 0;
};

// Members are pixels labelled with `marker` and the number `group`; pixels of
// the box outside the image are not members.
GroupMask renderGroupMask(const PixelImage& image, const PixelBox& box, uint32_t group, uint8_t marker);

}  // namespace bitmap
