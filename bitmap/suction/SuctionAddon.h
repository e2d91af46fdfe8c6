// The suction addon on the bitmap frame: settings, the cup list, the analysis
// job of one layer and its result object with the cups it reports.
#pragma once

#include "ArgumentChecker.h"
#include "CupList.h"
#include "LabelledLayerAddon.h"
#include "Layer.h"
#include "LayerList.h"
#include "PixelImage.h"
#include "SettingsReader.h"
#include "SuctionSettings.h"

#include <napi.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace bitmap::suction {

struct SuctionAddon : LabelledLayerAddon<SuctionSlice, kEmptyMarker> {
  struct Job : LayerJob {
    SuctionSettings settings;
    bool reportOpenCups;
  };

  static constexpr size_t kAnalyseArgumentCount = 4;
  static constexpr std::array<const char*, 10> kSettingsKeys{
      "width",        "height",       "numLayer", "needBuffer", "miniPixelNumber",
      "resolutionZ",  "resolutionXY", "startX",   "startY",     "startZ"};

  static inline SuctionSettings settings;
  static inline CupList cups;

  static void readSettings(const SettingsReader& reader, LayerList<Layer>& layers);
  static void checkAnalyseOptions(ArgumentChecker& checker) { checker.boolean(2); }
  static Job makeJob(const Napi::CallbackInfo& info, PixelImage image);
  static void analyse(Job& job, LayerList<Layer>& layers);
  static Napi::Object result(Napi::Env env, Job& job, uint16_t layerIndex,
                             const LayerList<Layer>& layers);

 private:
  static Napi::Object cupResult(Napi::Env env, const SuctionCup& cup);
};

}  // namespace bitmap::suction
