/*
 * Scans the group's box row by row, setting members to 255 and keeping as centre the member whose
 * squared distance to the box middle is smallest.
 */
#include "common/GroupMask.h"

#include "common/Pixel.h"

namespace bitmap {

GroupMask renderGroupMask(const PixelImage& image, const PixelBox& box, uint32_t group, uint8_t marker) {
  GroupMask result;
  result.width = box.w();
  result.height = box.h();
  result.mask.assign(static_cast<size_t>(result.width) * result.height, 0);
  // The middle is rounded down, so a box 5 wide starting at column 10 gives column 12.
  const int64_t referenceColumn = box.xMin + result.width / 2;
  const int64_t referenceRow = box.yMin + result.height / 2;
  uint16_t best = 65000;
  // k advances for skipped pixels too, keeping the mask row-aligned with the box.
  size_t k = 0;
  for (int64_t row = box.yMin; row < box.yMin + result.height; ++row) {
    for (int64_t column = box.xMin; column < box.xMin + result.width; ++column, ++k) {
      if (!image.contains(column, row)) continue;
      if (!pixel::isMemberOf(image[row * image.width() + column], group, marker)) continue;
      result.mask[k] = 255;
      const int64_t dx = referenceColumn - column;
      const int64_t dy = referenceRow - row;
      // Only the low 16 bits of the squared distance are compared.
      const auto distance = static_cast<uint16_t>(dx * dx + dy * dy);
      // On a tie, the member met first in row order stays the centre.
      if (distance < best) {
        best = distance;
        result.centreColumn = static_cast<uint16_t>(column - box.xMin);
        result.centreRow = static_cast<uint16_t>(row - box.yMin);
      }
    }
  }
  return result;
}

}  // namespace bitmap
