#include "kernels/WeldKeySort.h"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>
#include <vector>

#include "parallel/ParallelThreadCount.h"
#include "parallel/parallel_for_loop.h"

namespace volcore {

namespace {

// Digits of 12 bits: a histogram still fits in the first-level cache, and
// eight digits cover the 96-bit key.
constexpr int kDigitBits = 12;
constexpr int kBuckets = 1 << kDigitBits;
constexpr int kKeyBits = 96;
// A bucket of fewer keys than this sorts on one thread in about a
// millisecond: never worth starting threads of its own.
constexpr uint64_t kSmallBucket = uint64_t{1} << 16;

using Histogram = std::array<uint32_t, kBuckets>;

// The digit of the 96-bit key code[0]:code[1]:code[2] made of the 12 bits
// from bit `shift` up (bit 0 being the least significant bit of code[2]),
// for a shift from 0 to 84; a digit may straddle two codes.
inline uint32_t digitOf(const WeldKey& key, int shift) {
  const int word = shift / 32;
  uint64_t bits = key.code[2 - word];
  if (word < 2) bits |= static_cast<uint64_t>(key.code[1 - word]) << 32;
  return static_cast<uint32_t>(bits >> (shift % 32)) & (kBuckets - 1);
}

// The bits in which some keys differ, as the code of a key.
WeldKey varyingBits(std::span<const WeldKey> keys, unsigned chunks) {
  struct Bits {
    uint32_t inAll[3] = {~0u, ~0u, ~0u};
    uint32_t inAny[3] = {0, 0, 0};
  };
  std::vector<Bits> chunkBits(chunks);
  parallel_for_loop_no_reminder(
      static_cast<unsigned>(keys.size()), chunks,
      [&](int begin, int end, unsigned chunk) {
        Bits bits;
        for (int i = begin; i < end; ++i) {
          for (int word = 0; word < 3; ++word) {
            bits.inAll[word] &= keys[i].code[word];
            bits.inAny[word] |= keys[i].code[word];
          }
        }
        chunkBits[chunk] = bits;
      },
      true);
  Bits bits;
  for (const Bits& chunk : chunkBits) {
    for (int word = 0; word < 3; ++word) {
      bits.inAll[word] &= chunk.inAll[word];
      bits.inAny[word] |= chunk.inAny[word];
    }
  }
  WeldKey varying{};
  for (int word = 0; word < 3; ++word) varying.code[word] = bits.inAll[word] ^ bits.inAny[word];
  return varying;
}

// How many low bits of the 96-bit key hold all the varying bits.
int varyingWidth(const WeldKey& varying) {
  for (int word = 0; word < 3; ++word) {
    if (varying.code[word] != 0) return kKeyBits - 32 * word - std::countl_zero(varying.code[word]);
  }
  return 0;
}

void countDigits(std::span<const WeldKey> keys, int shift, Histogram& counts) {
  for (const WeldKey& key : keys) ++counts[digitOf(key, shift)];
}

// Turns the digit counts of consecutive chunks of keys into the position at
// which each chunk's first key of each bucket goes: buckets in order, and
// within a bucket the chunks in order, which keeps the pass stable.
void countsToPositions(std::span<Histogram> counts) {
  uint32_t next = 0;
  for (int bucket = 0; bucket < kBuckets; ++bucket) {
    for (Histogram& histogram : counts) {
      const uint32_t count = histogram[bucket];
      histogram[bucket] = next;
      next += count;
    }
  }
}

// Moves each key of `source` to the position of its digit in `positions`,
// which then moves on by one.
void scatterDigits(std::span<const WeldKey> source, std::span<WeldKey> target, int shift, Histogram& positions) {
  for (const WeldKey& key : source) target[positions[digitOf(key, shift)]++] = key;
}

// One stable counting pass on the digit at `shift` from `source` into
// `target`, each chunk of keys on its own thread. Returns where each bucket
// starts in `target`, and its end last.
std::vector<uint32_t> scatterByDigit(std::span<const WeldKey> source, std::span<WeldKey> target, int shift,
                                     unsigned chunks) {
  const unsigned n = static_cast<unsigned>(source.size());
  std::vector<Histogram> counts(chunks, Histogram{});
  const auto chunkOf = [&](int begin, int end) { return source.subspan(begin, static_cast<size_t>(end - begin)); };
  parallel_for_loop_no_reminder(
      n, chunks, [&](int begin, int end, unsigned chunk) { countDigits(chunkOf(begin, end), shift, counts[chunk]); },
      true);
  countsToPositions(counts);
  std::vector<uint32_t> bucketStarts(counts[0].begin(), counts[0].end());
  bucketStarts.push_back(n);
  parallel_for_loop_no_reminder(
      n, chunks,
      [&](int begin, int end, unsigned chunk) { scatterDigits(chunkOf(begin, end), target, shift, counts[chunk]); },
      true);
  return bucketStarts;
}

bool keyBefore(const WeldKey& a, const WeldKey& b) {
  for (int word = 0; word < 3; ++word) {
    if (a.code[word] != b.code[word]) return a.code[word] < b.code[word];
  }
  return a.vertex < b.vertex;
}

// A range of keys in ascending vertex order, and the same range of the other
// buffer.
struct Bucket {
  std::span<WeldKey> keys;
  std::span<WeldKey> other;
};

// Sorts a bucket on one thread by the digits at `shifts`, least significant
// first, leaving it in `keys` for an even number of digits, else in `other`.
// A bucket smaller than a histogram is sorted by comparisons instead, the
// vertex breaking ties as a stable sort would.
void sortBucketOnThisThread(Bucket bucket, const std::vector<int>& shifts) {
  if (shifts.empty()) return;
  if (bucket.keys.size() < static_cast<size_t>(kBuckets)) {
    const std::span<WeldKey> result = shifts.size() % 2 == 0 ? bucket.keys : bucket.other;
    if (result.data() != bucket.keys.data()) std::copy(bucket.keys.begin(), bucket.keys.end(), result.begin());
    std::sort(result.begin(), result.end(), keyBefore);
    return;
  }
  for (const int shift : shifts) {
    Histogram positions{};
    countDigits(bucket.keys, shift, positions);
    countsToPositions({&positions, 1});
    scatterDigits(bucket.keys, bucket.other, shift, positions);
    std::swap(bucket.keys, bucket.other);
  }
}

// The same on all threads, for a large bucket.
void sortBucketOnAllThreads(Bucket bucket, const std::vector<int>& shifts, unsigned chunks) {
  for (const int shift : shifts) {
    scatterByDigit(bucket.keys, bucket.other, shift, chunks);
    std::swap(bucket.keys, bucket.other);
  }
}

// Sorts every bucket of `keys` ([bucketStarts[b], bucketStarts[b + 1])) by
// the digits at `shifts`. A large bucket, of more than half a thread's share
// of the keys and not small, is sorted by all threads, one such bucket after
// the other; the other buckets are shared among the threads by whole
// buckets, each thread taking those that start in its share of the keys.
void sortBuckets(std::span<WeldKey> keys, std::span<WeldKey> other, const std::vector<uint32_t>& bucketStarts,
                 const std::vector<int>& shifts, unsigned chunks) {
  const uint64_t n = keys.size();
  const auto bucketAt = [&](int b) {
    const uint32_t begin = bucketStarts[b];
    const uint32_t size = bucketStarts[b + 1] - begin;
    return Bucket{keys.subspan(begin, size), other.subspan(begin, size)};
  };
  const auto isLarge = [&](int b) {
    const uint64_t size = bucketStarts[b + 1] - bucketStarts[b];
    return size >= kSmallBucket && 2 * chunks * size > n;
  };
  for (int b = 0; b < kBuckets; ++b) {
    if (isLarge(b)) sortBucketOnAllThreads(bucketAt(b), shifts, chunks);
  }
  parallel_for_loop_no_reminder(
      chunks, chunks,
      [&](int, int, unsigned share) {
        for (int b = 0; b < kBuckets; ++b) {
          if (!isLarge(b) && bucketStarts[b] * uint64_t{chunks} / n == share)
            sortBucketOnThisThread(bucketAt(b), shifts);
        }
      },
      true);
}

}  // namespace

// One parallel pass on the 12 most significant bits in which keys differ
// spreads them over up to 4096 buckets; then each bucket is sorted on the
// lower digits by one thread while it stays in the caches (a large one by all
// threads), rather than every digit taking a pass over all the keys in
// memory. Digits in which no key differs are skipped.
std::span<WeldKey> sortWeldKeys(std::span<WeldKey> keys, std::span<WeldKey> scratch) {
  if (keys.size() < 2) return keys;
  const unsigned chunks = parallelThreadCount();
  const WeldKey varying = varyingBits(keys, chunks);
  const int width = varyingWidth(varying);
  if (width == 0) return keys;
  const int topShift = std::max(0, width - kDigitBits);
  const std::vector<uint32_t> bucketStarts = scatterByDigit(keys, scratch, topShift, chunks);
  std::vector<int> shifts;
  for (int shift = 0; shift < topShift; shift += kDigitBits) {
    if (digitOf(varying, shift) != 0) shifts.push_back(shift);
  }
  sortBuckets(scratch, keys, bucketStarts, shifts, chunks);
  return shifts.size() % 2 == 0 ? scratch : keys;
}

}  // namespace volcore
