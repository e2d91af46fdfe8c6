// The strutfind addon on the bitmap frame: its 28 settings, the analysis job
// of one layer with its result object, and the eight-image rendering of one
// group for GroupToBitmap.
#pragma once

#include "ArgumentChecker.h"
#include "GroupImages.h"
#include "Layer.h"
#include "LayerList.h"
#include "PixelImage.h"
#include "SettingsReader.h"
#include "StrutfindSettings.h"

#include <napi.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace strutfind {

struct StrutfindAddon {
  using Layer = strutfind::Layer;

  struct Job {
    std::shared_ptr<Layer> layer;
    // The job's own shares of the images its result copies.
    std::shared_ptr<const bitmap::PixelImage> image;
    std::shared_ptr<const uint8_t[]> bluePlane;
  };

  struct Rendering {
    std::shared_ptr<const Group> group;
    std::optional<GroupImages> images;
  };

  static constexpr size_t kAnalyseArgumentCount = 3;
  static constexpr std::array<const char*, 28> kSettingsKeys{
      "width",
      "height",
      "numLayer",
      "needBuffer",
      "addSupport",
      "supportStrength",
      "growthStrength",
      "strengthTransmited",
      "firstSupportMinStrength",
      "numberOfSamplePerSupport",
      "ghostPart",
      "strokePart",
      "anglePart",
      "numberOfSamplePerVoronoi",
      "maxSupportRadiusInIsland",
      "islandSupportMultiplier",
      "islandStrengthSupport",
      "strengthOfPlatePixel",
      "maxZGhost",
      "maxGhost",
      "ghostRadius",
      "maxVoronoiIteration",
      "validationDistanceFormVoronoi",
      "distCloseToIsland",
      "closeToIslandStrengthTransmited",
      "almostNotBlueCounterLimit",
      "islandMinBlue",
      "maxGhostValueToPlaceSupport"};

  static inline StrutfindSettings settings;
  // For every pixel, the highest layer since InitAnalyseSlice where it was
  // solid: 0xFE000000 plus that layer's list position, or 0.
  static inline std::vector<uint32_t> topPixelBuffer;

  static void readSettings(const bitmap::SettingsReader& reader, bitmap::LayerList<Layer>& layers);
  static void checkAnalyseOptions(bitmap::ArgumentChecker&) {}
  static Job makeJob(const Napi::CallbackInfo& info, bitmap::PixelImage image);
  static void analyse(Job& job, bitmap::LayerList<Layer>& layers);
  static Napi::Object result(Napi::Env env, Job& job, uint16_t layerIndex, const bitmap::LayerList<Layer>& layers);

  static Rendering prepareRendering(Napi::Env env, const Layer& layer, uint32_t group);
  static void render(Rendering& rendering);
  static std::vector<napi_value> renderingArguments(Napi::Env env, const Rendering& rendering);

  static void release(Layer& layer);
  static void releaseAll(bitmap::LayerList<Layer>& layers);

 private:
  static void readPlacementSettings(const bitmap::SettingsReader& reader);
  static Napi::Object groupSummary(Napi::Env env, const Group& group);
};

}  // namespace strutfind
