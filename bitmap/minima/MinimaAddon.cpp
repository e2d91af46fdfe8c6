#include "MinimaAddon.h"

#include "BufferCopy.h"

namespace bitmap::minima {

void MinimaAddon::readSettings(const SettingsReader& reader, LayerList<Layer>& layers) {
  settings.frame.width = reader.uint16("width");
  settings.frame.height = reader.uint16("height");
  settings.frame.sliceCount = reader.uint32("numLayer");
  settings.frame.needBuffer = reader.boolean("needBuffer");
  layers.clear();
  settings.miniPixelNumber = reader.uint32("miniPixelNumber");
}

MinimaAddon::Job MinimaAddon::makeJob(const Napi::CallbackInfo&, PixelImage image) {
  auto pixels = std::make_shared<PixelImage>(std::move(image));
  auto layer = std::make_shared<Layer>(pixels->width(), pixels->height(), pixels);
  return {std::move(layer), std::move(pixels), settings.miniPixelNumber};
}

void MinimaAddon::analyse(Job& job, LayerList<Layer>& layers) {
  const auto below = layers.last();
  FloodFill(*job.layer, below.get(), job.miniPixelNumber).run();
  layers.append(job.layer);
}

Napi::Object MinimaAddon::result(Napi::Env env, Job& job, uint16_t layerIndex,
                                 const LayerList<Layer>&) {
  const FrameSettings& frame = settings.frame;
  Napi::Object result = Napi::Object::New(env);
  result.Set("pixelBuffer", env.Null());
  result.Set("width", frame.width);
  result.Set("height", frame.height);
  result.Set("sliceCount", frame.sliceCount);
  result.Set("needBuffer", frame.needBuffer);
  result.Set("layerIndex", layerIndex);
  result.Set("layer", layerSummary(env, *job.layer));
  if (frame.needBuffer) {
    result.Set("pixelBuffer", copyToBuffer(env, job.image->data(), job.image->byteSize()));
  }
  return result;
}

Napi::Object MinimaAddon::layerSummary(Napi::Env env, const Layer& layer) {
  Napi::Object summary = Napi::Object::New(env);
  summary.Set("width", layer.width);
  summary.Set("height", layer.height);
  summary.Set("pixelCount", layer.pixelCount);
  summary.Set("groupCount", layer.groupCount);
  Napi::Array groups = Napi::Array::New(env, layer.groups.empty() ? 0 : layer.groups.size() - 1);
  for (size_t i = 1; i < layer.groups.size(); ++i) {
    const Group& group = layer.groups[i];
    Napi::Object entry = Napi::Object::New(env);
    entry.Set("numPixel", group.pixelCount);
    entry.Set("supportedPixel", group.supportedCount);
    // minima places no supports; the key keeps the group shape of the other analysers.
    entry.Set("supports", Napi::Array::New(env, 0));
    entry.Set("xMin", group.box.xMin);
    entry.Set("yMin", group.box.yMin);
    entry.Set("xMax", group.box.xEnd);
    entry.Set("yMax", group.box.yEnd);
    entry.Set("isMinima", group.isMinima);
    groups.Set(static_cast<uint32_t>(i - 1), entry);
  }
  summary.Set("groups", groups);
  return summary;
}

}  // namespace bitmap::minima
