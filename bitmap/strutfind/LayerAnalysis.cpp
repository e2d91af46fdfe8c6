#include "strutfind/LayerAnalysis.h"

#include "strutfind/FloodFill.h"
#include "strutfind/SupportInheritance.h"
#include "strutfind/ThreadPool.h"

namespace bitmap::strutfind {

LayerAnalysis::LayerAnalysis(LayerList<Layer>& layers, std::vector<uint32_t>& topPixelBuffer)
    : layers_(layers), topPixelBuffer_(topPixelBuffer) {}

uint32_t LayerAnalysis::analyse(const std::shared_ptr<Layer>& layer, bool addSupport, int32_t threadCount) {
  const auto position = static_cast<uint32_t>(layers_.size());
  const std::shared_ptr<Layer> below = layers_.last();
  ThreadPool pool(threadCount);
  layer->allocatePlanes();
  FloodFill(*layer, below.get(), position, topPixelBuffer_, &pool).labelLayer();
  if (below) SupportInheritance::handUp(*layer, *below);
  const uint32_t supports = addSupport ? GroupHandler(*layer, below.get(), position, pool).supportLayer() : 0;
  layers_.append(layer);
  return supports;
}

}  // namespace bitmap::strutfind
