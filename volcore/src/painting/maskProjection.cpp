/*
 * Paints vertices selected by a mask image. projectionProduct combines three matrices into one
 * clip transform. maskPixelIndex maps each vertex position to normalised device coordinates and
 * then to a pixel index, or -1 when the vertex falls outside the view. paintFromProjection checks
 * both buffers first, then paints each vertex whose pixel selects.
 */
#include "painting/maskProjection.h"

#include <algorithm>

#include "frame/except.h"

namespace volcore {

// Dividing first drops any trailing partial pixel.
bool MaskImage::HoldsImage() const { return byteLength / 4 >= static_cast<uint64_t>(width) * height; }

PaintTransform projectionProduct(const MMat4f& first, const MMat4f& second, const MMat4f& third) {
  // Multiplying in this order applies first, then second, then third.
  const MMat4f product = third * (second * first);
  return Eigen::Map<const PaintTransform>(product.m);
}

namespace {

// trunc((c + 1) · 0.5 · size) in single precision for c in (-1, 1), at most
// size - 1.
uint32_t cellOf(float c, uint32_t size) {
  const float scaled = (c + 1.0f) * 0.5f * static_cast<float>(size);
  // For size 4 and c = 1 - 2^-24, the sum c + 1 rounds to 2.0, so scaled is 4. The clamp brings
  // the result to cell 3.
  return static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(scaled), size - 1));
}

bool insideView(float c) { return c > -1.0f && c < 1.0f; }

}  // namespace

int64_t maskPixelIndex(const PaintTransform& clip, const PaintPoint& position, uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) return -1;
  const PaintPoint device = multiplyMatrix(position, clip);
  if (!insideView(device(0)) || !insideView(device(1))) return -1;
  const uint32_t column = cellOf(device(0), width);
  // This flips y so that device y near 1 lands in row 0. For example, height 4 and y = 0.9 give
  // trunc(3.8) = 3, so the row is 0.
  const uint32_t row = height - 1 - cellOf(device(1), height);
  // Taking the product in 64 bits keeps row times width from wrapping.
  return static_cast<int64_t>(row) * width + column;
}

void paintFromProjection(const TempJSMesh& view, const ColorBuffer& colors, ColorPaint paint,
                         const PaintTransform& clip, const MaskImage& mask) {
  const uint64_t vertexCount = view.VertexCount();
  colors.RequireBytesFor(vertexCount);
  // Both checks run before the loop, so a failing call paints nothing.
  if (!mask.HoldsImage()) throw OperationError("the mask holds fewer pixels than its width and height give");
  const float* positions = view.positions;
  for (uint64_t v = 0; v < vertexCount; ++v) {
    const PaintPoint position(positions[3 * v], positions[3 * v + 1], positions[3 * v + 2]);
    const int64_t pixel = maskPixelIndex(clip, position, mask.width, mask.height);
    // The index is below width × height, which HoldsImage has just bounded by the buffer.
    if (pixel >= 0 && pixelSelects(mask.pixels[pixel])) paint.Paint(colors.bytes[v]);
  }
}

}  // namespace volcore
