#include "suction/FloodFill.h"

#include "common/ColumnScanFill.h"
#include "common/Pixel.h"
#include "common/RowScanFill.h"
#include "common/findPixel.h"
#include "suction/ContourTracer.h"
#include "suction/PrintCoordinates.h"

#include <set>

namespace bitmap::suction {

namespace {

// Marks the pixels of a region while its fill is retraced.
constexpr uint8_t kRetraceMarker = 253;

// Empty and not yet labelled: red 0 and alpha 255.
constexpr PixelTest kFillable{0xFF0000FFu, 0xFF000000u, true};

bool isFillable(uint32_t word) { return kFillable(word); }

}  // namespace

// A region being filled: taking pixels labels and counts them and, when
// asked, notes the labelled regions of the layer below them.
class FloodFill::Region {
 public:
  static constexpr PixelTest kFillable = suction::kFillable;

  Region(FloodFill& fill, SuctionSlice& slice, BelowContacts* contacts)
      : fill_(fill), slice_(slice), contacts_(contacts) {}

  const uint32_t* pixels() const { return fill_.pixels_->data(); }
  bool fillable(size_t index) const { return isFillable((*fill_.pixels_)[index]); }

  void takeSpan(size_t rowStart, size_t begin, size_t end, uint16_t y) {
    fill_.labelSpan(slice_, rowStart, begin, end, y);
    if (contacts_ != nullptr) {
      const uint32_t* underneath = fill_.belowPixels_->data() + rowStart;
      for (size_t x = begin; x < end; ++x) {
        if (pixel::alpha(underneath[x]) == kEmptyMarker) contacts_->add(pixel::label(underneath[x]));
      }
    }
  }

 private:
  FloodFill& fill_;
  SuctionSlice& slice_;
  BelowContacts* contacts_;
};

// A labelled region taken again in the order of the column walk, comparing
// each pixel with the layer below.
class FloodFill::Retrace {
 public:
  Retrace(FloodFill& fill, SuctionSlice& slice)
      : fill_(fill), slice_(slice), labelled_(pixel::labelled(static_cast<uint32_t>(slice.id), kEmptyMarker)) {}

  bool fillable(size_t index) const { return (*fill_.pixels_)[index] == labelled_; }

  void take(size_t index, uint16_t, uint16_t) {
    (*fill_.pixels_)[index] = pixel::labelled(static_cast<uint32_t>(slice_.id), kRetraceMarker);
    if (slice_.closed) fill_.lookBelow(slice_, index);
  }

 private:
  FloodFill& fill_;
  SuctionSlice& slice_;
  uint32_t labelled_;
};

FloodFill::FloodFill(Layer& layer, const Layer* below, uint32_t position, CupList& cups,
                     const SuctionSettings& settings, ContourThreads threads)
    : LabellingFill(layer, below), position_(position), cups_(cups), settings_(settings), threads_(threads) {}

void FloodFill::run() {
  SuctionSlice placeholder;
  placeholder.closed = false;
  layer_.groups.push_back(placeholder);
  const size_t count = pixels_->pixelCount();
  for (size_t index = findPixel(pixels_->data(), 0, count, kFillable); index < count;
       index = findPixel(pixels_->data(), index + 1, count, kFillable)) {
    fillRegion(index);
  }
  joinCups();
}

void FloodFill::fillRegion(size_t seed) {
  SuctionSlice slice = nextGroup("more regions than a pixel can number");
  // The first region of every layer is the space around the part.
  slice.closed = slice.id != 1;
  const bool looksBelow = below_ != nullptr && slice.closed;
  BelowContacts contacts;
  Region region(*this, slice, looksBelow ? &contacts : nullptr);
  rowScanFill(seed, pixels_->width(), pixels_->height(), stack_, region);
  if (looksBelow) settleOnLayerBelow(slice, seed, contacts);
  layer_.groups.push_back(slice);
}

// Over an open region the slice is open. Over the slices of one cup it joins
// that cup whatever the order of the pixels. Over several cups the order in
// which the fill meets them decides which cups merge (merges depend on the
// volumes at the time), so the region is retraced in the order of the column
// walk.
void FloodFill::settleOnLayerBelow(SuctionSlice& slice, size_t seed, const BelowContacts& contacts) {
  bool overOpenRegion = false;
  std::set<int32_t> cups;
  for (const uint32_t label : contacts.labels()) {
    const SuctionSlice& base = below_->groups.at(label);
    if (!base.closed) {
      overOpenRegion = true;
    } else {
      cups.insert(cups_.surviving(base.cupIndex).index);
    }
  }
  if (cups.size() > 1) {
    retraceInWalkOrder(slice, seed);
    return;
  }
  slice.closed = !overOpenRegion;
  if (!cups.empty()) slice.cupIndex = *cups.begin();
}

void FloodFill::retraceInWalkOrder(SuctionSlice& slice, size_t seed) {
  Retrace retrace(*this, slice);
  columnScanFill(seed, pixels_->width(), pixels_->height(), stack_, retrace);
  const uint32_t retraced = pixel::labelled(static_cast<uint32_t>(slice.id), kRetraceMarker);
  const uint32_t labelled = pixel::labelled(static_cast<uint32_t>(slice.id), kEmptyMarker);
  const PixelBox& box = slice.box;
  for (size_t y = box.yMin; y < box.yEnd; ++y) {
    uint32_t* row = pixels_->data() + y * pixels_->width();
    for (size_t x = box.xMin; x < box.xEnd; ++x) {
      if (row[x] == retraced) row[x] = labelled;
    }
  }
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
