// The "layer" object of an AnalyseSlice result: the layer's size, its count of
// labelled pixels and its group count; given a group summary, also "groups",
// the summary of every group after the placeholder, in group-number order.
#pragma once

#include <napi.h>

#include <cstddef>
#include <cstdint>

namespace bitmap {

template <class Layer>
Napi::Object layerSummary(Napi::Env env, const Layer& layer) {
  Napi::Object summary = Napi::Object::New(env);
  summary.Set("width", layer.width);
  summary.Set("height", layer.height);
  summary.Set("pixelCount", layer.pixelCount);
  summary.Set("groupCount", layer.groupCount);
  return summary;
}

// `groupSummary(env, layer.groups[n])` builds the entry of group n.
template <class Layer, class GroupSummary>
Napi::Object layerSummary(Napi::Env env, const Layer& layer, GroupSummary groupSummary) {
  Napi::Object summary = layerSummary(env, layer);
  const size_t groupCount = layer.groups.empty() ? 0 : layer.groups.size() - 1;
  Napi::Array groups = Napi::Array::New(env, groupCount);
  for (size_t number = 1; number < layer.groups.size(); ++number) {
    groups.Set(static_cast<uint32_t>(number - 1), groupSummary(env, layer.groups[number]));
  }
  summary.Set("groups", groups);
  return summary;
}

}  // namespace bitmap
