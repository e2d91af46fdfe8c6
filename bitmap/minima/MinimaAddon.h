// The minima addon on the bitmap frame: settings, the analysis job of one
// layer and its result object.
#pragma once

#include "ArgumentChecker.h"
#include "FloodFill.h"
#include "LabelledLayerAddon.h"
#include "Layer.h"
#include "LayerList.h"
#include "MinimaSettings.h"
#include "PixelImage.h"
#include "SettingsReader.h"

#include <napi.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace bitmap::minima {

struct MinimaAddon : LabelledLayerAddon<Group, kSolidMarker> {
  struct Job : LayerJob {
    uint32_t miniPixelNumber;
  };

  static constexpr size_t kAnalyseArgumentCount = 3;
  static constexpr std::array<const char*, 5> kSettingsKeys{
      "width", "height", "numLayer", "needBuffer", "miniPixelNumber"};

  static inline MinimaSettings settings;

  static void readSettings(const SettingsReader& reader, LayerList<Layer>& layers);
  static void checkAnalyseOptions(ArgumentChecker&) {}
  static Job makeJob(const Napi::CallbackInfo& info, PixelImage image);
  static void analyse(Job& job, LayerList<Layer>& layers);
  static Napi::Object result(Napi::Env env, Job& job, uint16_t layerIndex,
                             const LayerList<Layer>& layers);

 private:
  static Napi::Object groupSummary(Napi::Env env, const Group& group);
};

}  // namespace bitmap::minima
