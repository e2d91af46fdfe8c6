#include "StrutfindAddon.h"

#include "BufferCopy.h"
#include "CheckedSettings.h"
#include "FloodFill.h"
#include "LayerAnalysis.h"
#include "Poisson.h"
#include "SupportInheritance.h"
#include "layerSummary.h"
#include "setFrameFields.h"

#include <utility>

namespace strutfind {

StrutfindSettings StrutfindAddon::readSettings(const bitmap::SettingsReader& reader) {
  StrutfindSettings settings;
  settings.frame.width = reader.uint16("width");
  settings.frame.height = reader.uint16("height");
  settings.frame.sliceCount = reader.uint32("numLayer");
  const float supportStrength = CheckedSettings(reader).positive("supportStrength");
  settings.frame.needBuffer = reader.boolean("needBuffer");
  settings.addSupport = reader.boolean("addSupport");
  settings.placement = readPlacementSettings(reader);
  settings.placement.supportStrength = supportStrength;
  return settings;
}

PlacementSettings StrutfindAddon::readPlacementSettings(const bitmap::SettingsReader& reader) {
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
  placement.ghostRadius = checked.ghostRadius("ghostRadius");
  placement.maxSupportRadiusInIsland = checked.positive("maxSupportRadiusInIsland");
  placement.distCloseToIsland = reader.real("distCloseToIsland");
  placement.closeToIslandStrengthTransmited = reader.real("closeToIslandStrengthTransmited");
  placement.anglePart = reader.real("anglePart");
  placement.ghostPart = reader.real("ghostPart");
  placement.strokePart = reader.real("strokePart");
  placement.almostNotBlueCounterLimit = reader.real("almostNotBlueCounterLimit");
  placement.islandMinBlue = reader.real("islandMinBlue");
  placement.maxGhostValueToPlaceSupport = reader.real("maxGhostValueToPlaceSupport");
  placement.ghostSpread = GhostSpread::shared(placement.ghostRadius);
  return placement;
}

void StrutfindAddon::startPrint(const StrutfindSettings& settings, bitmap::LayerList<Layer>& layers) noexcept {
  layers.clear();
  // Freed now, made again for the first layer of the print.
  topPixelBuffer = std::vector<uint32_t>();
  applyPlacementSettings(settings.placement);
}

void StrutfindAddon::applyPlacementSettings(const PlacementSettings& placement) noexcept {
  SupportInheritance::maxGhost = placement.maxGhost;
  SupportInheritance::maxZGhost = placement.maxZGhost;
  Poisson::strengthOfPlatePixel = placement.strengthOfPlatePixel;
  Poisson::supportStrength = placement.supportStrength;
  Poisson::growthStrength = placement.growthStrength;
  Poisson::strengthTransmited = placement.strengthTransmited;
  Poisson::firstSupportMinStrength = placement.firstSupportMinStrength;
  Poisson::numberOfSamplePerSupport = placement.numberOfSamplePerSupport;
  Poisson::numberOfSamplePerVoronoi = placement.numberOfSamplePerVoronoi;
  Poisson::islandSupportMultiplier = placement.islandSupportMultiplier;
  Poisson::islandStrengthSupport = placement.islandStrengthSupport;
  Poisson::validationDistanceFormVoronoi = placement.validationDistanceFormVoronoi;
  Poisson::maxVoronoiIteration = placement.maxVoronoiIteration;
  Poisson::ghostRadius = placement.ghostRadius;
  Poisson::maxSupportRadiusInIsland = placement.maxSupportRadiusInIsland;
  Poisson::distCloseToIsland = placement.distCloseToIsland;
  Poisson::closeToIslandStrengthTransmited = placement.closeToIslandStrengthTransmited;
  Poisson::anglePart = placement.anglePart;
  Poisson::ghostPart = placement.ghostPart;
  Poisson::strokePart = placement.strokePart;
  FloodFill::almostNotBlueCounterLimit = placement.almostNotBlueCounterLimit;
  FloodFill::islandMinBlue = placement.islandMinBlue;
  Poisson::maxGhostValueToPlaceSupport = placement.maxGhostValueToPlaceSupport;
  Poisson::ghostSpread = placement.ghostSpread;
}

StrutfindAddon::Job StrutfindAddon::makeJob(const Napi::CallbackInfo&, bitmap::PixelImage image,
                                            const StrutfindSettings& settings) {
  auto pixels = std::make_shared<bitmap::PixelImage>(std::move(image));
  return Job{std::make_shared<Layer>(std::move(pixels)), settings.addSupport, settings.frame.needBuffer, {}, {}};
}

std::vector<uint32_t>& StrutfindAddon::topPixelsFor(const Layer& layer) {
  if (topPixelBuffer.size() != layer.pixelTotal()) topPixelBuffer.assign(layer.pixelTotal(), 0);
  return topPixelBuffer;
}

void StrutfindAddon::analyse(Job& job, bitmap::LayerList<Layer>& layers) {
  LayerAnalysis(layers, topPixelsFor(*job.layer)).analyse(job.layer, job.addSupport);
  job.analysed.emplace(*job.layer);
  if (job.needBuffer) job.topPixels = topPixelBuffer;
}

Napi::Object StrutfindAddon::result(Napi::Env env, const Job& job, uint16_t layerIndex,
                                    const bitmap::FrameSettings& frame) {
  const Layer& layer = *job.analysed;
  Napi::Object result = Napi::Object::New(env);
  result.Set("pixelBuffer", env.Null());
  result.Set("topPixelBuffer", env.Null());
  bitmap::setFrameFields(result, frame);
  result.Set("needBuffer", frame.needBuffer);
  result.Set("layerIndex", layerIndex);
  const auto summariseGroup = [](Napi::Env env, const std::shared_ptr<Group>& group) {
    return groupSummary(env, *group);
  };
  result.Set("layer", bitmap::layerSummary(env, layer, summariseGroup));
  if (frame.needBuffer) {
    const std::vector<uint32_t>& top = job.topPixels;
    result.Set("pixelBuffer", bitmap::copyToBuffer(env, *layer.pixels));
    result.Set("topPixelBuffer", bitmap::copyToBuffer(env, top.data(), top.size() * sizeof(uint32_t)));
    result.Set("supportedPixels", bitmap::copyToBuffer(env, layer.bluePlane.get(), layer.pixelTotal()));
  }
  return result;
}

Napi::Object StrutfindAddon::groupSummary(Napi::Env env, const Group& group) {
  Napi::Object entry = Napi::Object::New(env);
  entry.Set("numPixel", group.numPixel);
  entry.Set("supportedPixel", group.supportedPixel);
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
  entry.Set("supports", supports);
  entry.Set("xMin", group.xMin);
  entry.Set("yMin", group.yMin);
  entry.Set("xMax", group.xEnd);
  entry.Set("yMax", group.yEnd);
  return entry;
}

StrutfindAddon::Rendering StrutfindAddon::prepareRendering(Napi::Env env, const Layer& layer, uint32_t group) {
  if (group >= layer.groups.size()) throw Napi::Error::New(env, "Group index out of range");
  return Rendering{layer.groups[group], std::nullopt};
}

void StrutfindAddon::render(Rendering& rendering) { rendering.images.emplace(*rendering.group); }

std::vector<napi_value> StrutfindAddon::renderingArguments(Napi::Env env, const Rendering& rendering) {
  const GroupImages& images = *rendering.images;
  std::vector<napi_value> arguments;
  for (int which = 0; which < GroupImages::imageCount; ++which) {
    const auto& image = images.image(static_cast<GroupImages::Image>(which));
    arguments.push_back(bitmap::copyToBuffer(env, image.data(), image.size()));
  }
  arguments.push_back(Napi::Number::New(env, images.width()));
  arguments.push_back(Napi::Number::New(env, images.height()));
  return arguments;
}

void StrutfindAddon::release(Layer& layer) { layer.releaseBuffers(); }

void StrutfindAddon::releaseAll(bitmap::LayerList<Layer>& layers) {
  for (const auto& layer : layers.entries()) {
    layer->releaseBuffers();
    layer->groups.clear();
  }
}

}  // namespace strutfind
