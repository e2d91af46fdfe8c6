// The analysis of one layer image: labels its regions, compares them with the
// last layer of the list, appends the layer to the list, hands the supports
// of the regions below up as ghost supports and, when asked, places the
// layer's own supports.
#pragma once

#include "GroupHandler.h"
#include "Layer.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace strutfind {

class LayerAnalysis {
 public:
  // `appendMutex` guards appends to `layers`.
  LayerAnalysis(std::vector<Layer>& layers, std::mutex& appendMutex, std::vector<uint32_t>& topPixelBuffer);

  // Returns the number of supports placed (0 without addSupport).
  uint32_t analyse(Layer& layer, bool addSupport, int32_t threadCount = COUNT);

 private:
  std::vector<Layer>& layers_;
  std::mutex& appendMutex_;
  std::vector<uint32_t>& topPixelBuffer_;
};

}  // namespace strutfind
