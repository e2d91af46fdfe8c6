// Places the supports of every group of one layer, one task per group on a
// thread pool that lives for the layer.
#pragma once

#include "strutfind/Layer.h"
#include "strutfind/ThreadPool.h"

#include <cstdint>
#include <functional>

namespace bitmap::strutfind {

// Hardware threads the machine reported when the addon was loaded (0 when it
// reported none): the size of every layer's thread pool.
extern const int32_t COUNT;

class GroupHandler {
 public:
  // `layer` takes list position layerPosition; `below` is the entry before
  // it, or null for the first layer of the list. The tasks run on `pool`.
  GroupHandler(Layer& layer, const Layer* below, uint32_t layerPosition, ThreadPool& pool);

  // Returns the number of supports placed on the layer. A failing group
  // task fails the whole layer: the first failure, in group order, is
  // rethrown once every task has finished.
  uint32_t supportLayer();

  // Runs task(group number) for every group of the layer on the pool and
  // returns the sum of the results; failures as for supportLayer.
  uint32_t forEachGroup(const std::function<uint32_t(uint32_t)>& task);

 private:
  uint32_t supportGroup(uint32_t groupNumber);

  Layer& layer_;
  const Layer* below_;
  uint32_t layerPosition_;
  ThreadPool& pool_;
};

}  // namespace bitmap::strutfind
