// The analysis of one layer image: labels its regions, compares them with the
// last layer of the list, hands the supports of the regions below up as ghost
// supports, places the layer's own supports when asked, and appends the layer
// to the list. A layer whose analysis fails is not appended, so the next one
// is compared with the last layer that succeeded.
#pragma once

#include "common/LayerList.h"
#include "strutfind/GroupHandler.h"
#include "strutfind/Layer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace bitmap::strutfind {

class LayerAnalysis {
 public:
  LayerAnalysis(LayerList<Layer>& layers, std::vector<uint32_t>& topPixelBuffer);

  // Returns the number of supports placed (0 without addSupport). The
  // layer's work runs on threadCount threads of the process's pool (the
  // calling thread alone for 1 or less).
  uint32_t analyse(const std::shared_ptr<Layer>& layer, bool addSupport, int32_t threadCount = COUNT);

 private:
  LayerList<Layer>& layers_;
  std::vector<uint32_t>& topPixelBuffer_;
};

}  // namespace bitmap::strutfind
