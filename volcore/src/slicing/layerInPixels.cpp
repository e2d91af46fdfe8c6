#include "slicing/layerInPixels.h"

#include <agg_basics.h>

#include <cmath>

#include "frame/except.h"
#include "math/TPolygon.h"

namespace volcore {

namespace {

using Polygon = CacheSlices::Polygon;

constexpr double kMaxPixels = 4294967296.0;  // 2^32

// The rasteriser takes coordinates in whole subpixels (1/256 pixel), rounded
// half away from zero.
constexpr float kSubpixels = agg::poly_subpixel_scale;

// v on the subpixel grid, as the rasteriser rounds it. Exact: scaling by 256
// and back loses no bit of a float.
float toSubpixel(float v) { return std::round(v * kSubpixels) / kSubpixels; }

// Whether v is a whole number in [low, high); false for NaN and infinities.
bool isWholeIn(double v, double low, double high) { return v >= low && v < high && std::floor(v) == v; }

void validate(const RasterRequest& request, size_t layerCount) {
  if (!isWholeIn(request.width, 1, kMaxPixels) || !isWholeIn(request.height, 1, kMaxPixels) ||
      request.width * request.height >= kMaxPixels)
    throw OperationError("image size out of range");
  const auto finite = [](float v) { return std::isfinite(v); };
  if (!finite(request.a) || !finite(request.b)) throw OperationError("image extent is not a finite number");
  if (!finite(request.c) || !finite(request.d) || request.c <= 0 || request.d <= 0)
    throw OperationError("pixel size must be a positive finite number");
  if (!isWholeIn(request.sliceIndex, 0, static_cast<double>(layerCount)))
    throw OperationError("slice index out of range");
}

// A copy of the whole polygon tree, so that the cache stays unchanged.
std::shared_ptr<Polygon> deepCopy(const Polygon& polygon) {
  auto copy = std::make_shared<Polygon>();
  copy->outline = polygon.outline;
  copy->inners.reserve(polygon.inners.size());
  for (const auto& inner : polygon.inners) copy->inners.push_back(deepCopy(*inner));
  return copy;
}

}  // namespace

std::vector<std::shared_ptr<Polygon>> layerInPixels(const CacheSlices::Layers& layers, const RasterRequest& request) {
  validate(request, layers.size());
  const CacheSlices::Layer& layer = layers[static_cast<size_t>(request.sliceIndex)];
  const float a = request.a, b = request.b, c = request.c, d = request.d;
  const auto toColumn = [a, c](float x) { return toSubpixel((0.5f * a + x) / c); };
  const auto toRow = [b, d](float y) { return toSubpixel((0.5f * b + y) / d); };
  std::vector<std::shared_ptr<Polygon>> polygons;
  polygons.reserve(layer.size());
  for (const auto& polygon : layer) {
    auto copy = deepCopy(*polygon);
    copy->Transform(toColumn, toRow);
    // Points now differ by whole subpixels: only those on the subpixel of the
    // point kept before them go (edges of no length), and a closing point on
    // the first one's. Thinning by more would draw thin walls, small dots and
    // corners thinner, slanted or not at all.
    copy->RemoveClosePoints(1.0 / kSubpixels);
    polygons.push_back(std::move(copy));
  }
  return polygons;
}

}  // namespace volcore
