// The module of a bitmap addon: the five JS functions AnalyseSlice,
// InitAnalyseSlice, GroupToBitmap, CleanPointer and CleanSlicePointer over the
// addon's layer list, with the shared argument checks. All five return
// undefined; results reach JS through callbacks.
//
// An addon plugs in as a class `Addon` with:
//   using Layer;       the list entry (held as std::shared_ptr<Layer>)
//   using Job;         the state of one AnalyseSlice call
//   using Rendering;   the state of one GroupToBitmap call
//   static inline Settings settings;     with a FrameSettings member `frame`
//   static constexpr size_t kAnalyseArgumentCount;
//   static constexpr std::array<const char*, N> kSettingsKeys;   in check order
//   static void readSettings(const SettingsReader&, LayerList<Layer>&);
//       reads the keys in read order into `settings` and empties the list
//       (and whatever else a print resets) at the addon's point of that order
//   static void checkAnalyseOptions(ArgumentChecker&);
//       the arguments between the layer index and the callback
//   static Job makeJob(const Napi::CallbackInfo&, PixelImage image);
//   static void analyse(Job&, LayerList<Layer>&);           pool thread
//       labels the job's layer against the list's last entry and appends it
//   static Napi::Object result(Napi::Env, Job&, uint16_t layerIndex,
//                              const LayerList<Layer>&);
//   static Rendering prepareRendering(Napi::Env, const Layer&, uint32_t group);
//       JS thread: throws a JS Error when the group cannot be rendered
//   static void render(Rendering&);                         pool thread
//   static std::vector<napi_value> renderingArguments(Napi::Env, const Rendering&);
//   static void release(Layer&);                 CleanSlicePointer
//   static void releaseAll(LayerList<Layer>&);   CleanPointer
// analyse and result run under the addon's analysis mutex, and so do
// readSettings and the release functions.
#pragma once

#include "AddonState.h"
#include "ArgumentChecker.h"
#include "FrameSettings.h"
#include "GroupToBitmapWorker.h"
#include "PixelBufferPool.h"
#include "PixelImage.h"
#include "SettingsReader.h"
#include "SliceWorker.h"

#include <napi.h>

#include <cstdint>
#include <exception>
#include <mutex>

namespace bitmap {

template <class Addon>
class BitmapAddon {
 public:
  static Napi::Object Init(Napi::Env env, Napi::Object exports) {
    exports.Set("AnalyseSlice", Napi::Function::New(env, AnalyseSlice, "AnalyseSlice"));
    exports.Set("InitAnalyseSlice",
                Napi::Function::New(env, InitAnalyseSlice, "InitAnalyseSlice"));
    exports.Set("GroupToBitmap", Napi::Function::New(env, GroupToBitmap, "GroupToBitmap"));
    exports.Set("CleanPointer", Napi::Function::New(env, CleanPointer, "CleanPointer"));
    exports.Set("CleanSlicePointer",
                Napi::Function::New(env, CleanSlicePointer, "CleanSlicePointer"));
    return exports;
  }

 private:
  using State = AddonState<Addon>;
  using Layer = typename Addon::Layer;

  // InitAnalyseSlice(settings): reads the settings and starts a new print.
  static Napi::Value InitAnalyseSlice(const Napi::CallbackInfo& info) {
    ArgumentChecker(info).count(1).object(0);
    const SettingsReader reader(info[0].As<Napi::Object>());
    reader.requireKeys(Addon::kSettingsKeys);
    std::lock_guard lock(State::analysisMutex);
    Addon::readSettings(reader, State::layers);
    PixelBufferPool::clear();
    return info.Env().Undefined();
  }

  // AnalyseSlice(pixels, layerIndex, [options,] callback): copies the image at
  // once (the caller may reuse its buffer) and queues its analysis.
  static Napi::Value AnalyseSlice(const Napi::CallbackInfo& info) {
    constexpr size_t callbackPosition = Addon::kAnalyseArgumentCount - 1;
    ArgumentChecker checker(info);
    checker.count(Addon::kAnalyseArgumentCount).arrayBuffer(0).number(1);
    Addon::checkAnalyseOptions(checker);
    checker.function(callbackPosition);
    auto buffer = info[0].As<Napi::ArrayBuffer>();
    const auto layerIndex = static_cast<uint16_t>(info[1].As<Napi::Number>().Uint32Value());
    const FrameSettings& frame = Addon::settings.frame;
    PixelImage image =
        PixelImage::copyOpaque(buffer.Data(), buffer.ByteLength(), frame.width, frame.height);
    auto* worker = new SliceWorker<Addon>(info[callbackPosition].As<Napi::Function>(),
                                          layerIndex, Addon::makeJob(info, std::move(image)));
    worker->Queue();
    return info.Env().Undefined();
  }

  // GroupToBitmap(layerIndex, groupIndex, callback): queues the rendering of
  // one group of an analysed layer.
  static Napi::Value GroupToBitmap(const Napi::CallbackInfo& info) {
    ArgumentChecker checker(info);
    checker.count(3);
    const auto layerIndex = static_cast<uint16_t>(info[0].As<Napi::Number>().Uint32Value());
    const uint32_t groupIndex = info[1].As<Napi::Number>().Uint32Value();
    checker.function(2);
    const auto layer = requireLayer(info.Env(), layerIndex);
    auto* worker = new GroupToBitmapWorker<Addon>(
        info[2].As<Napi::Function>(), Addon::prepareRendering(info.Env(), *layer, groupIndex));
    worker->Queue();
    return info.Env().Undefined();
  }

  // CleanPointer(): releases the buffers of every layer; the entries stay.
  static Napi::Value CleanPointer(const Napi::CallbackInfo& info) {
    std::lock_guard lock(State::analysisMutex);
    Addon::releaseAll(State::layers);
    PixelBufferPool::clear();
    return info.Env().Undefined();
  }

  // CleanSlicePointer(layerIndex): releases the buffers of one layer.
  static Napi::Value CleanSlicePointer(const Napi::CallbackInfo& info) {
    const auto layerIndex = static_cast<uint16_t>(info[0].As<Napi::Number>().Uint32Value());
    const auto layer = requireLayer(info.Env(), layerIndex);
    std::lock_guard lock(State::analysisMutex);
    Addon::release(*layer);
    return info.Env().Undefined();
  }

  static typename LayerList<Layer>::Entry requireLayer(Napi::Env env, uint16_t layerIndex) {
    auto layer = State::layers.at(layerIndex);
    if (!layer) throw Napi::Error::New(env, "Layer index out of range");
    return layer;
  }
};

}  // namespace bitmap
