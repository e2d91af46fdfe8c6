#include "kernels/facet_components.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "parallel/ScratchArray.h"
#include "parallel/parallel_for_loop.h"

namespace volcore::kernels {

namespace {

// Below this many faces the passes run on the calling thread: starting
// threads would cost more than they save.
constexpr Eigen::Index kThreadedFaces = 1 << 16;

int32_t atomicLoad(const int32_t& value) {
  return std::atomic_ref<const int32_t>(value).load(std::memory_order_relaxed);
}

// Union-find over the faces that threads may use at once. A root only ever
// becomes the child of a smaller root, so the root of each set is its lowest
// face whatever order the unions come in; finds halve their paths with
// compare-and-swap, which only ever points a face at one of its ancestors.
class FaceSets {
 public:
  FaceSets(Eigen::Index count, bool threaded) : parent_(static_cast<size_t>(count)) {
    parallel_for_loop_no_reminder(
        static_cast<unsigned>(count),
        [this](int begin, int end) {
          for (int f = begin; f < end; ++f) parent_[f] = f;
        },
        threaded);
  }

  int32_t find(int32_t f) const {
    for (;;) {
      const int32_t parent = atomicLoad(parent_[f]);
      if (parent == f) return f;
      const int32_t grandparent = atomicLoad(parent_[parent]);
      if (grandparent == parent) return parent;
      int32_t expected = parent;
      std::atomic_ref<int32_t>(parent_[f]).compare_exchange_weak(expected, grandparent, std::memory_order_relaxed);
      f = grandparent;
    }
  }

  void unite(int32_t a, int32_t b) {
    for (;;) {
      a = find(a);
      b = find(b);
      if (a == b) return;
      if (a < b) std::swap(a, b);
      int32_t expected = a;
      if (std::atomic_ref<int32_t>(parent_[a]).compare_exchange_weak(expected, b, std::memory_order_relaxed)) return;
    }
  }

 private:
  mutable ScratchArray<int32_t> parent_;
};

// The three edges of every face, grouped by their lower vertex number: for
// each lower vertex lo, the entries from start[lo] to start[lo + 1] hold the
// higher vertex number (high 32 bits) and the face (low 32 bits) of each
// edge, in no particular order.
struct EdgesByLowerVertex {
  std::vector<int32_t> start;
  ScratchArray<uint64_t> entries;

  EdgesByLowerVertex(const FacesRef& F, Eigen::Index vertexCount, bool threaded)
      : start(static_cast<size_t>(vertexCount) + 1, 0), entries(static_cast<size_t>(3 * F.rows())) {
    forEachEdge(F, vertexCount, threaded, [this](int32_t lo, int32_t, int32_t) {
      std::atomic_ref<int32_t>(start[lo + 1]).fetch_add(1, std::memory_order_relaxed);
    });
    for (size_t v = 1; v < start.size(); ++v) start[v] += start[v - 1];
    std::vector<int32_t> next(start.begin(), start.end() - 1);
    forEachEdge(F, vertexCount, threaded, [this, &next](int32_t lo, int32_t hi, int32_t f) {
      const int32_t slot = std::atomic_ref<int32_t>(next[lo]).fetch_add(1, std::memory_order_relaxed);
      entries[slot] = (static_cast<uint64_t>(hi) << 32) | static_cast<uint32_t>(f);
    });
  }

  template <class Visit>
  static void forEachEdge(const FacesRef& F, Eigen::Index vertexCount, bool threaded, Visit visit) {
    parallel_for_loop_no_reminder(
        static_cast<unsigned>(F.rows()),
        [&F, vertexCount, &visit](int begin, int end) {
          for (int f = begin; f < end; ++f) {
            const int32_t a = F(f, 0), b = F(f, 1), c = F(f, 2);
            for (const int32_t v : {a, b, c}) {
              if (v < 0 || v >= vertexCount) throw std::out_of_range("vertex number outside the vertex rows");
            }
            visit(std::min(a, b), std::max(a, b), f);
            visit(std::min(b, c), std::max(b, c), f);
            visit(std::min(c, a), std::max(c, a), f);
          }
        },
        threaded);
  }
};

// The few edges of one vertex sort fastest by insertion.
void sortEntries(uint64_t* first, uint64_t* last) {
  if (last - first > 16) return std::sort(first, last);
  for (uint64_t* moving = first + 1; moving < last; ++moving) {
    const uint64_t entry = *moving;
    uint64_t* slot = moving;
    for (; slot != first && entry < slot[-1]; --slot) *slot = slot[-1];
    *slot = entry;
  }
}

// Marks, on a face of each edge, how the faces on that edge use it; the marks
// of a component's faces tell how the component uses its edges.
class EdgeUseMarks {
 public:
  static constexpr uint8_t kUnbalanced = 1;   // used more often one way than the other
  static constexpr uint8_t kNonManifold = 2;  // not used exactly once each way

  EdgeUseMarks(const FacesRef& F, bool threaded) : F_(F), marks_(static_cast<size_t>(F.rows())) {
    parallel_for_loop_no_reminder(
        static_cast<unsigned>(F.rows()),
        [this](int begin, int end) { std::fill(marks_.data() + begin, marks_.data() + end, uint8_t{0}); }, threaded);
  }

  // The faces of one edge lo-hi (lo < hi), as entries of EdgesByLowerVertex
  // sorted by face: a face that uses the edge twice is listed twice.
  void markEdge(int32_t lo, const uint64_t* first, const uint64_t* last) {
    const auto hi = static_cast<int32_t>(*first >> 32);
    int forward = 0, backward = 0;
    for (const uint64_t* e = first; e != last; ++e) {
      if (e != first && *e == e[-1]) continue;
      const auto f = static_cast<int32_t>(*e & 0xFFFFFFFFu);
      for (int k = 0; k < 3; ++k) {
        forward += F_(f, k) == lo && F_(f, (k + 1) % 3) == hi;
        backward += F_(f, k) == hi && F_(f, (k + 1) % 3) == lo;
      }
    }
    uint8_t mark = 0;
    if (forward != backward) mark |= kUnbalanced;
    if (forward != 1 || backward != 1) mark |= kNonManifold;
    if (mark != 0)
      std::atomic_ref<uint8_t>(marks_[static_cast<int32_t>(*first & 0xFFFFFFFFu)])
          .fetch_or(mark, std::memory_order_relaxed);
  }

  // Folds the marks of the faces into one entry per component.
  std::vector<ComponentEdgeUse> perComponent(const Eigen::VectorXi& C, int count) const {
    std::vector<ComponentEdgeUse> use(static_cast<size_t>(count));
    for (Eigen::Index f = 0; f < C.size(); ++f) {
      if (marks_[f] & kUnbalanced) use[C(f)].closed = false;
      if (marks_[f] & kNonManifold) use[C(f)].manifold = false;
    }
    return use;
  }

 private:
  const FacesRef& F_;
  ScratchArray<uint8_t> marks_;
};

// Faces on the same edge share its lower vertex: within that group, sorted
// by higher vertex, the first face on each higher vertex takes in the
// others (and, when asked, the edge's use is marked). The lower vertices are
// shared out among the threads.
void uniteFacesOnEachEdge(EdgesByLowerVertex& edges, Eigen::Index vertexCount, FaceSets& sets, EdgeUseMarks* marks,
                          bool threaded) {
  parallel_for_loop_no_reminder(
      static_cast<unsigned>(vertexCount),
      [&edges, &sets, marks](int begin, int end) {
        for (int lo = begin; lo < end; ++lo) {
          uint64_t* first = edges.entries.data() + edges.start[lo];
          uint64_t* last = edges.entries.data() + edges.start[lo + 1];
          sortEntries(first, last);
          for (const uint64_t* group = first; group != last;) {
            const uint64_t* e = group + 1;
            for (; e != last && (*e >> 32) == (*group >> 32); ++e)
              sets.unite(static_cast<int32_t>(*group & 0xFFFFFFFFu), static_cast<int32_t>(*e & 0xFFFFFFFFu));
            if (marks != nullptr && (*group >> 32) != static_cast<uint64_t>(lo)) marks->markEdge(lo, group, e);
            group = e;
          }
        }
      },
      threaded);
}

// C(f) = the rank of f's root among the roots: components numbered from 0
// in the order of their lowest face. Returns the number of components.
int labelByRoot(const FaceSets& sets, Eigen::VectorXi& C, bool threaded) {
  const auto faces = static_cast<unsigned>(C.size());
  const unsigned threads = parallelThreadCount();
  std::vector<int> rootsInChunk(threads, 0);
  parallel_for_loop_no_reminder(
      faces, threads,
      [&sets, &C, &rootsInChunk](int begin, int end, unsigned chunk) {
        for (int f = begin; f < end; ++f) {
          C(f) = sets.find(f);
          rootsInChunk[chunk] += C(f) == f;
        }
      },
      threaded);
  int count = 0;
  for (int& roots : rootsInChunk) count += std::exchange(roots, count);
  ScratchArray<int32_t> labelOfRoot(static_cast<size_t>(faces));
  parallel_for_loop_no_reminder(
      faces, threads,
      [&C, &rootsInChunk, &labelOfRoot](int begin, int end, unsigned chunk) {
        for (int f = begin; f < end; ++f) {
          if (C(f) == f) labelOfRoot[f] = rootsInChunk[chunk]++;
        }
      },
      threaded);
  parallel_for_loop_no_reminder(
      faces,
      [&C, &labelOfRoot](int begin, int end) {
        for (int f = begin; f < end; ++f) C(f) = labelOfRoot[C(f)];
      },
      threaded);
  return count;
}

}  // namespace

namespace {

int labelComponents(const FacesRef& F, Eigen::Index vertexCount, Eigen::VectorXi& C,
                    std::vector<ComponentEdgeUse>* edgeUse) {
  if (3 * F.rows() > std::numeric_limits<int32_t>::max() || vertexCount >= std::numeric_limits<int32_t>::max())
    throw std::length_error("too many faces or vertices for the face components");
  const bool threaded = F.rows() >= kThreadedFaces;
  EdgesByLowerVertex edges(F, vertexCount, threaded);
  FaceSets sets(F.rows(), threaded);
  std::optional<EdgeUseMarks> marks;
  if (edgeUse != nullptr) marks.emplace(F, threaded);
  uniteFacesOnEachEdge(edges, vertexCount, sets, marks ? &*marks : nullptr, threaded);
  C.resize(F.rows());
  const int count = labelByRoot(sets, C, threaded);
  if (edgeUse != nullptr) *edgeUse = marks->perComponent(C, count);
  return count;
}

}  // namespace

int facet_components(const FacesRef& F, Eigen::Index vertexCount, Eigen::VectorXi& C) {
  return labelComponents(F, vertexCount, C, nullptr);
}

int facet_components(const FacesRef& F, Eigen::Index vertexCount, Eigen::VectorXi& C,
                     std::vector<ComponentEdgeUse>& edgeUse) {
  return labelComponents(F, vertexCount, C, &edgeUse);
}

}  // namespace volcore::kernels
