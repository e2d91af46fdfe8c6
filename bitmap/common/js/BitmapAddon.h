// The module of a bitmap addon: the five JS functions AnalyseSlice,
// InitAnalyseSlice, GroupToBitmap, CleanPointer and CleanSlicePointer over the
// addon's layer list, with the shared argument checks. All five return
// undefined; results reach JS through callbacks. An addon plugs in as a class
// that is a BitmapAnalyser.
//
// analyse, startPrint and the release functions run under the addon's analysis
// mutex. Analyses and new prints run one at a time in call order (CallOrder);
// the release functions and GroupToBitmap act at once on the layers analysed
// so far.
#pragma once

#include "common/AddonState.h"
#include "common/FrameSettings.h"
#include "common/LayerList.h"
#include "common/PixelBufferPool.h"
#include "common/PixelImage.h"
#include "common/js/ArgumentChecker.h"
#include "common/js/GroupToBitmapWorker.h"
#include "common/js/SettingsReader.h"
#include "common/js/SliceWorker.h"

#include <napi.h>

#include <concepts>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

namespace bitmap {

// What an analyser gives the frame.
template <class A>
concept BitmapAnalyser = requires(const SettingsReader& reader, const typename A::Settings& settings,
                                  LayerList<typename A::Layer>& layers, ArgumentChecker& checker,
                                  const Napi::CallbackInfo& info, PixelImage image, typename A::Job& job, Napi::Env env,
                                  uint16_t layerIndex, const FrameSettings& frame, typename A::Layer& layer,
                                  uint32_t group, typename A::Rendering& rendering) {
  // The list entry, held as std::shared_ptr<Layer>.
  typename A::Layer;
  // The state of one AnalyseSlice call and of one GroupToBitmap call.
  typename A::Job;
  typename A::Rendering;
  // What InitAnalyseSlice reads, with the frame's part as `frame`; calls
  // before the first InitAnalyseSlice use a value-initialised record.
  requires std::default_initializable<typename A::Settings>;
  { settings.frame } -> std::convertible_to<const FrameSettings&>;
  // AnalyseSlice's argument count, the callback last: at least the pixels,
  // the layer index and the callback.
  requires A::kAnalyseArgumentCount >= 3;
  // The keys InitAnalyseSlice requires, in check order.
  { A::kSettingsKeys } -> std::convertible_to<std::span<const char* const>>;
  // Reads and checks every key, in read order, into a new record.
  { A::readSettings(reader) } -> std::same_as<typename A::Settings>;
  // Makes the record the settings of the analyses to come and empties the
  // list (and whatever else a print resets).
  { A::startPrint(settings, layers) }
  noexcept;
  // Checks the arguments between the layer index and the callback.
  A::checkAnalyseOptions(checker);
  // JS thread: the job of one layer over its copied image.
  { A::makeJob(info, std::move(image), settings) } -> std::same_as<typename A::Job>;
  // Pool thread: labels the job's layer against the list's last entry,
  // appends it, and keeps in the job what the result reports.
  A::analyse(job, layers);
  // JS thread: the result object, built from the job alone.
  { A::result(env, std::as_const(job), layerIndex, frame) } -> std::same_as<Napi::Object>;
  // JS thread: throws a JS Error when the group cannot be rendered.
  { A::prepareRendering(env, std::as_const(layer), group) } -> std::same_as<typename A::Rendering>;
  // Pool thread: renders the group.
  A::render(rendering);
  // JS thread: the arguments of GroupToBitmap's callback.
  { A::renderingArguments(env, std::as_const(rendering)) } -> std::same_as<std::vector<napi_value>>;
  // CleanSlicePointer's and CleanPointer's release of the layers' buffers.
  A::release(layer);
  A::releaseAll(layers);
};

template <BitmapAnalyser Addon>
class BitmapAddon {
 public:
  static Napi::Object Init(Napi::Env env, Napi::Object exports) {
    exports.Set("AnalyseSlice", Napi::Function::New(env, AnalyseSlice, "AnalyseSlice"));
    exports.Set("InitAnalyseSlice", Napi::Function::New(env, InitAnalyseSlice, "InitAnalyseSlice"));
    exports.Set("GroupToBitmap", Napi::Function::New(env, GroupToBitmap, "GroupToBitmap"));
    exports.Set("CleanPointer", Napi::Function::New(env, CleanPointer, "CleanPointer"));
    exports.Set("CleanSlicePointer", Napi::Function::New(env, CleanSlicePointer, "CleanSlicePointer"));
    return exports;
  }

 private:
  using State = AddonState<Addon>;
  using Layer = typename Addon::Layer;
  using Settings = typename Addon::Settings;

  // InitAnalyseSlice(settings): reads and checks every key, then starts a new
  // print with them once the analyses called before it are done (at once when
  // none is waiting); the calls after it use the new settings. A settings
  // object with a missing or rejected key throws and changes nothing.
  static Napi::Value InitAnalyseSlice(const Napi::CallbackInfo& info) {
    ArgumentChecker(info).count(1).object(0);
    const SettingsReader reader(info[0].As<Napi::Object>());
    reader.requireKeys(Addon::kSettingsKeys);
    auto settings = std::make_shared<const Settings>(Addon::readSettings(reader));
    std::lock_guard calls(State::callMutex);
    State::order.run([settings] {
      std::lock_guard lock(State::analysisMutex);
      Addon::startPrint(*settings, State::layers);
      PixelBufferPool::clear();
    });
    State::settings = std::move(settings);
    return info.Env().Undefined();
  }

  // AnalyseSlice(pixels, layerIndex, [options,] callback): copies the image at
  // once (the caller may reuse its buffer) and queues its analysis, which runs
  // after the analyses called before it.
  static Napi::Value AnalyseSlice(const Napi::CallbackInfo& info) {
    constexpr size_t callbackPosition = Addon::kAnalyseArgumentCount - 1;
    ArgumentChecker checker(info);
    checker.count(Addon::kAnalyseArgumentCount).arrayBuffer(0).number(1);
    Addon::checkAnalyseOptions(checker);
    checker.function(callbackPosition);
    const uint16_t layerIndex = checker.layerIndex(1);
    auto buffer = info[0].As<Napi::ArrayBuffer>();
    std::lock_guard calls(State::callMutex);
    const Settings& settings = *State::settings;
    const FrameSettings& frame = settings.frame;
    PixelImage image = PixelImage::copyOpaque(buffer.Data(), buffer.ByteLength(), frame.width, frame.height);
    queue(std::make_unique<SliceWorker<Addon>>(info[callbackPosition].As<Napi::Function>(), layerIndex, frame,
                                               Addon::makeJob(info, std::move(image), settings), State::order.take()));
    return info.Env().Undefined();
  }

  // GroupToBitmap(layerIndex, groupIndex, callback): queues the rendering of
  // one group of an analysed layer.
  static Napi::Value GroupToBitmap(const Napi::CallbackInfo& info) {
    ArgumentChecker checker(info);
    checker.count(3);
    const uint16_t layerIndex = checker.layerIndex(0);
    const uint32_t groupIndex = checker.groupIndex(1);
    checker.function(2);
    const auto layer = requireLayer(info.Env(), layerIndex);
    queue(std::make_unique<GroupToBitmapWorker<Addon>>(info[2].As<Napi::Function>(),
                                                       Addon::prepareRendering(info.Env(), *layer, groupIndex)));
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
    const auto layer = requireLayer(info.Env(), ArgumentChecker(info).layerIndex(0));
    std::lock_guard lock(State::analysisMutex);
    Addon::release(*layer);
    return info.Env().Undefined();
  }

  // Hands a new worker to Node's pool; a worker that Node refuses is deleted.
  static void queue(std::unique_ptr<Napi::AsyncWorker> worker) {
    worker->Queue();
    worker.release();
  }

  static typename LayerList<Layer>::Entry requireLayer(Napi::Env env, uint16_t layerIndex) {
    auto layer = State::layers.at(layerIndex);
    if (!layer) throw Napi::Error::New(env, "Layer index out of range");
    return layer;
  }
};

}  // namespace bitmap
