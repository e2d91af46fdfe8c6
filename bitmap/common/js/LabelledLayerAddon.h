// What suction and minima share beyond the module: layers are LayerRecords
// whose pixels carry group labels with the addon's marker, a job analyses a
// new record over the copied image, GroupToBitmap renders the group mask, and
// releasing a layer drops its labelled image.
#pragma once

#include "common/LayerList.h"
#include "common/LayerRecord.h"
#include "common/PixelImage.h"
#include "common/js/GroupMaskRendering.h"

#include <napi.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace bitmap {

template <class Group, uint8_t Marker>
struct LabelledLayerAddon {
  using Layer = LayerRecord<Group>;
  using Rendering = GroupMaskRendering;

  // What every job holds: the new layer, and the job's own share of its
  // image for the result copy.
  struct LayerJob {
    std::shared_ptr<Layer> layer;
    std::shared_ptr<const PixelImage> image;
  };

  static LayerJob newLayerJob(PixelImage image) {
    auto pixels = std::make_shared<PixelImage>(std::move(image));
    auto layer = std::make_shared<Layer>(pixels->width(), pixels->height(), pixels);
    return {std::move(layer), std::move(pixels)};
  }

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
