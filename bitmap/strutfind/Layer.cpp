/*
 * Allocates each plane as one uninitialised byte per layer pixel, which the analysis must
 * overwrite, and drops all three buffer shares.
 */
#include "strutfind/Layer.h"

namespace bitmap::strutfind {

void Layer::allocatePlanes() {
  bluePlane = std::make_shared_for_overwrite<uint8_t[]>(pixelTotal());
  greenPlane = std::make_shared_for_overwrite<uint8_t[]>(pixelTotal());
}

void Layer::releaseBuffers() {
  pixels.reset();
  bluePlane.reset();
  greenPlane.reset();
}

}  // namespace bitmap::strutfind
