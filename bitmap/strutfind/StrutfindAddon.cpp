/*
 * Turns the addon's settings into one record, checking some values through CheckedSettings, and
 * runs one print's layers through the analysis. startPrint clears the layer list, frees the top
 * pixel buffer and installs the placement settings that later analyses read. makeJob wraps an
 * image in a new layer entry; analyse runs LayerAnalysis on it with the shared top pixel buffer
 * and snapshots what the result needs. result builds the JavaScript object from that snapshot
 * only. The rendering path shares one group, builds its GroupImages, then hands each image over as
 * a buffer with the size.
 */
#include "strutfind/StrutfindAddon.h"

#include "common/js/ResultFields.h"
#include "strutfind/CheckedSettings.h"
#include "strutfind/LayerAnalysis.h"

#include <utility>

namespace bitmap::strutfind {

StrutfindSettings StrutfindAddon::readSettings(const SettingsReader& reader) {
  StrutfindSettings settings;
  settings.frame.width = reader.uint16("width");
  settings.frame.height = reader.uint16("height");
  settings.frame.sliceCount = reader.uint32("numLayer");
  // Read here but stored only after readPlacementSettings, because that call returns a fresh
  // record whose supportStrength is still its default of 0.
  const float supportStrength = CheckedSettings(reader).positive("supportStrength");
  settings.frame.needBuffer = reader.boolean("needBuffer");
  settings.addSupport = reader.boolean("addSupport");
  settings.placement = readPlacementSettings(reader);
  settings.placement.supportStrength = supportStrength;
  return settings;
}

PlacementSettings StrutfindAddon::readPlacementSettings(const SettingsReader& reader) {
  const CheckedSettings checked(reader);
  PlacementSettings placement;
  placement.maxGhost = checked.ghostCount("maxGhost");
  placement.maxZGhost = reader.real("maxZGhost");
  placement.strengthOfPlatePixel = reader.real("strengthOfPlatePixel");
  placement.growthStrength = checked.positive("growthStrength");
  placement.strengthTransmited = reader.real("strengthTransmited");
  placement.firstSupportMinStrength = checked.positive("firstSupportMinStrength");
  placement.numberOfSamplePerSupport = reader.real("numberOfSamplePerSupport");
  placement.numberOfSamplePerVoronoi = reader.real("numberOfSamplePerVoronoi");
  placement.islandSupportMultiplier = checked.notNegative("islandSupportMultiplier");
  placement.islandStrengthSupport = reader.real("islandStrengthSupport");
  placement.validationDistanceFormVoronoi = reader.real("validationDistanceFormVoronoi");
  placement.maxVoronoiIteration = reader.real("maxVoronoiIteration");
  // Going through setGhostRadius builds the cone table too, so ghostSpread always matches
  // ghostRadius.
  placement.setGhostRadius(checked.ghostRadius("ghostRadius"));
  placement.maxSupportRadiusInIsland = checked.positive("maxSupportRadiusInIsland");
  placement.distCloseToIsland = reader.real("distCloseToIsland");
  placement.closeToIslandStrengthTransmited = reader.real("closeToIslandStrengthTransmited");
  placement.anglePart = reader.real("anglePart");
  placement.ghostPart = reader.real("ghostPart");
  placement.strokePart = reader.real("strokePart");
  placement.almostNotBlueCounterLimit = reader.real("almostNotBlueCounterLimit");
  placement.islandMinBlue = reader.real("islandMinBlue");
  placement.maxGhostValueToPlaceSupport = reader.real("maxGhostValueToPlaceSupport");
  return placement;
}

void StrutfindAddon::startPrint(const StrutfindSettings& settings, LayerList<Layer>& layers) noexcept {
  layers.clear();
  // Freed now, made again for the first layer of the print.
  topPixelBuffer = std::vector<uint32_t>();
  // From here on every analysis of this print reads these placement values.
  placementSettings = settings.placement;
}

StrutfindAddon::Job StrutfindAddon::makeJob(const Napi::CallbackInfo&, PixelImage image,
                                            const StrutfindSettings& settings) {
  // The image moves into a shared pointer, so the layer entry holds it without a copy; analysed
  // and topPixels stay empty until analyse runs.
  auto pixels = std::make_shared<PixelImage>(std::move(image));
  return Job{std::make_shared<Layer>(std::move(pixels)), settings.addSupport, settings.frame.needBuffer, {}, {}};
}

std::vector<uint32_t>& StrutfindAddon::topPixelsFor(const Layer& layer) {
  // The buffer is zeroed only when its size differs from the layer's pixel total. After startPrint
  // it is empty, so the first layer (say 100×50, 5000 entries) gets all zeros. Later layers of the
  // same size keep what earlier layers wrote.
  if (topPixelBuffer.size() != layer.pixelTotal()) topPixelBuffer.assign(layer.pixelTotal(), 0);
  return topPixelBuffer;
}

void StrutfindAddon::analyse(Job& job, LayerList<Layer>& layers) {
  // The analysis reads and updates the top pixel buffer in place.
  LayerAnalysis(layers, topPixelsFor(*job.layer)).analyse(job.layer, job.addSupport);
  // The result is built later from this copy, not from the list entry, which later calls may
  // change.
  job.analysed.emplace(*job.layer);
  // Without needBuffer, topPixels stays empty and the result never reads it.
  if (job.needBuffer) job.topPixels = topPixelBuffer;
}

Napi::Object StrutfindAddon::result(Napi::Env env, const Job& job, uint16_t layerIndex, const FrameSettings& frame) {
  const Layer& layer = *job.analysed;
  Napi::Object result = startResult(env, {"pixelBuffer", "topPixelBuffer"}, frame);
  result.Set("needBuffer", frame.needBuffer);
  // Adapts groupSummary to the callback form setLayerFields takes for each group.
  const auto summariseGroup = [](Napi::Env env, const std::shared_ptr<Group>& group) {
    return groupSummary(env, *group);
  };
  setLayerFields(result, layerIndex, layer, summariseGroup);
  if (frame.needBuffer) {
    result.Set("pixelBuffer", copyToBuffer(env, *layer.pixels));
    result.Set("topPixelBuffer", copyToBuffer(env, job.topPixels));
    // The blue plane goes out as one buffer of pixelTotal entries.
    result.Set("supportedPixels", copyToBuffer(env, layer.bluePlane.get(), layer.pixelTotal()));
  }
  return result;
}

Napi::Object StrutfindAddon::groupSummary(Napi::Env env, const Group& group) {
  // One object per support, in the group's support order, each with x, y, z and isMinima.
  Napi::Array supports = Napi::Array::New(env, group.supports.size());
  for (size_t i = 0; i < group.supports.size(); ++i) {
    const Voxel& support = *group.supports[i];
    Napi::Object point = Napi::Object::New(env);
    point.Set("x", support.x);
    point.Set("y", support.y);
    point.Set("z", support.z);
    point.Set("isMinima", support.isMinima);
    supports.Set(static_cast<uint32_t>(i), point);
  }
  // The group's bounds travel as a box from (xMin, yMin) to (xEnd, yEnd).
  const PixelBox box{group.xMin, group.yMin, group.xEnd, group.yEnd};
  return groupEntry(env, group.numPixel, group.supportedPixel, supports, box);
}

StrutfindAddon::Rendering StrutfindAddon::prepareRendering(Napi::Env env, const Layer& layer, uint32_t group) {
  // An index at or past the group count becomes a JavaScript error instead of an out-of-range
  // read.
  if (group >= layer.groups.size()) throw Napi::Error::New(env, "Group index out of range");
  // Sharing the group pointer keeps the group alive for rendering even if the layer's groups are
  // cleared meanwhile.
  return Rendering{layer.groups[group], std::nullopt};
}

void StrutfindAddon::render(Rendering& rendering) { rendering.images.emplace(*rendering.group); }

std::vector<napi_value> StrutfindAddon::renderingArguments(Napi::Env env, const Rendering& rendering) {
  const GroupImages& images = *rendering.images;
  std::vector<napi_value> arguments;
  // Images are passed in enum order from 0 to imageCount−1, followed by width and height, so the
  // callback gets imageCount+2 arguments.
  for (int which = 0; which < GroupImages::imageCount; ++which) {
    arguments.push_back(copyToBuffer(env, images.image(static_cast<GroupImages::Image>(which))));
  }
  arguments.push_back(Napi::Number::New(env, images.width()));
  arguments.push_back(Napi::Number::New(env, images.height()));
  return arguments;
}

void StrutfindAddon::release(Layer& layer) { layer.releaseBuffers(); }

void StrutfindAddon::releaseAll(LayerList<Layer>& layers) {
  for (const auto& layer : layers.entries()) {
    layer->releaseBuffers();
    // Unlike release, this also drops every layer's groups.
    layer->groups.clear();
  }
}

}  // namespace bitmap::strutfind
