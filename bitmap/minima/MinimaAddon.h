// The minima addon on the bitmap frame: settings, the analysis job of one
// layer and its result object.
#pragma once

#include "common/LayerList.h"
#include "common/PixelImage.h"
#include "common/js/ArgumentChecker.h"
#include "common/js/LabelledLayerAddon.h"
#include "common/js/SettingsReader.h"
#include "minima/FloodFill.h"
#include "minima/Layer.h"
#include "minima/MinimaSettings.h"

#include <napi.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace bitmap::minima {

// Every hook is static, so the type holds no state; what carries from slice to slice lives in the
// layer list passed in.
struct MinimaAddon : LabelledLayerAddon<Group, kSolidMarker> {
  using Settings = MinimaSettings;

  // The threshold is copied from the settings into the job, so analyse needs nothing else.
  struct Job : LayerJob {
    uint32_t miniPixelNumber;
  };

  static constexpr size_t kAnalyseArgumentCount = 3;
  // These are the keys the settings object may hold; readSettings reads miniPixelNumber itself and
  // the frame keys through readFrame.
  static constexpr std::array<const char*, 5> kSettingsKeys{"width", "height", "numLayer", "needBuffer",
                                                            "miniPixelNumber"};

  static MinimaSettings readSettings(const SettingsReader& reader);
  // Each print starts from an empty list, so its first layer has no layer below.
  static void startPrint(const MinimaSettings&, LayerList<Layer>& layers) noexcept { layers.clear(); }
  // minima takes no analyse options, so there is nothing to check.
  static void checkAnalyseOptions(ArgumentChecker&) {}
  static Job makeJob(const Napi::CallbackInfo& info, PixelImage image, const MinimaSettings& settings);
  static void analyse(Job& job, LayerList<Layer>& layers);
  static Napi::Object result(Napi::Env env, const Job& job, uint16_t layerIndex, const FrameSettings& frame);

 private:
  static Napi::Object groupSummary(Napi::Env env, const Group& group);
};

}  // namespace bitmap::minima
