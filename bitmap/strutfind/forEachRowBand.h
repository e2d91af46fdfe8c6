// Splits the rows [0, height) into one band per thread (at least one) and
// runs work(firstRow, endRow, band) for each, on the process's pool when
// there are several; returns when every band is done, rethrowing the first
// failure in band order.
#pragma once

#include "strutfind/ParallelTasks.h"

#include <algorithm>
#include <cstdint>

namespace bitmap::strutfind {

inline uint32_t rowBandCount(uint32_t threads) { return std::max(threads, 1u); }

template <class Work>
void forEachRowBand(uint32_t threads, uint32_t height, Work&& work) {
  const uint32_t bands = rowBandCount(threads);
  TaskFailures failures(bands);
  auto runBand = [&](uint32_t band) {
    const auto first = static_cast<uint32_t>(uint64_t(height) * band / bands);
    const auto end = static_cast<uint32_t>(uint64_t(height) * (band + 1) / bands);
    failures.run(band, [&] { work(first, end, band); });
  };
  forEachTask(bands, bands, runBand);
  failures.rethrowFirst();
}

}  // namespace bitmap::strutfind
