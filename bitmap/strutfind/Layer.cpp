#include "Layer.h"

namespace strutfind {

Layer Layer::allocate(uint16_t width, uint16_t height) {
  Layer layer;
  layer.width = width;
  layer.height = height;
  const size_t total = layer.pixelTotal();
  layer.pixels = std::make_shared_for_overwrite<uint32_t[]>(total);
  layer.bluePlane = std::make_shared<uint8_t[]>(total);
  layer.greenPlane = std::make_shared<uint8_t[]>(total);
  return layer;
}

void Layer::releaseBuffers() {
  pixels.reset();
  bluePlane.reset();
  greenPlane.reset();
}

}  // namespace strutfind
