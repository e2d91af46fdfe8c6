#include "WeldKeySort.h"

#include <array>

#include "parallel/ParallelThreadCount.h"
#include "parallel/parallel_for_loop.h"

namespace {

constexpr int kDigitBits = 8;
constexpr int kBuckets = 1 << kDigitBits;
constexpr int kDigitsPerCode = 32 / kDigitBits;
constexpr int kDigits = 3 * kDigitsPerCode;

using Histogram = std::array<uint32_t, kBuckets>;

// Digit d, counted from the least significant byte of code[2].
inline uint32_t digitOf(const WeldKey& key, int d) {
  const int code = 2 - d / kDigitsPerCode;
  const int shift = (d % kDigitsPerCode) * kDigitBits;
  return (key.code[code] >> shift) & (kBuckets - 1);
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
