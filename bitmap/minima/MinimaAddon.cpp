#include "MinimaAddon.h"

#include "BufferCopy.h"
#include "layerSummary.h"
#include "setFrameFields.h"

namespace bitmap::minima {

MinimaSettings MinimaAddon::readSettings(const SettingsReader& reader) {
  MinimaSettings settings;
  settings.frame = reader.readFrame();
  settings.miniPixelNumber = reader.uint32("miniPixelNumber");
  return settings;
}

MinimaAddon::Job MinimaAddon::makeJob(const Napi::CallbackInfo&, PixelImage image,
                                      const MinimaSettings& settings) {
  return {newLayerJob(std::move(image)), settings.miniPixelNumber};
}

void MinimaAddon::analyse(Job& job, LayerList<Layer>& layers) {
  const auto below = layers.last();
  FloodFill(*job.layer, below.get(), job.miniPixelNumber).run();
  layers.append(job.layer);
}

Napi::Object MinimaAddon::result(Napi::Env env, const Job& job, uint16_t layerIndex,
                                 const FrameSettings& frame) {
  Napi::Object result = Napi::Object::New(env);
  result.Set("pixelBuffer", env.Null());
  setFrameFields(result, frame);
  result.Set("needBuffer", frame.needBuffer);
  result.Set("layerIndex", layerIndex);
  result.Set("layer", layerSummary(env, *job.layer, groupSummary));
  if (frame.needBuffer) result.Set("pixelBuffer", copyToBuffer(env, *job.image));
  return result;
}

Napi::Object MinimaAddon::groupSummary(Napi::Env env, const Group& group) {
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
  return entry;
}

}  // namespace bitmap::minima
