#include "mesh/RemoveDuplicateVertices.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "kernels/WeldKeySort.h"
#include "mesh/IndicesInRange.h"
#include "parallel/ScratchArray.h"
#include "parallel/parallel_for_loop.h"

namespace volcore {

namespace {

using Report = std::function<void(int)>;

// The walks over sorted keys and welded vertices go block by block, so that
// what each block computes does not depend on the thread count.
constexpr uint64_t kBlock = uint64_t{1} << 14;
// Each walk reports its progress between this many slices of its blocks.
constexpr uint64_t kProgressSlices = 4;

// Adding +0 turns -0 into +0, so that the two zeros, which compare equal,
// also get the same code and sort together.
uint32_t codeOf(float keyCoordinate) { return orderedCode(std::bit_cast<uint32_t>(keyCoordinate + 0.0f)); }

float roundedToCell(float coordinate, float cellSize) {
  const float q = coordinate / cellSize;
  const double rounded = q > 0 ? std::floor(static_cast<double>(q) + 0.5) : std::ceil(static_cast<double>(q) - 0.5);
  return static_cast<float>(rounded);
}

void makeKeys(const SharedJSMesh::Vertices& V, float epsilon, std::span<WeldKey> keys) {
  const bool snapped = epsilon > 0;
  const float cellSize = static_cast<float>(static_cast<double>(epsilon) * 10.0);
  parallel_for_loop_no_reminder(
      static_cast<unsigned>(keys.size()),
      [&](int begin, int end) {
        for (int v = begin; v < end; ++v) {
          WeldKey& key = keys[v];
          for (int axis = 0; axis < 3; ++axis) {
            const float c = V(v, axis);
            key.code[axis] = codeOf(snapped ? roundedToCell(c, cellSize) : c);
          }
          key.vertex = static_cast<uint32_t>(v);
        }
      },
      true);
}

// Floating-point equality of two keys: a NaN equals nothing, 0 equals -0.
bool sameKey(const WeldKey& a, const WeldKey& b) {
  for (int axis = 0; axis < 3; ++axis) {
    if (std::bit_cast<float>(floatBitsOfCode(a.code[axis])) != std::bit_cast<float>(floatBitsOfCode(b.code[axis])))
      return false;
  }
  return true;
}

// Whether sorted position i starts a group: the first position, or one whose
// key differs from the key before. Equal keys being adjacent, that is the
// same as differing from the group's first key; a key with a NaN equals
// none, so it makes a group of its own.
bool startsGroup(std::span<const WeldKey> sorted, uint64_t i) { return i == 0 || !sameKey(sorted[i - 1], sorted[i]); }

int percentOf(uint64_t part, uint64_t whole, int span) { return static_cast<int>(span * part / whole); }

uint64_t blockCount(uint64_t count) { return (count + kBlock - 1) / kBlock; }

// Runs body(begin, end, block) for the blocks [firstBlock, endBlock) of
// [0, count) on the parallel helpers' threads.
template <class Body>
void forBlocks(uint64_t count, uint64_t firstBlock, uint64_t endBlock, const Body& body) {
  parallel_for_loop_no_reminder(
      static_cast<unsigned>(endBlock - firstBlock),
      [&](int begin, int end) {
        for (uint64_t block = firstBlock + begin; block < firstBlock + end; ++block) {
          body(block * kBlock, std::min(count, (block + 1) * kBlock), block);
        }
      },
      true);
}

// forBlocks over all of [0, count) in kProgressSlices slices, one after the
// other. Before each slice, reports offset + span * p / count for every p of
// the slice with p + 1 a multiple of 1000: what a walk in order reports
// before reaching p. An empty callback reports nothing.
template <class Body>
void walkReporting(uint64_t count, const Report& report, int offset, int span, const Body& body) {
  const uint64_t blocks = blockCount(count);
  for (uint64_t slice = 0; slice < kProgressSlices; ++slice) {
    const uint64_t firstBlock = blocks * slice / kProgressSlices;
    const uint64_t endBlock = blocks * (slice + 1) / kProgressSlices;
    const uint64_t end = std::min(count, endBlock * kBlock);
    for (uint64_t p = firstBlock * kBlock / 1000 * 1000 + 999; report && p < end; p += 1000) {
      report(offset + percentOf(p, count, span));
    }
    forBlocks(count, firstBlock, endBlock, body);
  }
}

// For each block of sorted positions, the number of groups that start before
// it; one more entry at the end holds the group count.
std::vector<uint64_t> groupsBeforeBlocks(std::span<const WeldKey> sorted) {
  const uint64_t blocks = blockCount(sorted.size());
  std::vector<uint64_t> before(blocks + 1, 0);
  forBlocks(sorted.size(), 0, blocks, [&](uint64_t begin, uint64_t end, uint64_t block) {
    uint64_t starts = 0;
    for (uint64_t i = begin; i < end; ++i) starts += startsGroup(sorted, i) ? 1 : 0;
    before[block + 1] = starts;
  });
  for (uint64_t block = 0; block < blocks; ++block) before[block + 1] += before[block];
  return before;
}

// The groups of equal keys, numbered in ascending key order.
struct Grouping {
  ScratchArray<int32_t> groupOf;       // per vertex
  ScratchArray<uint32_t> firstVertex;  // per group: its first member in the sorted order
};

// Walks the sorted keys (progress 0 to 24).
Grouping groupSortedKeys(std::span<const WeldKey> sorted, const Report& report) {
  const std::vector<uint64_t> groupsBefore = groupsBeforeBlocks(sorted);
  Grouping grouping{ScratchArray<int32_t>(sorted.size()), ScratchArray<uint32_t>(groupsBefore.back())};
  walkReporting(sorted.size(), report, 0, 25, [&](uint64_t begin, uint64_t end, uint64_t block) {
    int64_t group = static_cast<int64_t>(groupsBefore[block]) - 1;
    for (uint64_t i = begin; i < end; ++i) {
      if (startsGroup(sorted, i)) grouping.firstVertex[static_cast<uint64_t>(++group)] = sorted[i].vertex;
      grouping.groupOf[sorted[i].vertex] = static_cast<int32_t>(group);
    }
  });
  return grouping;
}

// Sorts the keys of the vertices and groups them; the keys live only here.
Grouping groupVertices(const SharedJSMesh::Vertices& V, float epsilon, const Report& report) {
  const uint64_t n = static_cast<uint64_t>(V.rows());
  ScratchArray<WeldKey> keys(n);
  ScratchArray<WeldKey> scratch(n);
  makeKeys(V, epsilon, keys.span());
  return groupSortedKeys(sortWeldKeys(keys.span(), scratch.span()), report);
}

// One row per group, copied from the group's first member (progress 25 to
// 99).
SharedJSMesh::Vertices firstMembers(const SharedJSMesh::Vertices& V, const ScratchArray<uint32_t>& firstVertex,
                                    const Report& report) {
  SharedJSMesh::Vertices welded(static_cast<Eigen::Index>(firstVertex.size()), 3);
  adviseHugePages(welded.data(), static_cast<size_t>(welded.size()) * sizeof(float));
  walkReporting(firstVertex.size(), report, 25, 75, [&](uint64_t begin, uint64_t end, uint64_t) {
    for (uint64_t j = begin; j < end; ++j) welded.row(static_cast<Eigen::Index>(j)) = V.row(firstVertex[j]);
  });
  return welded;
}

void renumberCorners(SharedJSMesh::Faces& F, const ScratchArray<int32_t>& groupOf) {
  parallel_for_loop_no_reminder(
      static_cast<unsigned>(F.rows()),
      [&](int begin, int end) {
        for (int t = begin; t < end; ++t) {
          for (int k = 0; k < 3; ++k) F(t, k) = groupOf[static_cast<uint32_t>(F(t, k))];
        }
      },
      true);
}

}  // namespace

void RemoveDuplicateVertices(SharedJSMesh::Vertices& V, SharedJSMesh::Faces& F, float epsilon,
                             const std::function<void(int)>& progress) {
  if (!IndicesInRange(F.data(), static_cast<uint64_t>(F.size()), static_cast<uint64_t>(V.rows()))) {
    throw std::out_of_range("triangle index out of range");
  }
  const Grouping grouping = groupVertices(V, epsilon, progress);
  SharedJSMesh::Vertices welded = firstMembers(V, grouping.firstVertex, progress);
  renumberCorners(F, grouping.groupOf);
  V = std::move(welded);
}

}  // namespace volcore
