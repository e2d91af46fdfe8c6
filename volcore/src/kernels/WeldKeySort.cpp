#include "kernels/WeldKeySort.h"

#include <array>

#include "parallel/ParallelThreadCount.h"
#include "parallel/parallel_for_loop.h"

namespace volcore {

namespace {

// Eight passes of 12 bits over the 96-bit key: fewer passes than bytes would
// need, with per-chunk counts that still fit in the first-level cache.
constexpr int kDigitBits = 12;
constexpr int kBuckets = 1 << kDigitBits;
constexpr int kDigits = 96 / kDigitBits;

using Histogram = std::array<uint32_t, kBuckets>;

// Digit d of the 96-bit key code[0]:code[1]:code[2], counted from the least
// significant bits of code[2]; a digit may straddle two codes.
inline uint32_t digitOf(const WeldKey& key, int d) {
  const int bit = d * kDigitBits;
  const int word = bit / 32;
  uint64_t bits = key.code[2 - word];
  if (word < 2) bits |= static_cast<uint64_t>(key.code[1 - word]) << 32;
  return static_cast<uint32_t>(bits >> (bit % 32)) & (kBuckets - 1);
}

// Whether every key has the same value in digit d, which makes its pass a
// plain copy that can be skipped.
bool digitIsConstant(const std::vector<WeldKey>& keys, int d) {
  const uint32_t first = digitOf(keys[0], d);
  for (const WeldKey& key : keys) {
    if (digitOf(key, d) != first) return false;
  }
  return true;
}

// One stable counting pass on digit d from `source` into `target`. Each
// chunk counts its own keys, then scatters them behind the keys of the same
// bucket from earlier chunks.
void scatterByDigit(const std::vector<WeldKey>& source, std::vector<WeldKey>& target, int d, unsigned chunks) {
  const unsigned n = static_cast<unsigned>(source.size());
  std::vector<Histogram> counts(chunks, Histogram{});
  parallel_for_loop_no_reminder(
      n, chunks,
      [&](int begin, int end, unsigned chunk) {
        Histogram& histogram = counts[chunk];
        for (int i = begin; i < end; ++i) ++histogram[digitOf(source[i], d)];
      },
      true);

  uint32_t next = 0;
  for (int bucket = 0; bucket < kBuckets; ++bucket) {
    for (Histogram& histogram : counts) {
      const uint32_t count = histogram[bucket];
      histogram[bucket] = next;
      next += count;
    }
  }

  parallel_for_loop_no_reminder(
      n, chunks,
      [&](int begin, int end, unsigned chunk) {
        Histogram& position = counts[chunk];
        for (int i = begin; i < end; ++i) target[position[digitOf(source[i], d)]++] = source[i];
      },
      true);
}

}  // namespace

void sortWeldKeys(std::vector<WeldKey>& keys) {
  if (keys.size() < 2) return;
  const unsigned chunks = parallelThreadCount();
  std::vector<WeldKey> buffer(keys.size());
  for (int d = 0; d < kDigits; ++d) {
    if (digitIsConstant(keys, d)) continue;
    scatterByDigit(keys, buffer, d, chunks);
    keys.swap(buffer);
  }
}

}  // namespace volcore
