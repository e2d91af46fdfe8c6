#include "T3D/MTopoCache.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <ostream>

#include <sys/mman.h>

#include "parallel/ScratchArray.h"
#include "parallel/parallel_for_loop.h"

namespace volcore {

namespace {

int32_t nextCorner(int32_t c) { return c % 3 == 2 ? c - 2 : c + 1; }
int32_t prevCorner(int32_t c) { return c % 3 == 0 ? c + 2 : c - 1; }

// The id (or vertex) behind a possibly complemented value.
int32_t realId(int32_t value) { return value ^ (value >> 31); }

// Fills an empty array with `size` copies of `value`. A mesh's arrays span
// tens of megabytes, whose pages the system zeroes on their first touch: the
// array asks for huge pages, which saves most of the faults, and has its
// pages mapped by all threads at once before the fill, where the system can
// do that (MADV_POPULATE_WRITE).
void fillNew(std::vector<int32_t>& array, size_t size, int32_t value, bool threaded) {
  array.reserve(size);
  const size_t bytes = size * sizeof(int32_t);
  adviseHugePages(array.data(), bytes);
#if defined(MADV_POPULATE_WRITE)
  constexpr size_t kChunk = size_t{2} << 20;
  char* const begin = reinterpret_cast<char*>(array.data());
  const auto chunks = static_cast<unsigned>((bytes + kChunk - 1) / kChunk);
  if (threaded && chunks > 1) {
    parallel_for_loop_no_reminder(
        chunks,
        [begin, bytes](int first, int end) {
          // Whole pages only: the ends of the range may share theirs with
          // other memory, which is only touched, never changed.
          const uintptr_t from = (reinterpret_cast<uintptr_t>(begin + first * kChunk) + 4095) & ~uintptr_t{4095};
          const uintptr_t to = reinterpret_cast<uintptr_t>(begin + std::min(bytes, static_cast<size_t>(end) * kChunk)) &
                               ~uintptr_t{4095};
          if (from < to) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
        },
        true);
  }
#endif
  array.assign(size, value);
}

void atomicIncrement(int32_t& value) { std::atomic_ref<int32_t>(value).fetch_add(1, std::memory_order_relaxed); }

struct EdgeCounts {
  int32_t border = 0;
  int32_t nonManifold = 0;
  int32_t nonOrientable = 0;
};

// One half-edge met at the smaller of its two end vertices: the other end,
// and the half-edge id, complemented when it arrives at the vertex.
struct EdgeRecord {
  int32_t vertex;
  int32_t halfEdge;
};

// The opposite pass over one range of vertices, on one thread: every
// half-edge belongs to the range of its smaller end vertex, so each opposite
// entry is written by one pass only. The records of a vertex are grouped by
// their other end within a scratch list sized once from the largest valence
// (at most two records per corner), with no map and no sort.
class OppositePass {
 public:
  OppositePass(const MPackedInds& cornerLists, int32_t largestValence, const int32_t* F, int32_t* opposite)
      : cornerLists_(cornerLists), F_(F), opposite_(opposite), records_(2 * static_cast<size_t>(largestValence)) {}

  EdgeCounts Run(int32_t begin, int32_t end) {
    for (int32_t v = begin; v < end; ++v) LinkEdgesOf(v);
    return counts_;
  }

 private:
  void LinkEdgesOf(int32_t v) {
    const int32_t* corners = cornerLists_.Items(v);
    size_t count = 0;
    for (int32_t k = 0; k < cornerLists_.Count(v); ++k) {
      const int32_t c = corners[k];
      const int32_t leaveTo = F_[nextCorner(c)];
      const int32_t arriveFrom = F_[prevCorner(c)];
      if (leaveTo > v) records_[count++] = {leaveTo, c};
      if (leaveTo == v) LinkBorder(c);
      if (arriveFrom > v) records_[count++] = {arriveFrom, ~prevCorner(c)};
    }
    // Each group takes the first ungrouped record and the later ones with the
    // same other end, moved right behind it in their order.
    for (size_t first = 0; first < count;) {
      size_t groupEnd = first + 1;
      for (size_t k = first + 1; k < count; ++k) {
        if (records_[k].vertex == records_[first].vertex) std::swap(records_[k], records_[groupEnd++]);
      }
      LinkGroup(&records_[first], groupEnd - first);
      first = groupEnd;
    }
  }

  void LinkBorder(int32_t h) {
    opposite_[h] = ~h;
    ++counts_.border;
  }

  void LinkGroup(const EdgeRecord* group, size_t size) {
    if (size == 1) return LinkBorder(realId(group[0].halfEdge));
    if (size == 2) {
      const int32_t a = realId(group[0].halfEdge), b = realId(group[1].halfEdge);
      if ((group[0].halfEdge < 0) != (group[1].halfEdge < 0)) {
        opposite_[a] = b;
        opposite_[b] = a;
      } else {
        opposite_[a] = ~b;
        opposite_[b] = ~a;
        ++counts_.nonOrientable;
      }
      return;
    }
    for (size_t k = 0; k < size; ++k) opposite_[realId(group[k].halfEdge)] = ~realId(group[(k + 1) % size].halfEdge);
    ++counts_.nonManifold;
  }

  const MPackedInds& cornerLists_;
  const int32_t* F_;
  int32_t* opposite_;
  std::vector<EdgeRecord> records_;
  EdgeCounts counts_;
};

// The members of a non-manifold group that stay when some leave it, in ring
// order: the first 64 on the stack, more in a growable array.
class GroupMembers {
 public:
  void Add(int32_t id) {
    if (size_ < kOnStack)
      onStack_[size_] = id;
    else
      spilled_.push_back(id);
    ++size_;
  }
  int32_t operator[](size_t k) const { return k < kOnStack ? onStack_[k] : spilled_[k - kOnStack]; }
  size_t size() const { return size_; }

 private:
  static constexpr size_t kOnStack = 64;
  std::array<int32_t, kOnStack> onStack_;
  std::vector<int32_t> spilled_;
  size_t size_ = 0;
};

// The members of h's group other than h and the leaving ones, following the
// ring from the member after h until h comes round again.
template <size_t N>
GroupMembers membersStaying(const std::vector<int32_t>& opposite, int32_t h, const std::array<int32_t, N>& leaving) {
  GroupMembers staying;
  for (int32_t link = opposite[h]; link < 0 && ~link != h; link = opposite[~link]) {
    if (std::find(leaving.begin(), leaving.end(), ~link) == leaving.end()) staying.Add(~link);
  }
  return staying;
}

// a and b become the two half-edges of one edge: a non-orientable pair when
// they run the same way, else a manifold pair.
void linkPair(MTopoCache& cache, int32_t a, int32_t b, bool sameDirection) {
  std::vector<int32_t>& opposite = cache.oppositeHalfEdges;
  if (sameDirection) {
    opposite[a] = ~b;
    opposite[b] = ~a;
    ++cache.nonOrientableCount;
  } else {
    opposite[a] = b;
    opposite[b] = a;
  }
}

// Relinks what stays of a non-manifold group: three or more members stay a
// ring (in the given order), two become a pair, one a border half-edge; the
// edge is non-manifold no more unless three stay.
void relinkStaying(MTopoCache& cache, const GroupMembers& staying, const int32_t* F) {
  std::vector<int32_t>& opposite = cache.oppositeHalfEdges;
  if (staying.size() >= 3) {
    for (size_t k = 0; k < staying.size(); ++k) opposite[staying[k]] = ~staying[(k + 1) % staying.size()];
    return;
  }
  --cache.nonManifoldCount;
  if (staying.size() == 2) linkPair(cache, staying[0], staying[1], F[staying[0]] == F[staying[1]]);
  if (staying.size() == 1) {
    opposite[staying[0]] = ~staying[0];
    ++cache.borderCount;
  }
}

// Where corner c sits in the list of vertex v; null when it is not there.
int32_t* findInList(MPackedInds& lists, int32_t v, int32_t c) {
  int32_t* items = lists.data.data() + lists.offsets[v] + 1;
  int32_t* end = items + lists.Count(v);
  int32_t* found = std::find(items, end, c);
  return found == end ? nullptr : found;
}

// Takes corner c out of the list of vertex v; the last item fills its place.
void removeFromList(MPackedInds& lists, int32_t v, int32_t c) {
  int32_t* found = findInList(lists, v, c);
  if (found == nullptr) return;
  int32_t& count = lists.data[lists.offsets[v]];
  *found = lists.Items(v)[--count];
}

void renameInList(MPackedInds& lists, int32_t v, int32_t from, int32_t to) {
  if (int32_t* found = findInList(lists, v, from)) *found = to;
}

// Points the partner (or the predecessor in h's pair or ring) of half-edge
// `from` at `to`, with the same mark, and gives `to` the entry of `from`.
void relinkMoved(std::vector<int32_t>& opposite, int32_t from, int32_t to) {
  const int32_t link = opposite[from];
  opposite[to] = link;
  const int32_t mark = link >= 0 ? 0 : -1;
  int32_t last = from;
  for (int32_t x = link ^ mark; x != from; x = opposite[x] ^ mark) last = x;
  if (last == from)
    opposite[to] = ~to;
  else
    opposite[last] = to ^ mark;
}

}  // namespace

void MTopoCache::BuildVertexCount(int32_t vertexCount, int32_t cornerCount, const int32_t* F, bool threaded) {
  std::vector<int32_t>& counts = cornerLists.offsets;
  if (!counts.empty()) return;
  fillNew(counts, static_cast<size_t>(vertexCount) + 1, 0, threaded);
  parallel_for_loop_no_reminder(
      static_cast<unsigned>(cornerCount),
      [&counts, F](int begin, int end) {
        for (int c = begin; c < end; ++c) atomicIncrement(counts[F[c]]);
      },
      threaded);
}

void MTopoCache::BuildVertexOccurencies(int32_t vertexCount, int32_t cornerCount, const int32_t* F, bool threaded) {
  if (!cornerLists.data.empty()) return;
  BuildVertexCount(vertexCount, cornerCount, F, threaded);
  // Each list takes its count slot and one slot per corner.
  largestValence = 0;
  int32_t start = 0;
  for (int32_t& entry : cornerLists.offsets) {
    const int32_t count = entry;
    largestValence = std::max(largestValence, count);
    entry = start;
    start += count + 1;
  }
  fillNew(cornerLists.data, static_cast<size_t>(start), 0, threaded);
  MPackedInds& lists = cornerLists;
  parallel_for_loop_no_reminder(
      static_cast<unsigned>(cornerCount),
      [&lists, F](int begin, int end) {
        for (int c = begin; c < end; ++c) {
          const int32_t list = lists.offsets[F[c]];
          const int32_t k = std::atomic_ref<int32_t>(lists.data[list]).fetch_add(1, std::memory_order_relaxed);
          lists.data[list + k + 1] = c;
        }
      },
      threaded);
}

void MTopoCache::BuildOppositeIndices(int32_t vertexCount, int32_t cornerCount, const int32_t* F, bool threaded) {
  if (!oppositeHalfEdges.empty()) return;
  BuildVertexOccurencies(vertexCount, cornerCount, F, threaded);
  fillNew(oppositeHalfEdges, static_cast<size_t>(cornerCount), -1, threaded);
  const unsigned threadCount = parallelThreadCount();
  std::vector<EdgeCounts> counts(threadCount);
  parallel_for_loop_no_reminder(
      static_cast<unsigned>(vertexCount), threadCount,
      [this, F, &counts](int begin, int end, unsigned chunk) {
        counts[chunk] = OppositePass(cornerLists, largestValence, F, oppositeHalfEdges.data()).Run(begin, end);
      },
      threaded);
  borderCount = nonManifoldCount = nonOrientableCount = holeCount = 0;
  for (const EdgeCounts& chunk : counts) {
    borderCount += chunk.border;
    nonManifoldCount += chunk.nonManifold;
    nonOrientableCount += chunk.nonOrientable;
  }
}

void MTopoCache::ComputeHolesCount(int32_t vertexCount, int32_t cornerCount, const int32_t* F) {
  if (holeCount != 0) return;
  BuildOppositeIndices(vertexCount, cornerCount, F);
  // A hole is a loop of border half-edges.
  if (borderCount == 0) return;
  const std::vector<int32_t>& opposite = oppositeHalfEdges;
  std::vector<bool> visited(static_cast<size_t>(cornerCount), false);
  // From each border half-edge not met yet, walk the border loop: turn
  // around the end vertex through manifold edges to the next border
  // half-edge, until the walk comes back (a hole) or meets a non-orientable
  // or non-manifold edge (no hole). A walk is deterministic and never joins
  // another loop part-way, so a border half-edge met by an earlier walk
  // means that walk gave up and this one would too.
  for (int32_t h = 0; h < cornerCount; ++h) {
    if (opposite[h] != ~h || visited[h]) continue;
    visited[h] = true;
    for (int32_t c = nextCorner(h);;) {
      const int32_t link = opposite[c];
      if (link >= 0) {
        c = nextCorner(link);
      } else if (c == h) {
        ++holeCount;
        break;
      } else if (link == ~c && !visited[c]) {
        visited[c] = true;
        c = nextCorner(c);
      } else {
        break;
      }
    }
  }
}

void MTopoCache::ExtractManifoldEdge(int32_t h, int32_t k, const int32_t* F) {
  relinkStaying(*this, membersStaying(oppositeHalfEdges, h, std::array{k}), F);
  oppositeHalfEdges[h] = k;
  oppositeHalfEdges[k] = h;
}

void MTopoCache::ExtractBorderEdges(int32_t h, int32_t k1, int32_t k2, const int32_t* F) {
  relinkStaying(*this, membersStaying(oppositeHalfEdges, h, std::array{k1, k2}), F);
  for (const int32_t x : {h, k1, k2}) oppositeHalfEdges[x] = ~x;
  borderCount += 3;
}

void MTopoCache::OnDisconnectHalfEdge(const int32_t* F, int32_t h) {
  std::vector<int32_t>& opposite = oppositeHalfEdges;
  const int32_t link = opposite[h];
  if (link >= 0) {
    opposite[link] = ~link;
    ++borderCount;
    return;
  }
  if (link == ~h) return;
  const int32_t after = ~link;
  int32_t before = after;
  while (opposite[before] != ~h) before = ~opposite[before];
  if (before == after) {
    opposite[after] = ~after;
    ++borderCount;
    --nonOrientableCount;
  } else if (opposite[after] == ~before) {
    --nonManifoldCount;
    linkPair(*this, before, after, F[before] == F[after] || F[before] == ~F[after]);
  } else {
    opposite[before] = ~after;
  }
}

void MTopoCache::OnRemoveTriangle(const int32_t* F, int32_t c0) {
  for (int32_t c = c0; c < c0 + 3; ++c) {
    if (!cornerLists.data.empty())
      removeFromList(cornerLists, F[c], c);
    else if (!cornerLists.offsets.empty())
      --cornerLists.offsets[F[c]];
  }
  if (oppositeHalfEdges.empty()) return;
  for (int32_t c = c0; c < c0 + 3; ++c) OnDisconnectHalfEdge(F, c);
}

void MTopoCache::OnMoveTriangle(const int32_t* F, int32_t from, int32_t to) {
  for (int32_t j = 0; j < 3; ++j) {
    if (!cornerLists.data.empty()) renameInList(cornerLists, F[from + j], from + j, to + j);
    if (!oppositeHalfEdges.empty()) relinkMoved(oppositeHalfEdges, from + j, to + j);
  }
}

std::ostream& operator<<(std::ostream& out, const MHalfEdgeInfo& info) {
  const int32_t* opposite = info.oppositeHalfEdges;
  const int32_t h = info.h;
  const int32_t link = opposite[h];
  const char* kind = link >= 0 ? "m" : link == ~h ? "b" : opposite[~link] == ~h ? "no" : "nm";
  return out << kind << "_" << h << "(" << realId(info.F[h]) << "->" << realId(info.F[nextCorner(h)]) << ")";
}

}  // namespace volcore
