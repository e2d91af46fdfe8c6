// Copies native bytes into a new Node Buffer (empty when there are none).
#pragma once

#include <napi.h>

#include <cstddef>
#include <cstdint>

namespace bitmap {

Napi::Buffer<uint8_t> copyToBuffer(Napi::Env env, const void* data, size_t byteLength);

}  // namespace bitmap
