// The fields that the AnalyseSlice results of the bitmap addons share, each
// set in the addons' key order: the result's start with its buffer
// placeholders and the frame, the "layerIndex" and "layer" summary, the entry
// of one group, and the copies of native bytes into Node Buffers.
#pragma once

#include "common/FrameSettings.h"
#include "common/PixelBox.h"
#include "common/PixelImage.h"

#include <napi.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace bitmap {

// Copies native bytes, the pixel words of an image, or the values of a
// vector, into a new Node Buffer (empty when there are none).
Napi::Buffer<uint8_t> copyToBuffer(Napi::Env env, const void* data, size_t byteLength);
Napi::Buffer<uint8_t> copyToBuffer(Napi::Env env, const PixelImage& image);
template <class Value>
Napi::Buffer<uint8_t> copyToBuffer(Napi::Env env, const std::vector<Value>& values) {
  return copyToBuffer(env, values.data(), values.size() * sizeof(Value));
}

// A new result: null for each key of `buffers` (set for real once the frame
// asks for the images), then the frame's "width", "height" and "sliceCount".
Napi::Object startResult(Napi::Env env, std::initializer_list<const char*> buffers, const FrameSettings& frame);

// One group's entry of the "groups" summary: "numPixel", "supportedPixel",
// "supports", then the box as "xMin", "yMin", "xMax" and "yMax" (the largest
// column and row plus one).
Napi::Object groupEntry(Napi::Env env, uint32_t pixelCount, uint32_t supportedCount, Napi::Array supports,
                        const PixelBox& box);

namespace detail {

// The "layer" object: the layer's size, its count of labelled pixels and its
// group count.
template <class Layer>
Napi::Object layerSummary(Napi::Env env, const Layer& layer) {
  Napi::Object summary = Napi::Object::New(env);
  summary.Set("width", layer.width);
  summary.Set("height", layer.height);
  summary.Set("pixelCount", layer.pixelCount);
  summary.Set("groupCount", layer.groupCount);
  return summary;
}

}  // namespace detail

// Sets "layerIndex" and the "layer" object.
template <class Layer>
void setLayerFields(Napi::Object result, uint16_t layerIndex, const Layer& layer) {
  result.Set("layerIndex", layerIndex);
  result.Set("layer", detail::layerSummary(result.Env(), layer));
}

// The same with "groups" in the layer object: the entry of every group after
// the placeholder, in group-number order, where `groupSummary(env,
// layer.groups[n])` builds the entry of group n.
template <class Layer, class GroupSummary>
void setLayerFields(Napi::Object result, uint16_t layerIndex, const Layer& layer, GroupSummary groupSummary) {
  const Napi::Env env = result.Env();
  Napi::Object summary = detail::layerSummary(env, layer);
  const size_t groupCount = layer.groups.empty() ? 0 : layer.groups.size() - 1;
  Napi::Array groups = Napi::Array::New(env, groupCount);
  for (size_t number = 1; number < layer.groups.size(); ++number) {
    groups.Set(static_cast<uint32_t>(number - 1), groupSummary(env, layer.groups[number]));
  }
  summary.Set("groups", groups);
  result.Set("layerIndex", layerIndex);
  result.Set("layer", summary);
}

}  // namespace bitmap
