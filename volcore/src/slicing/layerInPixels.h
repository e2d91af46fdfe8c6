// The plain part of `rasterizer` (the operation: slicing/RasterizerWorker.h):
// checks the numbers of a call against the layers it draws from and takes the
// polygons of its layer to pixel coordinates, ready for RasterizerManager.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "slicing/CacheSlices.h"

namespace volcore {

// The numbers of one call as JS gave them: the layer, the image size in
// pixels, the image extent (a × b) and the pixel size (c × d) in world units.
struct RasterRequest {
  double sliceIndex;
  double width;
  double height;
  float a, b, c, d;

  // width × height of a request that layerInPixels accepted.
  size_t PixelCount() const { return static_cast<size_t>(width * height); }
};

// Copies of the polygons of layer `sliceIndex`, each point taken to column
// (a/2 + x) / c and row (b/2 + y) / d, so that the image covers world X in
// [-a/2, a/2) and Y in [-b/2, b/2), rounded to the rasteriser's subpixel
// (1/256 pixel) as it rounds them itself, then rid of the points on the same
// subpixel as the point kept before them (TPolygon::RemoveClosePoints), which
// draw nothing; the layers stay unchanged.
// Throws OperationError, in this order, when the image size is not two whole
// numbers from 1 whose product is below 2^32 ("image size out of range"), the
// extent is not finite ("image extent is not a finite number"), the pixel
// size is not positive and finite ("pixel size must be a positive finite
// number") or the index is not a whole number naming a layer ("slice index
// out of range").
std::vector<std::shared_ptr<CacheSlices::Polygon>> layerInPixels(const CacheSlices::Layers& layers,
                                                                 const RasterRequest& request);

}  // namespace volcore
