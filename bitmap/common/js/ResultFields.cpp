/*
 * Builds the shared pieces of AnalyseSlice results and copies native bytes into Node Buffers.
 * Every byte copy passes through one function that handles the empty case.
 */
#include "common/js/ResultFields.h"

namespace bitmap {

Napi::Buffer<uint8_t> copyToBuffer(Napi::Env env, const void* data, size_t byteLength) {
  // A zero length makes an empty Buffer without reading `data`, which can be null for an empty
  // vector.
  if (byteLength == 0) return Napi::Buffer<uint8_t>::New(env, 0);
  return Napi::Buffer<uint8_t>::Copy(env, static_cast<const uint8_t*>(data), byteLength);
}

Napi::Buffer<uint8_t> copyToBuffer(Napi::Env env, const PixelImage& image) {
  return copyToBuffer(env, image.data(), image.byteSize());
}

Napi::Object startResult(Napi::Env env, std::initializer_list<const char*> buffers, const FrameSettings& frame) {
  Napi::Object result = Napi::Object::New(env);
  // The placeholders are set before the frame fields, so their keys come first in the object's key
  // order.
  for (const char* key : buffers) result.Set(key, env.Null());
  result.Set("width", frame.width);
  result.Set("height", frame.height);
  result.Set("sliceCount", frame.sliceCount);
  return result;
}

Napi::Object groupEntry(Napi::Env env, uint32_t pixelCount, uint32_t supportedCount, Napi::Array supports,
                        const PixelBox& box) {
  Napi::Object entry = Napi::Object::New(env);
  entry.Set("numPixel", pixelCount);
  entry.Set("supportedPixel", supportedCount);
  entry.Set("supports", supports);
  entry.Set("xMin", box.xMin);
  entry.Set("yMin", box.yMin);
  // xEnd and yEnd lie one past the box, so a box over columns 2 to 5 reports xMax 6.
  entry.Set("xMax", box.xEnd);
  entry.Set("yMax", box.yEnd);
  return entry;
}

}  // namespace bitmap
