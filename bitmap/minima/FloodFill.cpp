/*
 * Splits the solid pixels of one minima layer into islands and decides which of them are minima.
 * run() walks the solid pixels in index order. An unlabelled pixel seeds a row-scan fill, and the
 * nested Island adapter lets the shared fill test and label pixels for one group. Each solid pixel
 * is then checked against the layer below. A last pass applies the size rule once every island's
 * counts are final.
 */
#include "minima/FloodFill.h"

#include "common/Pixel.h"
#include "common/RowScanFill.h"
#include "common/findPixel.h"

namespace bitmap::minima {

namespace {

// Only the red byte decides emptiness, the same test isSolid applies in run().
bool isEmpty(uint32_t word) { return pixel::red(word) == 0; }

}  // namespace

// The island being filled, as the scanline fill sees it: unlabelled solid
// pixels are fillable; taking them labels and counts them.
class FloodFill::Island {
 public:
  Island(FloodFill& fill, Group& group) : fill_(fill), group_(group) {}

  // A pixel already taken by this or an earlier island is never filled twice.
  bool fillable(size_t index) const {
    const uint32_t word = (*fill_.pixels_)[index];
    return !isEmpty(word) && pixel::isUnlabelled(word);
  }

  void takeSpan(size_t rowStart, size_t begin, size_t end, uint16_t y) {
    fill_.labelSpan(group_, rowStart, begin, end, y);
  }

 private:
  // Held by reference, so an Island must not outlive the fill or the group it writes into.
  FloodFill& fill_;
  Group& group_;
};

FloodFill::FloodFill(Layer& layer, const Layer* below, uint32_t miniPixelNumber)
    : LabellingFill(layer, below), miniPixelNumber_(miniPixelNumber) {}

void FloodFill::run() {
  // Entry 0 is a placeholder with no island; restOnLayerBelow looks the islands pushed after it up
  // by their label.
  layer_.groups.push_back(Group{});
  const size_t count = pixels_->pixelCount();
  // Solid: a red byte other than 0.
  constexpr PixelTest isSolid{0xFFu, 0, false};
  // A result of count or more from findPixel ends the loop; each step resumes one past the last
  // hit.
  for (size_t index = findPixel(pixels_->data(), 0, count, isSolid); index < count;
       index = findPixel(pixels_->data(), index + 1, count, isSolid)) {
    // The fill comes first, so the pixel carries its island's label before restOnLayerBelow looks
    // it up; pixels reached by an earlier fill go straight to the check.
    if (pixel::isUnlabelled((*pixels_)[index])) fillIsland(index);
    // Every solid pixel is checked, not only seeds, so supportedCount counts each pixel over a
    // marked pixel below.
    if (below_ != nullptr) restOnLayerBelow(index);
  }
  // This must run last, since it needs each island's final pixelCount and supportedCount.
  applySizeRule();
}

void FloodFill::fillIsland(size_t seed) {
  Group group = nextGroup("more islands than a pixel can number");
  Island island(*this, group);
  // Passing the member stack_ lets every island reuse one work stack.
  rowScanFill(seed, pixels_->width(), pixels_->height(), stack_, island);
  // The group is pushed only once its fill is complete.
  layer_.groups.push_back(group);
}

void FloodFill::restOnLayerBelow(size_t index) {
  const uint32_t underneath = (*belowPixels_)[index];
  // Only a pixel below marked kSolidMarker supports; anything else leaves the island untouched.
  if (pixel::alpha(underneath) != kSolidMarker) return;
  Group& group = layer_.groups.at(pixel::label((*pixels_)[index]));
  const Group& base = below_->groups.at(pixel::label(underneath));
  // This is counted before the minima test, so even support from an ignored island keeps this one
  // out of the size rule.
  ++group.supportedCount;
  // Only a base that is not ignored clears the mark, so an island over nothing but ignored islands
  // stays a minimum.
  if (group.isMinima && !base.ignored) group.isMinima = false;
}

void FloodFill::applySizeRule() {
  for (Group& group : layer_.groups) {
    // With miniPixelNumber 5, a 4-pixel island over nothing is ignored, while a 4-pixel island
    // with one pixel over the layer below keeps whatever mark restOnLayerBelow left.
    if (group.pixelCount < miniPixelNumber_ && group.supportedCount == 0) {
      group.isMinima = false;
      group.ignored = true;
    }
  }
}

}  // namespace bitmap::minima
