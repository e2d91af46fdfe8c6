/*
 * Supplies the minima hooks of the labelled-layer addon. It reads the size threshold, packs it
 * with the image into a job, and fills the job's layer against the last layer of the list. It then
 * builds the JS result, whose group entries add the minima flag.
 */
#include "minima/MinimaAddon.h"

#include "common/js/ResultFields.h"

namespace bitmap::minima {

MinimaSettings MinimaAddon::readSettings(const SettingsReader& reader) {
  MinimaSettings settings;
  settings.frame = reader.readFrame();
  settings.miniPixelNumber = reader.uint32("miniPixelNumber");
  return settings;
}

MinimaAddon::Job MinimaAddon::makeJob(const Napi::CallbackInfo&, PixelImage image, const MinimaSettings& settings) {
  return {newLayerJob(std::move(image)), settings.miniPixelNumber};
}

void MinimaAddon::analyse(Job& job, LayerList<Layer>& layers) {
  // The previous layer is taken before the new one is appended, so the fill compares against it
  // and not against itself.
  const auto below = layers.last();
  FloodFill(*job.layer, below.get(), job.miniPixelNumber).run();
  // The layer is appended only after run() returns, so a throwing fill leaves the list as it was.
  layers.append(job.layer);
}

Napi::Object MinimaAddon::result(Napi::Env env, const Job& job, uint16_t layerIndex, const FrameSettings& frame) {
  Napi::Object result = startResult(env, {"pixelBuffer"}, frame);
  result.Set("needBuffer", frame.needBuffer);
  setLayerFields(result, layerIndex, *job.layer, groupSummary);
  // The pixel words are copied out only when the frame asks for the buffer.
  if (frame.needBuffer) result.Set("pixelBuffer", copyToBuffer(env, *job.image));
  return result;
}

Napi::Object MinimaAddon::groupSummary(Napi::Env env, const Group& group) {
  // minima places no supports; the key keeps the group shape of strutfind's.
  Napi::Object entry = groupEntry(env, group.pixelCount, group.supportedCount, Napi::Array::New(env, 0), group.box);
  entry.Set("isMinima", group.isMinima);
  return entry;
}

}  // namespace bitmap::minima
