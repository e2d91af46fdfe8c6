// What one bitmap addon keeps for the life of the process: its layer list,
// and the mutex that runs its analyses one at a time and keeps the JS thread
// from reading or resetting what an analysis is building.
#pragma once

#include "LayerList.h"

#include <mutex>

namespace bitmap {

template <class Addon>
struct AddonState {
  static inline LayerList<typename Addon::Layer> layers;
  static inline std::mutex analysisMutex;
};

}  // namespace bitmap
