#include "FloodFill.h"

#include "PixelWord.h"

#include <algorithm>
#include <stdexcept>

namespace strutfind {

using namespace PixelWord;

float FloodFill::almostNotBlueCounterLimit = 50;
float FloodFill::islandMinBlue = 50;

FloodFill::FloodFill(Layer& layer, const Layer* below, uint32_t layerPosition,
                     std::vector<uint32_t>& topPixelBuffer)
    : layer_(layer),
      below_(below),
      width_(layer.width),
      height_(layer.height),
      belowGroupCount_(below ? static_cast<uint32_t>(below->groups.size()) : 0),
      topWord_(0xFE000000u | bitmap::pixel::label(layerPosition)),
      topPixelBuffer_(topPixelBuffer),
      pixels_(layer.hasBuffers() ? layer.pixels->data() : nullptr) {
  if (!layer.hasBuffers()) throw std::runtime_error("the layer has no image to analyse");
  if (below && !below->hasBuffers()) throw std::runtime_error("the image of the layer below has been released");
  if (below && (below->width != layer.width || below->height != layer.height))
    throw std::runtime_error("the layer below has another image size");
}

void FloodFill::labelLayer() {
  if (layer_.groups.empty()) layer_.groups.push_back(std::make_shared<Group>());
  const uint32_t total = width_ * height_;
  for (uint32_t index = 0; index < total; ++index) {
    const uint32_t word = pixels_[index];
    if (isEmpty(word)) continue;  // its plane bytes are already 0
    if (isFillable(word)) floodFill(index);
    if (below_) compareWithBelow(index);
  }
  storeOverlaps();
  if (!below_) setPlateStrength();
  stack_ = {};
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

void FloodFill::label(uint32_t index, Group& group) {
  const uint32_t word = pixels_[index];
  const uint8_t blueByte = blue(word);
  topPixelBuffer_.at(index) = topWord_;
  layer_.bluePlane[index] = blueByte;
  layer_.greenPlane[index] = green(word);
  pixels_[index] = labelled(group.id);
  if (blueByte < 255) {
    ++group.notFullBlueCount;
    if (blueByte < almostNotBlueCounterLimit) ++group.almostNotBlueCount;
    if (blueByte < islandMinBlue) ++group.islandBlueCount;
  }
  ++layer_.pixelCount;
  ++group.numPixel;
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
      if (bitmap::pixel::isUnlabelled(pixels_[at])) label(at, group);
      left = std::min(left, column);
      right = std::max(right, column);
      top = std::min(top, row);
      bottom = std::max(bottom, row);
      if (column == 0) spanLeft = false; else seedSide(at - 1, spanLeft);
      if (column == width_ - 1) spanRight = false; else seedSide(at + 1, spanRight);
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

// Only labelled pixels count on either layer, and only with group numbers
// that exist: an empty pixel below with colour bits set, or a stray label,
// stands for no region.
void FloodFill::compareWithBelow(uint32_t index) {
  const uint32_t belowWord = (*below_->pixels)[index];
  const uint32_t ownWord = pixels_[index];
  if (!isLabelled(belowWord) || !isLabelled(ownWord)) return;
  const uint32_t belowGroup = group(belowWord);
  const uint32_t ownGroup = group(ownWord);
  if (belowGroup == 0 || belowGroup >= belowGroupCount_) return;
  if (ownGroup == 0 || ownGroup >= layer_.groups.size()) return;
  Group& region = *layer_.groups[ownGroup];
  ++region.supportedPixel;
  countOverlap(ownGroup, belowGroup);
  region.stackDepth = std::max(region.stackDepth, below_->groups[belowGroup]->stackDepth + 1);
}

void FloodFill::countOverlap(uint32_t group, uint32_t belowGroup) {
  const uint64_t key = (static_cast<uint64_t>(group) << 32) | belowGroup;
  if (!lastOverlapCount_ || key != lastOverlapKey_) {
    lastOverlapCount_ = &overlapCounts_[key];
    lastOverlapKey_ = key;
  }
  ++*lastOverlapCount_;
}

void FloodFill::storeOverlaps() {
  for (const auto& [key, pixels] : overlapCounts_) {
    Group& region = *layer_.groups[key >> 32];
    region.overlap.push_back({static_cast<uint32_t>(key), pixels});
  }
  for (auto& region : layer_.groups) {
    std::sort(region->overlap.begin(), region->overlap.end(),
              [](const Overlap& a, const Overlap& b) { return a.belowGroup < b.belowGroup; });
  }
}

void FloodFill::setPlateStrength() {
  for (size_t number = 1; number < layer_.groups.size(); ++number) {
    Group& region = *layer_.groups[number];
    region.plateStrength = static_cast<float>(region.numPixel);
    region.strengthPerPixel = 1.0f;
  }
}

}  // namespace strutfind
