#include "repair/RepairAlgo.h"

#include <algorithm>
#include <atomic>
#include <tuple>

#include "parallel/ScratchArray.h"
#include "parallel/parallel_for_loop.h"

namespace volcore {

namespace {

// The duplicate search files faces by a hash of their sorted vertices into
// this many buckets, small enough to group by sorting each one.
constexpr int32_t kDuplicateBucketCount = 65536;

// One live face in the duplicate search: its vertices sorted ascending, 1 when
// the sort took an odd permutation of its corner order, and the face index.
struct DuplicateRecord {
  int32_t sorted[3];
  int32_t winding;
  int32_t face;

  bool SameVertices(const DuplicateRecord& o) const {
    return sorted[0] == o.sorted[0] && sorted[1] == o.sorted[1] && sorted[2] == o.sorted[2];
  }
  bool SameClass(const DuplicateRecord& o) const { return SameVertices(o) && winding == o.winding; }
  // Records of one vertex triple and winding end up next to each other, the
  // highest face index last.
  bool operator<(const DuplicateRecord& o) const {
    return std::tie(sorted[0], sorted[1], sorted[2], winding, face) <
           std::tie(o.sorted[0], o.sorted[1], o.sorted[2], o.winding, o.face);
  }
};

DuplicateRecord duplicateRecordOf(const MIndexedTriangle& t, int32_t face) {
  DuplicateRecord record{{t[0], t[1], t[2]}, 0, face};
  int32_t* s = record.sorted;
  if (s[0] > s[1]) std::swap(s[0], s[1]), record.winding ^= 1;
  if (s[1] > s[2]) std::swap(s[1], s[2]), record.winding ^= 1;
  if (s[0] > s[1]) std::swap(s[0], s[1]), record.winding ^= 1;
  return record;
}

// FNV-1a over the sorted vertices, folded to a bucket.
int32_t duplicateBucketOf(const DuplicateRecord& record) {
  uint32_t h = 2166136261u;
  for (const int32_t v : record.sorted) h = (h ^ static_cast<uint32_t>(v)) * 16777619u;
  return static_cast<int32_t>((h ^ (h >> 16)) & 0xFFFF);
}

int32_t atomicAdd(int32_t& value, int32_t amount) {
  return std::atomic_ref<int32_t>(value).fetch_add(amount, std::memory_order_relaxed);
}

}  // namespace

float RepairAlgo::nextJitter() { return static_cast<float>(jitterGenerator() % 256 + 1) / 1000000.0f; }

void RepairAlgo::BuildTopologyCache() {
  topology.BuildVertexOccurencies(vertexCount(), cornerCount(), corners(), threadedPasses());
  topology.BuildOppositeIndices(vertexCount(), cornerCount(), corners(), threadedPasses());
  topology.ComputeHolesCount(vertexCount(), cornerCount(), corners());
}

void RepairAlgo::RebuildTopologyCache() {
  topology.Reset();
  BuildTopologyCache();
}

int32_t RepairAlgo::markInvalidTrianglesAsDeleted() {
  int32_t total = 0;
  parallel_for_loop(
      static_cast<unsigned>(faceCount()),
      [this, &total](int begin, int end) {
        int32_t marked = 0;
        for (int t = begin; t < end; ++t) {
          MIndexedTriangle& face = meshTriangles[t];
          if (face[0] != face[1] && face[1] != face[2] && face[0] != face[2]) continue;
          face.ToggleDeleted();
          ++marked;
        }
        atomicAdd(total, marked);
      },
      threadedPasses());
  return total;
}

int32_t RepairAlgo::markDuplicatedTrianglesAsDeleted() {
  // Two live faces of one winding class on the same vertices run each of
  // their edges the same way: a cache of these faces that shows no
  // non-orientable or non-manifold edge rules them out (faces marked since
  // the build only add half-edges to it).
  const bool cacheOfTheseFaces = topology.oppositeHalfEdges.size() == static_cast<size_t>(cornerCount());
  if (cacheOfTheseFaces && topology.nonOrientableCount == 0 && topology.nonManifoldCount == 0) return 0;
  const auto faces = static_cast<unsigned>(faceCount());
  // Bucket k's records go to [starts[k], starts[k + 1]) of the record list.
  std::vector<int32_t> starts(kDuplicateBucketCount + 1, 0);
  parallel_for_loop(
      faces,
      [this, &starts](int begin, int end) {
        for (int t = begin; t < end; ++t) {
          if (meshTriangles[t].IsDeleted()) continue;
          atomicAdd(starts[duplicateBucketOf(duplicateRecordOf(meshTriangles[t], t)) + 1], 1);
        }
      },
      threadedPasses());
  for (int32_t k = 0; k < kDuplicateBucketCount; ++k) starts[k + 1] += starts[k];
  ScratchArray<DuplicateRecord> records(starts.back());
  std::vector<int32_t> nextFree(starts.begin(), starts.end() - 1);
  parallel_for_loop(
      faces,
      [this, &records, &nextFree](int begin, int end) {
        for (int t = begin; t < end; ++t) {
          if (meshTriangles[t].IsDeleted()) continue;
          const DuplicateRecord record = duplicateRecordOf(meshTriangles[t], t);
          records[atomicAdd(nextFree[duplicateBucketOf(record)], 1)] = record;
        }
      },
      threadedPasses());
  // Within a bucket the filing order depends on the threads: sorting makes
  // the survivor of each winding class its highest face index, whatever the
  // order.
  int32_t total = 0;
  parallel_for_loop(
      kDuplicateBucketCount,
      [this, &records, &starts, &total](int begin, int end) {
        int32_t marked = 0;
        for (int k = begin; k < end; ++k) {
          DuplicateRecord *first = records.data() + starts[k], *last = records.data() + starts[k + 1];
          std::sort(first, last);
          for (const DuplicateRecord* r = first; r + 1 < last; ++r) {
            if (!r->SameClass(r[1])) continue;
            meshTriangles[r->face].ToggleDeleted();
            ++marked;
          }
        }
        atomicAdd(total, marked);
      },
      threadedPasses());
  return total;
}

int32_t RepairAlgo::removeTrianglesMarkedAsDeleted(bool compact, bool updateTopology) {
  const int32_t initialCount = faceCount();
  int32_t n = initialCount;
  // The cache needs the real indices of the face it takes out.
  const auto reportRemoved = [this, updateTopology](int32_t t) {
    if (!updateTopology) return;
    meshTriangles[t].ToggleDeleted();
    topology.OnRemoveTriangle(corners(), 3 * t);
    meshTriangles[t].ToggleDeleted();
  };
  for (int32_t i = 0; i < n; ++i) {
    if (!meshTriangles[i].IsDeleted()) continue;
    reportRemoved(i);
    if (!compact) continue;
    // Fill slot i with the last live face, dropping the marked ones after it.
    for (--n; n > i && meshTriangles[n].IsDeleted(); --n) reportRemoved(n);
    if (n == i) break;
    meshTriangles[i] = meshTriangles[n];
    if (updateTopology) topology.OnMoveTriangle(corners(), 3 * n, 3 * i);
  }
  if (n == initialCount) return 0;
  meshTriangles.resize(n);
  if (!topology.oppositeHalfEdges.empty()) topology.oppositeHalfEdges.resize(3 * static_cast<size_t>(n));
  return initialCount - n;
}

bool RepairAlgo::resolveNonManifoldEdges_level1() {
  const int32_t firstCopy = vertexCount();
  std::vector<int32_t> sources, counts, fanA, fanB;
  sources.reserve(topology.nonManifoldCount);
  counts.reserve(topology.nonManifoldCount);
  std::vector<int32_t>& opposite = topology.oppositeHalfEdges;
  int32_t* F = corners();
  // The fan's corners move to the next copy of their vertex.
  const auto detach = [&](int32_t vertex, const std::vector<int32_t>& fan) {
    const int32_t copy = firstCopy + static_cast<int32_t>(sources.size());
    sources.push_back(vertex);
    counts.push_back(static_cast<int32_t>(fan.size()));
    for (const int32_t h : fan) F[h] = copy;
  };
  for (int32_t i = 0; i < cornerCount(); ++i) {
    const int32_t link = opposite[i];
    if (link >= 0 || link == ~i || opposite[~link] == ~i) continue;
    for (int32_t o = i;;) {
      // The half-edges leaving A = start(o), turning about A across manifold
      // edges; g ends as the first half-edge into A on a non-manifold edge.
      const int32_t A = F[o];
      fanA.assign(1, o);
      int32_t g = prevCorner(o);
      for (; opposite[g] >= 0; g = prevCorner(opposite[g])) fanA.push_back(opposite[g]);
      // The half-edges leaving B = end(o), turning the other way; m ends as
      // the first of them on a non-manifold edge.
      const int32_t B = F[nextCorner(o)];
      fanB.clear();
      int32_t m = nextCorner(o);
      for (; opposite[m] >= 0; m = nextCorner(opposite[m])) fanB.push_back(m);
      fanB.push_back(m);
      const bool back = F[nextCorner(m)] == A;
      const bool same = F[g] == F[m];
      if (back && same) {
        if (g == m)
          topology.ExtractManifoldEdge(o, g, F);
        else
          topology.ExtractBorderEdges(o, g, m, F);
        detach(A, fanA);
        detach(B, fanB);
        break;
      }
      if (back) {
        topology.ExtractManifoldEdge(o, m, F);
        detach(B, fanB);
        o = g;
      } else if (same) {
        topology.ExtractManifoldEdge(o, g, F);
        detach(A, fanA);
        o = m;
      } else {
        break;
      }
    }
  }
  // Border loops that met a split edge may be holes now: the count is taken
  // again at the next build.
  if (!sources.empty()) topology.holeCount = 0;
  return addDuplicatedPoints(sources, counts, true);
}

void RepairAlgo::detachOutlinePoints(int32_t outline, std::vector<int32_t>& sources, std::vector<int32_t>& counts) {
  const int32_t firstCopy = vertexCount();
  const std::vector<int32_t>& halfEdges = outlines[outline].halfEdges;
  if (halfEdges.empty()) return;
  const std::vector<int32_t>& opposite = topology.oppositeHalfEdges;
  std::vector<int32_t>& vertexCounts = topology.cornerLists.offsets;
  int32_t* F = corners();
  std::vector<int32_t> fan;
  int32_t before = halfEdges.back();
  for (const int32_t e : halfEdges) {
    // The fan of the outline vertex between `before` and e, across manifold
    // edges.
    fan.clear();
    for (int32_t f = nextCorner(before); f != e && opposite[f] >= 0; f = nextCorner(opposite[f])) fan.push_back(f);
    fan.push_back(e);
    before = e;
    const int32_t v = F[e];
    if (static_cast<size_t>(v) + 1 >= vertexCounts.size()) continue;
    const int32_t cornersOfV = topology.cornerLists.data.empty() ? vertexCounts[v] : topology.cornerLists.Count(v);
    if (cornersOfV <= static_cast<int32_t>(fan.size())) continue;
    cornerListsToCounts();
    const int32_t copy = firstCopy + static_cast<int32_t>(sources.size());
    sources.push_back(v);
    counts.push_back(static_cast<int32_t>(fan.size()));
    for (const int32_t h : fan) F[h] = copy;
    vertexCounts[v] -= static_cast<int32_t>(fan.size());
  }
}

void RepairAlgo::cornerListsToCounts() {
  MPackedInds& lists = topology.cornerLists;
  if (lists.data.empty()) return;
  for (size_t v = 0; v + 1 < lists.offsets.size(); ++v) lists.offsets[v] = lists.data[lists.offsets[v]];
  lists.offsets.back() = 0;
  lists.data.clear();
  topology.largestValence = -1;
}

bool RepairAlgo::addDuplicatedPoints(const std::vector<int32_t>& sources, const std::vector<int32_t>& counts,
                                     bool move) {
  if (sources.empty()) return false;
  const int32_t firstCopy = vertexCount();
  meshVertices.reserve(meshVertices.size() + sources.size());
  for (const int32_t source : sources) {
    MVec3f copy = meshVertices[source];
    copy.x += nextJitter();
    copy.y += nextJitter();
    copy.z += nextJitter();
    meshVertices.push_back(copy);
  }
  if (counts.empty()) return true;
  cornerListsToCounts();
  std::vector<int32_t>& vertexCounts = topology.cornerLists.offsets;
  if (vertexCounts.empty()) return true;
  vertexCounts.resize(static_cast<size_t>(firstCopy) + sources.size() + 1, 0);
  for (size_t j = 0; j < sources.size(); ++j) {
    vertexCounts[firstCopy + j] += counts[j];
    if (move) vertexCounts[sources[j]] -= counts[j];
  }
  return true;
}

}  // namespace volcore
