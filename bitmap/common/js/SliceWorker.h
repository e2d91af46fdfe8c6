// The queued analysis of one layer image. Execute waits on its pool thread
// until the analyses called before it are done, so each layer is analysed
// against the layer called just before it however fast the calls came, then
// runs the addon's analysis (which appends its layer to the list) and lets the
// next one go. OnOK builds the result from what the job kept and calls back
// with it as the only argument; it touches no shared state, so a completion
// into an environment that is shutting down changes nothing. A std::exception
// from the analysis reaches the callback as a JS Error.
#pragma once

#include "common/AddonState.h"
#include "common/CallOrder.h"
#include "common/FrameSettings.h"

#include <napi.h>

#include <cstdint>
#include <mutex>
#include <utility>

namespace bitmap {

template <class Addon>
class SliceWorker : public Napi::AsyncWorker {
 public:
  // `frame`: the settings the layer was called with.
  SliceWorker(const Napi::Function& callback, uint16_t layerIndex, const FrameSettings& frame, typename Addon::Job job,
              CallOrder::Ticket ticket)
      : Napi::AsyncWorker(callback, "generic"),
        layerIndex_(layerIndex),
        frame_(frame),
        job_(std::move(job)),
        ticket_(std::move(ticket)) {}

 protected:
  void Execute() override {
    ticket_.runInTurn([this] {
      std::lock_guard lock(State::analysisMutex);
      Addon::analyse(job_, State::layers);
    });
  }

  void OnOK() override { Callback().Call({Addon::result(Env(), job_, layerIndex_, frame_)}); }

 private:
  using State = AddonState<Addon>;

  uint16_t layerIndex_;
  FrameSettings frame_;
  typename Addon::Job job_;
  // Finished by Execute; a worker destroyed without running (its call failed
  // after taking it, or Node dropped the work) finishes it on destruction.
  CallOrder::Ticket ticket_;
};

}  // namespace bitmap
