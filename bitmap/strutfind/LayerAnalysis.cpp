/*
 * Runs one layer through labelling, support inheritance and optional placement against the current
 * last layer, and appends it only after every step has returned.
 */
#include "strutfind/LayerAnalysis.h"

#include "strutfind/FloodFill.h"
#include "strutfind/SupportInheritance.h"

#include <algorithm>

namespace bitmap::strutfind {

LayerAnalysis::LayerAnalysis(LayerList<Layer>& layers, std::vector<uint32_t>& topPixelBuffer)
    : layers_(layers), topPixelBuffer_(topPixelBuffer) {}

uint32_t LayerAnalysis::analyse(const std::shared_ptr<Layer>& layer, bool addSupport, int32_t threadCount) {
  // The list size before appending is the new layer's position; below may be null, and then
  // inheritance is skipped.
  const auto position = static_cast<uint32_t>(layers_.size());
  const std::shared_ptr<Layer> below = layers_.last();
  // Clamps the count, so 0 or -3 becomes 1.
  const auto threads = static_cast<uint32_t>(std::max(threadCount, 1));
  layer->allocatePlanes();
  FloodFill(*layer, below.get(), position, topPixelBuffer_, threads).labelLayer();
  if (below) SupportInheritance::handUp(*layer, *below);
  const uint32_t supports = addSupport ? GroupHandler(*layer, below.get(), position, threads).supportLayer() : 0;
  layers_.append(layer);
  return supports;
}

}  // namespace bitmap::strutfind
