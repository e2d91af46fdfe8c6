// Splits the rows [0, height) into one band per thread of the pool (one band
// on the calling thread when there is no pool) and runs
// work(firstRow, endRow, band) for each; returns when every band is done,
// rethrowing the first failure in band order.
#pragma once

#include "strutfind/ThreadPool.h"

#include <algorithm>
#include <cstdint>
#include <future>
#include <vector>

namespace bitmap::strutfind {

inline uint32_t rowBandCount(const ThreadPool* pool) { return pool ? static_cast<uint32_t>(pool->size()) : 1; }

template <class Work>
void forEachRowBand(ThreadPool* pool, uint32_t height, Work&& work) {
  const uint32_t bands = rowBandCount(pool);
  if (!pool) {
    work(0u, height, 0u);
    return;
  }
  std::vector<std::future<void>> done;
  for (uint32_t band = 0; band < bands; ++band) {
    const auto first = static_cast<uint32_t>(uint64_t(height) * band / bands);
    const auto end = static_cast<uint32_t>(uint64_t(height) * (band + 1) / bands);
    done.push_back(pool->push([&work, first, end, band](int) { work(first, end, band); }));
  }
  for (auto& band : done) band.wait();
  for (auto& band : done) band.get();
}

}  // namespace bitmap::strutfind
