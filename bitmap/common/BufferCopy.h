// Copies native bytes, or the pixel words of an image, into a new Node Buffer
// (empty when there are none).
#pragma once

#include "PixelImage.h"

#include <napi.h>

#include <cstddef>
#include <cstdint>

namespace bitmap {

Napi::Buffer<uint8_t> copyToBuffer(Napi::Env env, const void* data, size_t byteLength);
Napi::Buffer<uint8_t> copyToBuffer(Napi::Env env, const PixelImage& image);

}  // namespace bitmap
