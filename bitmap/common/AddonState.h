// What one bitmap addon keeps for the life of the process: its layer list; the
// settings of the latest InitAnalyseSlice that passed its checks, which the
// calls after it use; the call order that runs its analyses and new prints one
// at a time in the order they were called; and the mutex that keeps the JS
// thread from reading or releasing what an analysis is building.
#pragma once

#include "common/CallOrder.h"
#include "common/LayerList.h"

#include <memory>
#include <mutex>

namespace bitmap {

template <class Addon>
struct AddonState {
  using Settings = typename Addon::Settings;

  static inline LayerList<typename Addon::Layer> layers;
  static inline std::mutex analysisMutex;
  // Held by a call from reading `settings` to queueing its work, so that calls
  // from several JS threads take their places in one order and reach Node's
  // pool in that order: an analysis waiting for its turn on a pool thread
  // then never holds the thread that the analysis ahead of it needs.
  static inline std::mutex callMutex;
  static inline std::shared_ptr<const Settings> settings = std::make_shared<const Settings>();
  // Never destroyed: at exit, pool threads may still be waiting in it.
  static inline CallOrder& order = *new CallOrder;
};

}  // namespace bitmap
