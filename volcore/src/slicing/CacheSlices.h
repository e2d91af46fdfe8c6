// The process-wide slice cache: for each slice height of the last slicing,
// the top-level polygons of that layer, each with its holes as inner polygons.
// Slicing fills it, the rasteriser reads it, cleanCacheSlices empties it; the
// JS side never runs two of these at once, so the layers carry no lock.
#pragma once

#include <memory>
#include <vector>

#include "Point2D.h"

namespace Tarvo3D::Libraries::Math {
template <class Point>
class TPolygon;
}

class CacheSlices {
 public:
  using Polygon = Tarvo3D::Libraries::Math::TPolygon<Tarvo3D::Libraries::Math::Point2D>;
  using Layer = std::vector<std::shared_ptr<Polygon>>;

  // The one instance, created empty on first use (thread-safe).
  static CacheSlices* GetInstance();

  // The layers themselves, for reading and writing in place.
  std::vector<Layer>& GetSlices() { return slices_; }

  // Releases every polygon and leaves no layers.
  void Clear();

 private:
  CacheSlices() = default;
  std::vector<Layer> slices_;
};
