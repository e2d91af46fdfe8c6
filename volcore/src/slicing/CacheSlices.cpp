#include "slicing/CacheSlices.h"

namespace volcore {

CacheSlices* CacheSlices::GetInstance() {
  // Lives until the process ends; a function-local static is created once even
  // when several threads ask for it first.
  static CacheSlices* const instance = new CacheSlices();
  return instance;
}

CacheSlices::CacheSlices() : slices_(std::make_shared<const Layers>()) {}

std::shared_ptr<const CacheSlices::Layers> CacheSlices::GetSlices() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return slices_;
}

void CacheSlices::Publish(Layers layers) { Replace(std::make_shared<const Layers>(std::move(layers))); }

void CacheSlices::Clear() { Replace(std::make_shared<const Layers>()); }

std::shared_ptr<const CacheSlices::Layers> CacheSlices::Replace(std::shared_ptr<const Layers> layers) {
  std::lock_guard<std::mutex> lock(mutex_);
  slices_.swap(layers);
  return layers;
}

}  // namespace volcore
