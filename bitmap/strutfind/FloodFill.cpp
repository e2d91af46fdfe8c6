#include "strutfind/FloodFill.h"

#include "strutfind/PixelWord.h"
#include "strutfind/StrutfindSettings.h"
#include "strutfind/forEachRowBand.h"

#include <algorithm>
#include <stdexcept>

namespace bitmap::strutfind {

using namespace PixelWord;

FloodFill::FloodFill(Layer& layer, const Layer* below, uint32_t layerPosition, std::vector<uint32_t>& topPixelBuffer,
                     uint32_t threads)
    : layer_(layer),
      below_(below),
      width_(layer.width),
      height_(layer.height),
      belowGroupCount_(below ? static_cast<uint32_t>(below->groups.size()) : 0),
      topWord_(0xFE000000u | pixel::label(layerPosition)),
      topPixelBuffer_(topPixelBuffer),
      threads_(threads),
      pixels_(layer.hasBuffers() ? layer.pixels->data() : nullptr) {
  if (!layer.hasBuffers()) throw std::runtime_error("the layer has no image to analyse");
  if (below && !below->hasBuffers()) throw std::runtime_error("the image of the layer below has been released");
  if (below && (below->width != layer.width || below->height != layer.height))
    throw std::runtime_error("the layer below has another image size");
}

// Three passes: the first keeps the blue and green bytes before the labels
// overwrite them, and lists the pixels that start a row of fillable pixels;
// the fills then start from those pixels in image order, since any other
// fillable pixel lies in the region of the pixel left of it; a last pass counts
// each labelled pixel for its group and against the layer below. The first
// and the last run in bands of rows on several threads (nothing they find
// depends on the bands); the fills walk columns and touch only pixel words.
void FloodFill::labelLayer() {
  if (layer_.groups.empty()) layer_.groups.push_back(std::make_shared<Group>());
  const uint32_t bandCount = rowBandCount(threads_);
  std::vector<std::vector<uint32_t>> rowStarts(bandCount);
  forEachRowBand(threads_, height_, [this, &rowStarts](uint32_t first, uint32_t end, uint32_t band) {
    keepColours(first, end, rowStarts[band]);
  });
  for (const auto& starts : rowStarts) {
    for (const uint32_t index : starts) {
      if (isFillable(pixels_[index])) floodFill(index);
    }
  }
  rowStarts = {};
  stack_ = {};
  std::vector<BandCounts> bands(bandCount);
  forEachRowBand(threads_, height_, [this, &bands](uint32_t first, uint32_t end, uint32_t band) {
    countLabelled(first, end, bands[band]);
  });
  addUp(bands);
  if (!below_) setPlateStrength();
}

void FloodFill::keepColours(uint32_t firstRow, uint32_t endRow, std::vector<uint32_t>& rowStarts) {
  uint8_t* blues = layer_.bluePlane.get();
  uint8_t* greens = layer_.greenPlane.get();
  for (uint32_t row = firstRow; row < endRow; ++row) {
    bool leftFillable = false;
    for (uint32_t index = row * width_; index < (row + 1) * width_; ++index) {
      const uint32_t word = pixels_[index];
      const bool fillable = isFillable(word);
      const uint32_t keep = fillable ? 0xFFu : 0u;
      blues[index] = static_cast<uint8_t>(blue(word) & keep);
      greens[index] = static_cast<uint8_t>(green(word) & keep);
      if (fillable && !leftFillable) rowStarts.push_back(index);
      leftFillable = fillable;
    }
  }
}

// Only pixels labelled with a group of this layer count.
void FloodFill::countLabelled(uint32_t firstRow, uint32_t endRow, BandCounts& counts) const {
  const uint8_t* blues = layer_.bluePlane.get();
  uint32_t lastNumber = 0;
  BandCounts::Region* region = nullptr;
  uint64_t lastOverlapKey = 0;
  uint32_t* lastOverlap = nullptr;
  for (uint32_t index = firstRow * width_; index < endRow * width_; ++index) {
    const uint32_t word = pixels_[index];
    if (!isLabelled(word)) continue;
    const uint32_t number = group(word);
    if (number == 0 || number >= layer_.groups.size()) continue;
    if (!region || number != lastNumber) {
      region = &counts.regions[number];
      lastNumber = number;
    }
    topPixelBuffer_.at(index) = topWord_;
    const uint8_t blueByte = blues[index];
    if (blueByte < 255) {
      ++region->notFullBlueCount;
      if (blueByte < placementSettings.almostNotBlueCounterLimit) ++region->almostNotBlueCount;
      if (blueByte < placementSettings.islandMinBlue) ++region->islandBlueCount;
    }
    ++region->numPixel;
    ++counts.pixelCount;
    if (below_) compareWithBelow(index, number, *region, counts, lastOverlapKey, lastOverlap);
  }
}

Group& FloodFill::newGroup() {
  const uint32_t number = layer_.groupCount + 1;
  if (number >= groupLimit) throw std::length_error("the layer holds more regions than its labels can number");
  auto group = std::make_shared<Group>();
  group->id = number;
  group->overlapCount = belowGroupCount_;
  layer_.groups.push_back(group);
  layer_.groupCount = number;
  return *group;
}

// Pushes a fillable neighbour once per stretch of neighbours; an empty one
// ends the stretch.
void FloodFill::seedSide(uint32_t index, bool& span) {
  const uint32_t word = pixels_[index];
  if (isEmpty(word)) {
    span = false;
  } else if (isFillable(word) && !span) {
    stack_.push_back(index);
    span = true;
  }
}

void FloodFill::floodFill(uint32_t index) {
  Group& group = newGroup();
  uint32_t left = width_, right = 0, top = height_, bottom = 0;
  stack_.push_back(index);
  while (!stack_.empty()) {
    const uint32_t seed = stack_.back();
    stack_.pop_back();
    const uint32_t column = seed % width_;
    uint32_t row = seed / width_;
    while (row > 0 && !isEmpty(pixels_[(row - 1) * width_ + column])) --row;
    bool spanLeft = false, spanRight = false;
    for (;; ++row) {
      const uint32_t at = row * width_ + column;
      if (pixel::isUnlabelled(pixels_[at])) pixels_[at] = labelled(group.id);
      left = std::min(left, column);
      right = std::max(right, column);
      top = std::min(top, row);
      bottom = std::max(bottom, row);
      if (column == 0)
        spanLeft = false;
      else
        seedSide(at - 1, spanLeft);
      if (column == width_ - 1)
        spanRight = false;
      else
        seedSide(at + 1, spanRight);
      if (row == height_ - 1) break;
      const uint32_t under = at + width_;
      if (isEmpty(pixels_[under])) {
        if (column > 0 && isFillable(pixels_[under - 1]) && !spanLeft) stack_.push_back(under - 1);
        if (column < width_ - 1 && isFillable(pixels_[under + 1]) && !spanRight) stack_.push_back(under + 1);
        break;
      }
    }
  }
  group.xMin = static_cast<uint16_t>(left);
  group.yMin = static_cast<uint16_t>(top);
  group.xEnd = static_cast<uint16_t>(right + 1);
  group.yEnd = static_cast<uint16_t>(bottom + 1);
  group.spanX = static_cast<uint16_t>(right - left);
  group.spanY = static_cast<uint16_t>(bottom - top);
}

// Only labelled pixels below count, and only with group numbers that exist:
// an empty pixel below with colour bits, or a stray label, stands for no
// region.
void FloodFill::compareWithBelow(uint32_t index, uint32_t group, BandCounts::Region& region, BandCounts& counts,
                                 uint64_t& lastKey, uint32_t*& lastOverlap) const {
  const uint32_t belowWord = (*below_->pixels)[index];
  if (!isLabelled(belowWord)) return;
  const uint32_t belowGroup = PixelWord::group(belowWord);
  if (belowGroup == 0 || belowGroup >= belowGroupCount_) return;
  ++region.supportedPixel;
  region.stackDepth = std::max(region.stackDepth, below_->groups[belowGroup]->stackDepth + 1);
  const uint64_t key = (static_cast<uint64_t>(group) << 32) | belowGroup;
  if (!lastOverlap || key != lastKey) {
    lastOverlap = &counts.overlaps[key];
    lastKey = key;
  }
  ++*lastOverlap;
}

// Adds the bands' counts into the groups; overlaps by ascending group below.
void FloodFill::addUp(const std::vector<BandCounts>& bands) {
  std::vector<std::pair<uint64_t, uint32_t>> overlaps;
  for (const BandCounts& band : bands) {
    layer_.pixelCount += band.pixelCount;
    for (const auto& [number, counted] : band.regions) {
      Group& group = *layer_.groups[number];
      group.numPixel += counted.numPixel;
      group.notFullBlueCount += counted.notFullBlueCount;
      group.almostNotBlueCount += counted.almostNotBlueCount;
      group.islandBlueCount += counted.islandBlueCount;
      group.supportedPixel += counted.supportedPixel;
      group.stackDepth = std::max(group.stackDepth, counted.stackDepth);
    }
    overlaps.insert(overlaps.end(), band.overlaps.begin(), band.overlaps.end());
  }
  std::sort(overlaps.begin(), overlaps.end());
  for (const auto& [key, pixels] : overlaps) {
    auto& overlap = layer_.groups[key >> 32]->overlap;
    const auto belowGroup = static_cast<uint32_t>(key);
    if (!overlap.empty() && overlap.back().belowGroup == belowGroup)
      overlap.back().pixels += pixels;
    else
      overlap.push_back({belowGroup, pixels});
  }
}

void FloodFill::setPlateStrength() {
  for (size_t number = 1; number < layer_.groups.size(); ++number) {
    Group& region = *layer_.groups[number];
    region.plateStrength = static_cast<float>(region.numPixel);
    region.strengthPerPixel = 1.0f;
  }
}

}  // namespace bitmap::strutfind
