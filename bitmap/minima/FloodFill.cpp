#include "FloodFill.h"

#include "Pixel.h"
#include "RowScanFill.h"
#include "findPixel.h"

#include <algorithm>
#include <stdexcept>

namespace bitmap::minima {

namespace {

bool isEmpty(uint32_t word) { return pixel::red(word) == 0; }

}  // namespace

// The island being filled, as the scanline fill sees it: unlabelled solid
// pixels are fillable; taking them labels and counts them.
class FloodFill::Island {
 public:
  Island(Layer& layer, PixelImage& pixels, Group& group)
      : layer_(layer), pixels_(pixels), group_(group) {}

  bool fillable(size_t index) const {
    const uint32_t word = pixels_[index];
    return !isEmpty(word) && pixel::isUnlabelled(word);
  }

  void takeSpan(size_t rowStart, size_t begin, size_t end, uint16_t y) {
    const uint32_t label = pixel::labelled(static_cast<uint32_t>(group_.id), kSolidMarker);
    std::fill(pixels_.data() + rowStart + begin, pixels_.data() + rowStart + end, label);
    const auto count = static_cast<uint32_t>(end - begin);
    layer_.pixelCount += count;
    group_.pixelCount += count;
    group_.box.include(static_cast<uint16_t>(begin), y);
    group_.box.include(static_cast<uint16_t>(end - 1), y);
  }

 private:
  Layer& layer_;
  PixelImage& pixels_;
  Group& group_;
};

FloodFill::FloodFill(Layer& layer, const Layer* below, uint32_t miniPixelNumber)
    : layer_(layer), pixels_(layer.pixels()), below_(below), miniPixelNumber_(miniPixelNumber) {
  if (!pixels_) throw std::logic_error("the layer to analyse has no pixels");
  if (below_ == nullptr) return;
  belowPixels_ = below_->pixels();
  if (!belowPixels_) throw std::runtime_error("the pixels of the layer below were released");
  if (belowPixels_->width() != pixels_->width() || belowPixels_->height() != pixels_->height()) {
    throw std::runtime_error("the layer below has another image size");
  }
}

void FloodFill::run() {
  layer_.groups.push_back(Group{});
  const size_t count = pixels_->pixelCount();
  // Solid: a red byte other than 0.
  constexpr PixelTest isSolid{0xFFu, 0, false};
  for (size_t index = findPixel(pixels_->data(), 0, count, isSolid); index < count;
       index = findPixel(pixels_->data(), index + 1, count, isSolid)) {
    if (pixel::isUnlabelled((*pixels_)[index])) fillIsland(index);
    if (below_ != nullptr) restOnLayerBelow(index);
  }
  applySizeRule();
}

void FloodFill::fillIsland(size_t seed) {
  const uint32_t number = layer_.groupCount + 1;
  if (number > pixel::kMaxLabel) throw std::length_error("more islands than a pixel can number");
  Group group;
  group.id = static_cast<int32_t>(number);
  group.box = PixelBox::none(pixels_->width(), pixels_->height());
  layer_.groupCount = number;
  Island island(layer_, *pixels_, group);
  rowScanFill(seed, pixels_->width(), pixels_->height(), stack_, island);
  layer_.groups.push_back(group);
}

void FloodFill::restOnLayerBelow(size_t index) {
  const uint32_t underneath = (*belowPixels_)[index];
  if (pixel::alpha(underneath) != kSolidMarker) return;
  Group& group = layer_.groups.at(pixel::label((*pixels_)[index]));
  const Group& base = below_->groups.at(pixel::label(underneath));
  ++group.supportedCount;
  if (group.isMinima && !base.ignored) group.isMinima = false;
}

void FloodFill::applySizeRule() {
  for (Group& group : layer_.groups) {
    if (group.pixelCount < miniPixelNumber_ && group.supportedCount == 0) {
      group.isMinima = false;
      group.ignored = true;
    }
  }
}

}  // namespace bitmap::minima
