// Painting from a mask image: every vertex is taken through a model, view and
// projection transform into normalised device coordinates and selected when
// it lands strictly inside the view on a pixel that is opaque and not black.
// There is no depth test: a hidden vertex, or one behind the eye, is selected
// like any other.
#pragma once

#include <cstdint>

#include "T3D/MMat4f.h"
#include "mesh/TempJSMesh.h"
#include "painting/ColorBuffer.h"
#include "painting/multiplyMatrix.h"

namespace volcore {

// width × height pixels of 32 bits, row by row, row 0 at the top of the view
// and column 0 at its left, in a buffer of byteLength bytes borrowed from JS.
struct MaskImage {
  const uint32_t* pixels = nullptr;
  uint64_t byteLength = 0;
  uint32_t width = 0;
  uint32_t height = 0;

  // Whether the buffer holds all width × height pixels of 4 bytes (the
  // product taken in 64 bits, so that no size wraps around).
  bool HoldsImage() const;
};

// third × (second × first), each product in single precision (MMat4f), with
// the 16 elements kept in the JS order: applying it applies `first` first.
PaintTransform projectionProduct(const MMat4f& first, const MMat4f& second, const MMat4f& third);

// The pixel (row × width + column) that `position` falls on under the clip
// transform `clip` (multiplyMatrix), or -1 when its x or y is not
// strictly between -1 and 1 (a NaN included) or the image is empty. The
// column is trunc((x + 1) · 0.5 · width) in single precision, the row
// height - 1 - trunc((y + 1) · 0.5 · height); both are clamped into the
// image, since an x or y just short of 1 may round up to the width or height.
int64_t maskPixelIndex(const PaintTransform& clip, const PaintPoint& position, uint32_t width, uint32_t height);

// A pixel read as a little-endian 32-bit integer selects when its fourth byte
// is 0xFF and any other byte is not 0: opaque and not black for RGBA bytes.
inline bool pixelSelects(uint32_t pixel) { return pixel > 0xFF000000u; }

// Paints, one vertex after another, every vertex of the view whose pixel
// selects. Throws OperationError, painting nothing, when the colour buffer
// holds fewer bytes than the view has vertices or the mask fewer pixels than
// its image.
void paintFromProjection(const TempJSMesh& view, const ColorBuffer& colors, ColorPaint paint,
                         const PaintTransform& clip, const MaskImage& mask);

}  // namespace volcore
