#include "LayerAnalysis.h"

#include "FloodFill.h"
#include "SupportInheritance.h"

namespace strutfind {

LayerAnalysis::LayerAnalysis(std::vector<Layer>& layers, std::mutex& appendMutex,
                             std::vector<uint32_t>& topPixelBuffer)
    : layers_(layers), appendMutex_(appendMutex), topPixelBuffer_(topPixelBuffer) {}

uint32_t LayerAnalysis::analyse(Layer& layer, bool addSupport, int32_t threadCount) {
  const auto position = static_cast<uint32_t>(layers_.size());
  FloodFill(layer, position > 0 ? &layers_.back() : nullptr, position, topPixelBuffer_).labelLayer();
  {
    std::lock_guard<std::mutex> lock(appendMutex_);
    layers_.push_back(layer);
  }
  if (position > 0) SupportInheritance::handUp(layer, layers_[position - 1]);
  if (!addSupport) return 0;
  return GroupHandler(layers_, layer, position, threadCount).supportLayer();
}

}  // namespace strutfind
