// What suction and minima share beyond the module: layers are LayerRecords
// whose pixels carry group labels with the addon's marker, GroupToBitmap
// renders the group mask, and releasing a layer drops its labelled image.
#pragma once

#include "GroupMaskRendering.h"
#include "LayerList.h"
#include "LayerRecord.h"

#include <napi.h>

#include <cstdint>
#include <vector>

namespace bitmap {

template <class Group, uint8_t Marker>
struct LabelledLayerAddon {
  using Layer = LayerRecord<Group>;
  using Rendering = GroupMaskRendering;

  static Rendering prepareRendering(Napi::Env env, const Layer& layer, uint32_t group) {
    if (group >= layer.groups.size()) throw Napi::Error::New(env, "Group index out of range");
    auto pixels = layer.pixels();
    if (!pixels) throw Napi::Error::New(env, "Layer pixels were released");
    return Rendering(std::move(pixels), layer.groups[group].box, group, Marker);
  }

  static void render(Rendering& rendering) { rendering.render(); }

  static std::vector<napi_value> renderingArguments(Napi::Env env, const Rendering& rendering) {
    return rendering.arguments(env);
  }

  static void release(Layer& layer) { layer.releasePixels(); }

  static void releaseAll(LayerList<Layer>& layers) {
    for (const auto& layer : layers.entries()) layer->releasePixels();
  }
};

}  // namespace bitmap
