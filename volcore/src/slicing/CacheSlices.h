// The process-wide slice cache: for each slice height of the last slicing
// published, the top-level polygons of that layer, each with its holes as
// inner polygons. A slicing builds its layers apart and publishes them whole;
// a reader takes shared ownership of the layers it starts from, so that a
// later slicing or a clearing never frees what it reads. One mutex guards the
// hand-over of the layers, never the work on them: any number of slicings,
// rasterisers and clearings may run at once, in any Node environment of the
// process.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "math/Point2D.h"

namespace Tarvo3D::Libraries::Math {
template <class Point>
class TPolygon;
}

namespace volcore {

class CacheSlices {
 public:
  using Polygon = ::Tarvo3D::Libraries::Math::TPolygon<::Tarvo3D::Libraries::Math::Point2D>;
  using Layer = std::vector<std::shared_ptr<Polygon>>;
  using Layers = std::vector<Layer>;

  // The one instance, created empty on first use (thread-safe) and kept to
  // the end of the process.
  static CacheSlices* GetInstance();

  // The layers published last (none before the first slicing and after a
  // clearing); the pointer keeps them alive and unchanged once they have left
  // the cache.
  std::shared_ptr<const Layers> GetSlices() const;

  // Replaces the whole content with these layers.
  void Publish(Layers layers);

  // Leaves no layers; a reader still holding the former ones keeps them.
  void Clear();

 private:
  CacheSlices();
  // Swaps in new content and returns the former one, to be released by the
  // caller outside the lock.
  std::shared_ptr<const Layers> Replace(std::shared_ptr<const Layers> layers);

  mutable std::mutex mutex_;
  std::shared_ptr<const Layers> slices_;
};

}  // namespace volcore
