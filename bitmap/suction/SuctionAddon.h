// The suction addon on the bitmap frame: settings, the cup list, the analysis
// job of one layer and its result object with the cups it reports. The cups a
// layer reports are taken from the list by its analysis, in call order, and
// kept in the job: the list moves on with the next layer before the result is
// built.
#pragma once

#include "common/LayerList.h"
#include "common/PixelImage.h"
#include "common/js/ArgumentChecker.h"
#include "common/js/LabelledLayerAddon.h"
#include "common/js/SettingsReader.h"
#include "suction/CupList.h"
#include "suction/Layer.h"
#include "suction/SuctionSettings.h"

#include <napi.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bitmap::suction {

struct SuctionAddon : LabelledLayerAddon<SuctionSlice, kEmptyMarker> {
  using Settings = SuctionSettings;

  struct Job : LayerJob {
    SuctionSettings settings;
    bool reportOpenCups;
    std::vector<SuctionCup> report;  // copies of the cups reported after the layer
  };

  static constexpr size_t kAnalyseArgumentCount = 4;
  static constexpr std::array<const char*, 10> kSettingsKeys{
      "width",       "height",       "numLayer", "needBuffer", "miniPixelNumber",
      "resolutionZ", "resolutionXY", "startX",   "startY",     "startZ"};

  static inline CupList cups;

  static SuctionSettings readSettings(const SettingsReader& reader);
  // A new print: the cups refer to positions in the list emptied here.
  static void startPrint(const SuctionSettings&, LayerList<Layer>& layers) noexcept {
    layers.clear();
    cups.clear();
  }
  static void checkAnalyseOptions(ArgumentChecker& checker) { checker.boolean(2); }
  static Job makeJob(const Napi::CallbackInfo& info, PixelImage image, const SuctionSettings& settings);
  static void analyse(Job& job, LayerList<Layer>& layers);
  static Napi::Object result(Napi::Env env, const Job& job, uint16_t layerIndex, const FrameSettings& frame);

 private:
  static Napi::Object cupResult(Napi::Env env, const SuctionCup& cup);
};

}  // namespace bitmap::suction
