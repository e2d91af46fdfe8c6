// The strutfind addon on the bitmap frame: its 28 settings, the analysis job
// of one layer with its result object, and the eight-image rendering of one
// group for GroupToBitmap. The analysis keeps in the job everything its result
// reports, since the next analysis, CleanSlicePointer and CleanPointer may
// change the shared state before the result is built.
#pragma once

#include "common/LayerList.h"
#include "common/PixelImage.h"
#include "common/js/ArgumentChecker.h"
#include "common/js/SettingsReader.h"
#include "strutfind/GroupImages.h"
#include "strutfind/Layer.h"
#include "strutfind/StrutfindSettings.h"

#include <napi.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace bitmap::strutfind {

struct StrutfindAddon {
  using Layer = strutfind::Layer;
  using Settings = StrutfindSettings;

  struct Job {
    std::shared_ptr<Layer> layer;  // the list entry the analysis fills
    bool addSupport;
    bool needBuffer;
    // Set by the analysis: a copy of the entry (its counts, its groups and its
    // shares of the image and planes), and with needBuffer the top pixel
    // buffer as the layer left it.
    std::optional<Layer> analysed;
    std::vector<uint32_t> topPixels;
  };

  struct Rendering {
    std::shared_ptr<const Group> group;
    std::optional<GroupImages> images;
  };

  static constexpr size_t kAnalyseArgumentCount = 3;
  static constexpr std::array<const char*, 28> kSettingsKeys{"width",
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

  // For every pixel, the highest layer since InitAnalyseSlice where it was
  // solid: 0xFE000000 plus that layer's list position, or 0. Empty until the
  // first layer of a print.
  static inline std::vector<uint32_t> topPixelBuffer;

  static StrutfindSettings readSettings(const SettingsReader& reader);
  static void startPrint(const StrutfindSettings& settings, LayerList<Layer>& layers) noexcept;
  static void checkAnalyseOptions(ArgumentChecker&) {}
  static Job makeJob(const Napi::CallbackInfo& info, PixelImage image, const StrutfindSettings& settings);
  static void analyse(Job& job, LayerList<Layer>& layers);
  static Napi::Object result(Napi::Env env, const Job& job, uint16_t layerIndex, const FrameSettings& frame);
  // The top pixel buffer, made all zero for the first layer of a print.
  static std::vector<uint32_t>& topPixelsFor(const Layer& layer);

  static Rendering prepareRendering(Napi::Env env, const Layer& layer, uint32_t group);
  static void render(Rendering& rendering);
  static std::vector<napi_value> renderingArguments(Napi::Env env, const Rendering& rendering);

  static void release(Layer& layer);
  static void releaseAll(LayerList<Layer>& layers);

 private:
  static PlacementSettings readPlacementSettings(const SettingsReader& reader);
  static Napi::Object groupSummary(Napi::Env env, const Group& group);
};

}  // namespace bitmap::strutfind
