// The queued analysis of one layer image. Execute runs the addon's analysis
// on a pool thread (the analysis appends its layer to the list); OnOK builds
// the addon's result object and calls back with it as the only argument. A
// std::exception from the analysis reaches the callback as a JS Error.
#pragma once

#include "AddonState.h"

#include <napi.h>

#include <cstdint>
#include <mutex>
#include <utility>

namespace bitmap {

template <class Addon>
class SliceWorker : public Napi::AsyncWorker {
 public:
  SliceWorker(const Napi::Function& callback, uint16_t layerIndex, typename Addon::Job job)
      : Napi::AsyncWorker(callback, "generic"), layerIndex_(layerIndex), job_(std::move(job)) {}

 protected:
  void Execute() override {
    std::lock_guard lock(State::analysisMutex);
    Addon::analyse(job_, State::layers);
  }

  void OnOK() override {
    Napi::Object result;
    {
      std::lock_guard lock(State::analysisMutex);
      result = Addon::result(Env(), job_, layerIndex_, State::layers);
    }
    Callback().Call({result});
  }

 private:
  using State = AddonState<Addon>;

  uint16_t layerIndex_;
  typename Addon::Job job_;
};

}  // namespace bitmap
