// The base of a fill that labels the groups of one layer in place (minima's
// islands, suction's regions): it holds the layer's image and the one of the
// layer below, checked to be there and of one size, numbers each new group,
// and labels the spans the scanline fill takes with the group's number and
// the analysis' marker, counting them in the group and the layer.
#pragma once

#include "common/LayerRecord.h"
#include "common/Pixel.h"
#include "common/PixelBox.h"
#include "common/PixelImage.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace bitmap {

template <class Group, uint8_t Marker>
class LabellingFill {
 protected:
  using Layer = LayerRecord<Group>;

  // `below` is the previous layer of the print, or null for the first one.
  // Throws when the layer has no pixels, or when the layer below has been
  // released or has another size.
  LabellingFill(Layer& layer, const Layer* below) : layer_(layer), pixels_(layer.pixels()), below_(below) {
    if (!pixels_) throw std::logic_error("the layer to analyse has no pixels");
    if (below_ == nullptr) return;
    belowPixels_ = below_->pixels();
    if (!belowPixels_) throw std::runtime_error("the pixels of the layer below were released");
    if (belowPixels_->width() != pixels_->width() || belowPixels_->height() != pixels_->height()) {
      throw std::runtime_error("the layer below has another image size");
    }
  }

  // The layer's next group, numbered and with an empty box. Throws
  // std::length_error with `tooMany` when a pixel cannot carry its number.
  Group nextGroup(const char* tooMany) {
    const uint32_t number = layer_.groupCount + 1;
    if (number > pixel::kMaxLabel) throw std::length_error(tooMany);
    Group group;
    group.id = static_cast<int32_t>(number);
    group.box = PixelBox::none(pixels_->width(), pixels_->height());
    layer_.groupCount = number;
    return group;
  }

  // Labels the pixels [begin, end) of row y, which starts at rowStart, as
  // `group`'s, and counts them in the group, its box and the layer.
  void labelSpan(Group& group, size_t rowStart, size_t begin, size_t end, uint16_t y) {
    const uint32_t label = pixel::labelled(static_cast<uint32_t>(group.id), Marker);
    std::fill(pixels_->data() + rowStart + begin, pixels_->data() + rowStart + end, label);
    const auto count = static_cast<uint32_t>(end - begin);
    layer_.pixelCount += count;
    group.pixelCount += count;
    group.box.include(static_cast<uint16_t>(begin), y);
    group.box.include(static_cast<uint16_t>(end - 1), y);
  }

  Layer& layer_;
  std::shared_ptr<PixelImage> pixels_;
  const Layer* below_;
  std::shared_ptr<const PixelImage> belowPixels_;
  std::vector<uint32_t> stack_;  // the scanline fill's work stack, kept between groups
};

}  // namespace bitmap
