// Passes a reader's percentage to `progress` unless the callback is empty.
#pragma once

#include <cstdint>
#include <functional>

inline void reportProgress(const std::function<void(int)>& progress, uint64_t percent) {
  if (progress) progress(static_cast<int>(percent));
}
