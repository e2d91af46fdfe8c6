#include "StrutfindAddon.h"

#include "BufferCopy.h"
#include "CheckedSettings.h"
#include "FloodFill.h"
#include "LayerAnalysis.h"
#include "Poisson.h"
#include "SupportInheritance.h"
#include "layerSummary.h"
#include "setFrameFields.h"

#include <algorithm>

namespace strutfind {

void StrutfindAddon::readSettings(const bitmap::SettingsReader& reader, bitmap::LayerList<Layer>& layers) {
  const CheckedSettings checked(reader);
  settings.frame.width = reader.uint16("width");
  settings.frame.height = reader.uint16("height");
  settings.frame.sliceCount = reader.uint32("numLayer");
  settings.supportStrength = checked.positive("supportStrength");
  settings.frame.needBuffer = reader.boolean("needBuffer");
  settings.addSupport = reader.boolean("addSupport");
  layers.clear();
  // The product of the two 16-bit sizes, taken in 32 bits.
  topPixelBuffer.assign(static_cast<uint32_t>(settings.frame.width) * settings.frame.height, 0);
  readPlacementSettings(reader);
  Poisson::createGhostSpread();
}

void StrutfindAddon::readPlacementSettings(const bitmap::SettingsReader& reader) {
  const CheckedSettings checked(reader);
  SupportInheritance::maxGhost = checked.truncatedInteger("maxGhost");
  SupportInheritance::maxZGhost = reader.real("maxZGhost");
  Poisson::strengthOfPlatePixel = reader.real("strengthOfPlatePixel");
  Poisson::supportStrength = checked.positive("supportStrength");
  Poisson::growthStrength = checked.positive("growthStrength");
  Poisson::strengthTransmited = reader.real("strengthTransmited");
  Poisson::firstSupportMinStrength = checked.positive("firstSupportMinStrength");
  Poisson::numberOfSamplePerSupport = reader.real("numberOfSamplePerSupport");
  Poisson::numberOfSamplePerVoronoi = reader.real("numberOfSamplePerVoronoi");
  Poisson::islandSupportMultiplier = checked.notNegative("islandSupportMultiplier");
  Poisson::islandStrengthSupport = reader.real("islandStrengthSupport");
  Poisson::validationDistanceFormVoronoi = reader.real("validationDistanceFormVoronoi");
  Poisson::maxVoronoiIteration = reader.real("maxVoronoiIteration");
  Poisson::ghostRadius = checked.ghostRadius("ghostRadius");
  Poisson::maxSupportRadiusInIsland = checked.positive("maxSupportRadiusInIsland");
  Poisson::distCloseToIsland = reader.real("distCloseToIsland");
  Poisson::closeToIslandStrengthTransmited = reader.real("closeToIslandStrengthTransmited");
  Poisson::anglePart = reader.real("anglePart");
  Poisson::ghostPart = reader.real("ghostPart");
  Poisson::strokePart = reader.real("strokePart");
  FloodFill::almostNotBlueCounterLimit = reader.real("almostNotBlueCounterLimit");
  FloodFill::islandMinBlue = reader.real("islandMinBlue");
  Poisson::maxGhostValueToPlaceSupport = reader.real("maxGhostValueToPlaceSupport");
}

StrutfindAddon::Job StrutfindAddon::makeJob(const Napi::CallbackInfo&, bitmap::PixelImage image) {
  auto pixels = std::make_shared<bitmap::PixelImage>(std::move(image));
  Job job;
  job.layer = std::make_shared<Layer>(pixels);
  job.image = std::move(pixels);
  return job;
}

void StrutfindAddon::analyse(Job& job, bitmap::LayerList<Layer>& layers) {
  LayerAnalysis(layers, topPixelBuffer).analyse(job.layer, settings.addSupport);
  job.bluePlane = job.layer->bluePlane;
}

Napi::Object StrutfindAddon::result(Napi::Env env, Job& job, uint16_t layerIndex, const bitmap::LayerList<Layer>&) {
  const bitmap::FrameSettings& frame = settings.frame;
  Napi::Object result = Napi::Object::New(env);
  result.Set("pixelBuffer", env.Null());
  result.Set("topPixelBuffer", env.Null());
  bitmap::setFrameFields(result, frame);
  result.Set("needBuffer", frame.needBuffer);
  result.Set("layerIndex", layerIndex);
  const auto summariseGroup = [](Napi::Env env, const std::shared_ptr<Group>& group) {
    return groupSummary(env, *group);
  };
  result.Set("layer", bitmap::layerSummary(env, *job.layer, summariseGroup));
  if (frame.needBuffer) {
    // Each copy holds what its image has, should InitAnalyseSlice have changed
    // the size since the layer was queued.
    const size_t pixels = std::min<size_t>(static_cast<uint32_t>(frame.width) * frame.height, job.image->pixelCount());
    const size_t topWords = std::min<size_t>(static_cast<uint32_t>(frame.width) * frame.height, topPixelBuffer.size());
    result.Set("pixelBuffer", bitmap::copyToBuffer(env, job.image->data(), pixels * sizeof(uint32_t)));
    result.Set("topPixelBuffer", bitmap::copyToBuffer(env, topPixelBuffer.data(), topWords * sizeof(uint32_t)));
    result.Set("supportedPixels", bitmap::copyToBuffer(env, job.bluePlane.get(), pixels));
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
