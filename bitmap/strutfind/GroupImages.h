// Eight RGBA images of one group's sampling grid that show how its supports
// were chosen: the samples, the ghost, blue and green terms, the score with
// and without the supports, the supports, and the three terms together.
#pragma once

#include "strutfind/Group.h"

#include <array>
#include <cstdint>
#include <vector>

namespace bitmap::strutfind {

class GroupImages {
 public:
  enum Image { sample, ghost, angle, score, scoreSupport, support, stroke, composite, imageCount };

  // Images of the group's box, row by row, 4 bytes per pixel (red, green,
  // blue, alpha); all zero when the group has no sampling grid. Pixels of the
  // box outside the group are opaque black in the composite and transparent
  // elsewhere.
  explicit GroupImages(const Group& group);

  uint16_t width() const { return width_; }
  uint16_t height() const { return height_; }
  const std::vector<uint8_t>& image(Image which) const { return images_[which]; }

 private:
  void renderPixel(size_t pixel, const Voxel& voxel, bool isSupport, const Group& group);
  void put(Image which, size_t pixel, uint8_t red, uint8_t green, uint8_t blue);

  uint16_t width_;
  uint16_t height_;
  std::array<std::vector<uint8_t>, imageCount> images_;
};

}  // namespace bitmap::strutfind
