#include "FloodFill.h"

#include "ContourTracer.h"
#include "Pixel.h"
#include "PrintCoordinates.h"
#include "ScanlineFill.h"

#include <stdexcept>

namespace bitmap::suction {

namespace {

// Empty and not yet labelled.
bool isFillable(uint32_t word) { return pixel::red(word) == 0 && pixel::isUnlabelled(word); }

}  // namespace

// The region being filled, as the scanline fill sees it: taking a pixel
// labels it, compares it with the layer below and counts it.
class FloodFill::Region {
 public:
  Region(FloodFill& fill, SuctionSlice& slice) : fill_(fill), slice_(slice) {}

  bool fillable(size_t index) const { return isFillable((*fill_.pixels_)[index]); }

  void take(size_t index, uint16_t x, uint16_t y) {
    (*fill_.pixels_)[index] = pixel::labelled(static_cast<uint32_t>(slice_.id), kEmptyMarker);
    if (fill_.below_ != nullptr && slice_.closed) fill_.lookBelow(slice_, index);
    ++fill_.layer_.pixelCount;
    ++slice_.pixelCount;
    slice_.box.include(x, y);
  }

 private:
  FloodFill& fill_;
  SuctionSlice& slice_;
};

FloodFill::FloodFill(Layer& layer, const Layer* below, uint32_t position, CupList& cups,
                     const SuctionSettings& settings, ContourThreads threads)
    : layer_(layer),
      pixels_(layer.pixels()),
      below_(below),
      position_(position),
      cups_(cups),
      settings_(settings),
      threads_(threads) {
  if (!pixels_) throw std::logic_error("the layer to analyse has no pixels");
  if (below_ == nullptr) return;
  belowPixels_ = below_->pixels();
  if (!belowPixels_) throw std::runtime_error("the pixels of the layer below were released");
  if (belowPixels_->width() != pixels_->width() || belowPixels_->height() != pixels_->height()) {
    throw std::runtime_error("the layer below has another image size");
  }
}

void FloodFill::run() {
  SuctionSlice placeholder;
  placeholder.closed = false;
  layer_.groups.push_back(placeholder);
  const size_t count = pixels_->pixelCount();
  for (size_t index = 0; index < count; ++index) {
    if (isFillable((*pixels_)[index])) fillRegion(index);
  }
  joinCups();
}

void FloodFill::fillRegion(size_t seed) {
  const uint32_t number = layer_.groupCount + 1;
  if (number > pixel::kMaxLabel) throw std::length_error("more regions than a pixel can number");
  SuctionSlice slice;
  slice.id = static_cast<int32_t>(number);
  slice.box = PixelBox::none(pixels_->width(), pixels_->height());
  // The first region of every layer is the space around the part.
  slice.closed = number != 1;
  layer_.groupCount = number;
  Region region(*this, slice);
  scanlineFill(seed, pixels_->width(), pixels_->height(), stack_, region);
  layer_.groups.push_back(slice);
}

void FloodFill::lookBelow(SuctionSlice& slice, size_t index) {
  const uint32_t underneath = (*belowPixels_)[index];
  if (pixel::alpha(underneath) != kEmptyMarker) return;
  const SuctionSlice& base = below_->groups.at(pixel::label(underneath));
  if (!base.closed) {
    slice.closed = false;
  } else if (slice.cupIndex == -1) {
    slice.cupIndex = cups_.surviving(base.cupIndex).index;
  } else {
    slice.cupIndex = cups_.merge(slice.cupIndex, base.cupIndex);
  }
}

void FloodFill::joinCups() {
  const ContourTracer tracer(*pixels_, threads_);
  const PrintCoordinates coordinates(settings_, pixels_->width(), pixels_->height(), position_);
  for (size_t id = 2; id < layer_.groups.size(); ++id) {
    SuctionSlice& slice = layer_.groups[id];
    if (!slice.closed) continue;
    const std::vector<float> contour = tracer.trace(slice, coordinates);
    SuctionCup& cup = slice.cupIndex == -1 ? cups_.create(position_) : cups_.surviving(slice.cupIndex);
    slice.cupIndex = cup.index;
    cup.addSuctionSlice(slice.pixelCount, contour, position_);
  }
}

}  // namespace bitmap::suction
