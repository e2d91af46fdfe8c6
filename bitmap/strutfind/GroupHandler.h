// Places the supports of every group of one layer, one task per group on a
// thread pool that lives for the layer.
#pragma once

#include "Layer.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace strutfind {

// Hardware threads the machine reported when the addon was loaded (0 when it
// reported none): the size of every layer's thread pool.
extern const int32_t COUNT;

class GroupHandler {
 public:
  // `layer` is at list position layerPosition of `layers`; the entry before
  // it, if any, is the layer below.
  GroupHandler(const std::vector<Layer>& layers, Layer& layer, uint32_t layerPosition, int32_t threadCount = COUNT);

  // Returns the number of supports placed on the layer. A failing group
  // task fails the whole layer: the first failure, in group order, is
  // rethrown once every task has finished.
  uint32_t supportLayer();

  // Runs task(group number) for every group of the layer on the pool and
  // returns the sum of the results; failures as for supportLayer.
  uint32_t forEachGroup(const std::function<uint32_t(uint32_t)>& task);

 private:
  uint32_t supportGroup(uint32_t groupNumber);

  const std::vector<Layer>& layers_;
  Layer& layer_;
  uint32_t layerPosition_;
  int32_t threadCount_;
};

}  // namespace strutfind
