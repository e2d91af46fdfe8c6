/*
 * Renders a group's sampling data into eight RGBA buffers the size of its box. The constructor
 * zeroes every buffer, then paints usable pixels in two passes: first each one as a bare off-grid
 * voxel built from its box position, then each sample voxel on top, so samples replace what the
 * first pass wrote. renderPixel works out the four term bytes and the support flag once per pixel,
 * and put writes them into each buffer.
 */
#include "strutfind/GroupImages.h"

#include "strutfind/truncateSaturated.h"

#include <unordered_set>

namespace bitmap::strutfind {

namespace {

// Packs y above x, so each pair of 16-bit coordinates gets its own key; (3, 2) gives 0x00020003.
uint32_t positionKey(uint16_t x, uint16_t y) { return (static_cast<uint32_t>(y) << 16) | x; }

// A term scaled to 0..255 by its normaliser, truncated, low 8 bits kept.
uint8_t scaledByte(float value, float norm) {
  return static_cast<uint8_t>(truncateSaturated<int32_t>(value / norm * 255));
}

}  // namespace

GroupImages::GroupImages(const Group& group)
    : width_(static_cast<uint16_t>(group.xEnd - group.xMin)), height_(static_cast<uint16_t>(group.yEnd - group.yMin)) {
  const size_t pixels = static_cast<size_t>(width_) * height_;
  for (auto& image : images_) image.assign(pixels * 4, 0);
  // Guards the indexing below: unless usable holds exactly one flag per box pixel, the buffers
  // stay zeroed.
  if (group.usable.size() != pixels) return;
  // The whole box is opaque black in the composite. Usable pixels off the
  // sample grid show no terms; the samples show theirs.
  for (size_t pixel = 0; pixel < pixels; ++pixel) images_[composite][pixel * 4 + 3] = 255;
  std::unordered_set<uint32_t> supportAt;
  for (const auto& support : group.supports) supportAt.insert(positionKey(support->x, support->y));
  // A voxel counts as a support either by its own flag or when some entry of group.supports shares
  // its position.
  auto isSupport = [&](const Voxel& voxel) {
    return voxel.isSupport || supportAt.count(positionKey(voxel.x, voxel.y)) != 0;
  };
  Voxel offGrid;
  offGrid.inGroup = true;
  for (size_t pixel = 0; pixel < pixels; ++pixel) {
    if (!group.usable[pixel]) continue;
    offGrid.x = static_cast<uint16_t>(group.xMin + pixel % width_);
    offGrid.y = static_cast<uint16_t>(group.yMin + pixel / width_);
    renderPixel(pixel, offGrid, isSupport(offGrid), group);
  }
  for (const Voxel& voxel : group.voxels) {
    // Unsigned subtraction makes a voxel left of or above the box wrap to a large value, so this
    // check drops it along with those past the far edges.
    const uint32_t column = voxel.x - group.xMin, row = voxel.y - group.yMin;
    if (column < width_ && row < height_)
      renderPixel(static_cast<size_t>(row) * width_ + column, voxel, isSupport(voxel), group);
  }
}

void GroupImages::renderPixel(size_t pixel, const Voxel& voxel, bool isSupport, const Group& group) {
  const uint8_t g = scaledByte(voxel.ghost, group.ghostNorm);
  const uint8_t a = scaledByte(voxel.angle, group.angleNorm);
  const uint8_t s = scaledByte(voxel.stroke, group.strokeNorm);
  const uint8_t c = scaledByte(voxel.score, group.scoreNorm);
  const uint8_t sampleGrey = voxel.isSample ? 255 : 100;
  const uint8_t supportGrey = isSupport ? 255 : 100;
  put(sample, pixel, sampleGrey, sampleGrey, sampleGrey);
  put(ghost, pixel, g, 0, 0);
  put(angle, pixel, 0, 0, a);
  put(score, pixel, c, 0, 0);
  put(scoreSupport, pixel, c, isSupport ? 255 : 0, isSupport ? 255 : 0);
  put(support, pixel, supportGrey, supportGrey, supportGrey);
  put(stroke, pixel, 0, s, 0);
  // The composite shows ghost as red, stroke as green and angle as blue.
  put(composite, pixel, g, s, a);
}

// Alpha is always 255, so only pixels that are never written stay transparent.
void GroupImages::put(Image which, size_t pixel, uint8_t red, uint8_t green, uint8_t blue) {
  uint8_t* at = &images_[which][pixel * 4];
  at[0] = red;
  at[1] = green;
  at[2] = blue;
  at[3] = 255;
}

}  // namespace bitmap::strutfind
