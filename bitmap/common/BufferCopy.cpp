/*
 * Builds Node Buffers holding their own copy of native bytes, as the callback results of a
 * rendering.
 */
#include "BufferCopy.h"

namespace bitmap {

Napi::Buffer<uint8_t> copyToBuffer(Napi::Env env, const void* data, size_t byteLength) {
  // A zero length yields an empty Buffer without reading data, which may then be null.
  if (byteLength == 0) return Napi::Buffer<uint8_t>::New(env, 0);
  return Napi::Buffer<uint8_t>::Copy(env, static_cast<const uint8_t*>(data), byteLength);
}

Napi::Buffer<uint8_t> copyToBuffer(Napi::Env env, const PixelImage& image) {
  return copyToBuffer(env, image.data(), image.byteSize());
}

}  // namespace bitmap
