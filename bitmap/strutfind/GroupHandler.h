// Places the supports of every group of one layer, one task per group on the
// process's pool of threads.
#pragma once

#include "strutfind/Layer.h"

#include <cstdint>
#include <functional>

namespace bitmap::strutfind {

// The process's thread count (parallel::threadCount()) when the addon was
// loaded: the threads every layer's analysis runs on.
extern const int32_t COUNT;

class GroupHandler {
 public:
  // `layer` takes list position layerPosition; `below` is the entry before
  // it, or null for the first layer of the list. The tasks run on the
  // process's pool for `threads` above 1, else one by one on the caller.
  GroupHandler(Layer& layer, const Layer* below, uint32_t layerPosition, uint32_t threads);

  // Returns the number of supports placed on the layer. A failing group
  // task fails the whole layer: the first failure, in group order, is
  // rethrown once every task has finished.
  uint32_t supportLayer();

  // Runs task(group number) for every group of the layer and
  // returns the sum of the results; failures as for supportLayer.
  uint32_t forEachGroup(const std::function<uint32_t(uint32_t)>& task);

 private:
  uint32_t supportGroup(uint32_t groupNumber);

  Layer& layer_;
  const Layer* below_;
  uint32_t layerPosition_;
  uint32_t threads_;
};

}  // namespace bitmap::strutfind
