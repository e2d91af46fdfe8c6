/*
 * Connects the suction analysis to the labelled-layer addon frame. readSettings fills
 * SuctionSettings from the JS settings, and makeJob wraps one image with its reportOpenCups flag.
 * analyse fills the layer against the previous one, appends it and moves the cups now due from the
 * shared list into the job. result then turns the job into the JS object. The cups are copied into
 * job.report because releaseEnded and later layers go on changing the list.
 */
#include "suction/SuctionAddon.h"

#include "common/js/ResultFields.h"
#include "suction/ContourThreads.h"
#include "suction/FloodFill.h"

#include <vector>

namespace bitmap::suction {

SuctionSettings SuctionAddon::readSettings(const SettingsReader& reader) {
  SuctionSettings settings;
  settings.frame = reader.readFrame();
  settings.miniPixelNumber = reader.uint32("miniPixelNumber");
  settings.resolutionZ = reader.real("resolutionZ");
  settings.resolutionXY = reader.real("resolutionXY");
  settings.startX = reader.real("startX");
  settings.startY = reader.real("startY");
  settings.startZ = reader.real("startZ");
  return settings;
}

SuctionAddon::Job SuctionAddon::makeJob(const Napi::CallbackInfo& info, PixelImage image,
                                        const SuctionSettings& settings) {
  // Argument 2 is the boolean that checkAnalyseOptions checks; it becomes reportOpenCups, and the
  // report starts empty.
  return {newLayerJob(std::move(image)), settings, info[2].As<Napi::Boolean>().Value(), {}};
}

void SuctionAddon::analyse(Job& job, LayerList<Layer>& layers) {
  const auto below = layers.last();
  // Taken before the append, so it equals the position FloodFill gives the new layer and the layer
  // numbers stored in cups.
  const auto position = static_cast<uint32_t>(layers.size());
  FloodFill(*job.layer, below.get(), position, cups, job.settings, ContourThreads::forMachine()).run();
  layers.append(job.layer);
  // Counted after the append, so the new layer is the newest one that takeReport and releaseEnded
  // test against.
  const size_t layerCount = layers.size();
  // The copies are taken before releaseEnded runs: a cup reported now is done, and it would lose
  // its outline if it had ended below the newest layer.
  for (const SuctionCup* cup : cups.takeReport(layerCount, job.reportOpenCups, job.settings.miniPixelNumber)) {
    job.report.push_back(*cup);
  }
  cups.releaseEnded(layerCount);
}

Napi::Object SuctionAddon::result(Napi::Env env, const Job& job, uint16_t layerIndex, const FrameSettings& frame) {
  Napi::Object result = startResult(env, {"pixelBuffer"}, frame);
  setLayerFields(result, layerIndex, *job.layer);
  Napi::Array suctionCups = Napi::Array::New(env, job.report.size());
  for (uint32_t i = 0; i < job.report.size(); ++i) suctionCups.Set(i, cupResult(env, job.report[i]));
  result.Set("suctionCups", suctionCups);
  if (frame.needBuffer) {
    result.Set("needBuffer", true);
    // The image goes back to JS only when the frame settings ask for it.
    result.Set("pixelBuffer", copyToBuffer(env, *job.image));
  }
  return result;
}

Napi::Object SuctionAddon::cupResult(Napi::Env env, const SuctionCup& cup) {
  float sum[3] = {0, 0, 0};
  // Averages all vertices: i % 3 sends each float of the flat x y z list to its axis.
  for (size_t i = 0; i < cup.lines.size(); ++i) sum[i % 3] += cup.lines[i];
  const auto vertices = static_cast<float>(cup.lines.size() / 3);
  Napi::Object result = Napi::Object::New(env);
  result.Set("lines", copyToBuffer(env, cup.lines));
  result.Set("indexes", copyToBuffer(env, cup.indexes));
  result.Set("pixelVolume", cup.total);
  result.Set("centerX", sum[0] / vertices);
  result.Set("centerY", sum[1] / vertices);
  result.Set("centerZ", sum[2] / vertices);
  result.Set("zMin", cup.firstLayer);
  result.Set("zMax", cup.lastLayer);
  return result;
}

}  // namespace bitmap::suction
