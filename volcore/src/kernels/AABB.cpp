#include "kernels/AABB.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <utility>

#include "kernels/face_corners.h"
#include "kernels/mesh_fingerprint.h"
#include "kernels/point_triangle_squared_distance.h"
#include "kernels/ray_box_intersect.h"
#include "kernels/ray_triangle_intersect.h"
#include "parallel/ParallelThreadCount.h"
#include "parallel/ScratchArray.h"
#include "parallel/parallel_for_loop.h"

namespace volcore::kernels {

namespace {

// Node numbers are 32-bit: a tree over T faces has 2T - 1 nodes.
constexpr Eigen::Index kMaxFaces = Eigen::Index{1} << 30;

// Four floats handled at once; the fourth lane of a box is spare.
using Lanes = float __attribute__((vector_size(16)));

// A box being grown. A coordinate that is not a number never enters it (as
// with Eigen::AlignedBox::extend, which this mirrors).
struct GrowingBox {
  static constexpr float kHighest = std::numeric_limits<float>::max();
  Lanes min = {kHighest, kHighest, kHighest, kHighest};
  Lanes max = {-kHighest, -kHighest, -kHighest, -kHighest};

  void extend(const Lanes& lo, const Lanes& hi) {
    min = lo < min ? lo : min;
    max = hi > max ? hi : max;
  }
  // Growing a box by boxes grown over neighbouring runs, in order, makes
  // the box grown over the whole run: of equal coordinates (-0 and +0) both
  // keep the first.
  void extend(const GrowingBox& box) { extend(box.min, box.max); }

  Eigen::AlignedBox3f aligned() const {
    return Eigen::AlignedBox3f(Eigen::Vector3f(min[0], min[1], min[2]), Eigen::Vector3f(max[0], max[1], max[2]));
  }
};

// A face with the box of its corners; the face number rides in the spare
// lane of the box's maximum, where the box of a run of faces ignores it.
// Trivial, so that a list of them is left uninitialised until written.
struct BoxedFace {
  Lanes min;
  Lanes max;

  int32_t face() const { return std::bit_cast<int32_t>(max[3]); }
  void setFace(int32_t face) { max[3] = std::bit_cast<float>(face); }
};

// The face number of an entry of a face list.
int32_t faceOf(const BoxedFace& entry) { return entry.face(); }
int32_t faceOf(int32_t face) { return face; }

// A point against a node's box in four lanes at once, without branches:
// whether the box holds it, and its squared distance outside the box, both
// as Eigen::AlignedBox computes them (contains, squaredExteriorDistance).
struct PointAgainstBox {
  Lanes point;

  explicit PointAgainstBox(const Eigen::RowVector3f& p) : point{p(0), p(1), p(2), 0.0f} {}

  static Lanes minOf(const Eigen::AlignedBox3f& box) { return Lanes{box.min()(0), box.min()(1), box.min()(2), 0.0f}; }
  static Lanes maxOf(const Eigen::AlignedBox3f& box) { return Lanes{box.max()(0), box.max()(1), box.max()(2), 0.0f}; }

  bool inside(const Eigen::AlignedBox3f& box) const {
    const auto holds = (minOf(box) <= point) & (point <= maxOf(box));
    return holds[0] & holds[1] & holds[2];
  }

  // Along each axis the distance below the minimum, else above the maximum,
  // else 0; the squares summed in axis order.
  float squaredDistance(const Eigen::AlignedBox3f& box) const {
    const Lanes min = minOf(box), max = maxOf(box);
    const Lanes zero = {0.0f, 0.0f, 0.0f, 0.0f};
    const Lanes outside = point < min ? min - point : (point > max ? point - max : zero);
    const Lanes squared = outside * outside;
    return (squared[0] + squared[1]) + squared[2];
  }
};

// The box of a run of faces.
GrowingBox boxOf(const BoxedFace* faces, size_t count) {
  GrowingBox box;
  for (const BoxedFace* face = faces; face != faces + count; ++face) box.extend(face->min, face->max);
  return box;
}

// The boxes of two neighbouring runs of faces, [0, leftCount) and
// [leftCount, count), where the second is no longer than the first. Both
// are grown in one loop, each over its faces in order.
void boxesOfHalves(const BoxedFace* faces, size_t count, size_t leftCount, GrowingBox& leftBox, GrowingBox& rightBox) {
  const size_t rightCount = count - leftCount;
  for (size_t k = 0; k < rightCount; ++k) {
    leftBox.extend(faces[k].min, faces[k].max);
    rightBox.extend(faces[leftCount + k].min, faces[leftCount + k].max);
  }
  for (size_t k = rightCount; k < leftCount; ++k) leftBox.extend(faces[k].min, faces[k].max);
}

// Sort key of a coordinate: unsigned order of the keys is the order of the
// numbers, -0 and +0 are equal, and every NaN sorts after +infinity.
uint32_t sortKey(float value) {
  if (std::isnan(value)) return 0xffffffffu;
  if (value == 0.0f) value = 0.0f;
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}

// Throws std::out_of_range unless the vertex numbers of the faces [begin, end)
// are rows of V.
void requireVertexNumbersInRange(const VerticesRef& V, const FacesRef& F, size_t begin, size_t end) {
  bool outside = false;
  for (Eigen::Index f = static_cast<Eigen::Index>(begin); f < static_cast<Eigen::Index>(end); ++f)
    for (int k = 0; k < 3; ++k) outside |= static_cast<uint32_t>(F(f, k)) >= static_cast<uint64_t>(V.rows());
  if (outside) throw std::out_of_range("vertex number outside the vertex rows");
}

// The corners of a face, read straight from V.
struct Corners {
  const float* corner[3];

  Corners(const VerticesRef& V, const FacesRef& F, Eigen::Index row)
      : corner{V.data() + F(row, 0) * V.outerStride(), V.data() + F(row, 1) * V.outerStride(),
               V.data() + F(row, 2) * V.outerStride()} {}

  // Starts loading the corners, which are read soon after.
  void prefetch() const {
    for (const float* c : corner) __builtin_prefetch(c);
  }
};

// How many faces ahead what is read at random is loaded: the corners of faces
// in shuffled order, anywhere in V, and the boxes of faces taken in sorted
// order.
constexpr size_t kPrefetchFaces = 32;

// Face f with the box of its corners.
BoxedFace boxedFace(const Corners& corners, int32_t f) {
  GrowingBox box;
  for (const float* c : corners.corner) {
    const Lanes lanes = {c[0], c[1], c[2], 0.0f};
    box.extend(lanes, lanes);
  }
  BoxedFace boxed{box.min, box.max};
  boxed.setFace(f);
  return boxed;
}

// The axis along which the box is longest; the first of equal lengths.
int longestAxis(const Eigen::AlignedBox3f& box) {
  Eigen::Index axis = 0;
  box.diagonal().maxCoeff(&axis);
  return static_cast<int>(axis);
}

// Stable partition: the entries marked left first, each half in its former
// order. Branch-free, since which half a face goes to is unpredictable.
template <class Entry, class IsLeft>
void partitionStably(Entry* entries, size_t count, Entry* scratch, IsLeft isLeft) {
  size_t left = 0, right = 0;
  for (size_t k = 0; k < count; ++k) {
    const Entry entry = entries[k];
    const bool toLeft = isLeft(entry);
    entries[left] = entry;
    scratch[right] = entry;
    left += toLeft;
    right += !toLeft;
  }
  std::copy(scratch, scratch + right, entries + left);
}

// The passes of one build, each cut into count() parts run as one loop on the
// process's pool: part t of a pass is chunk t, taken by a helper or by the
// calling thread, which takes part in every pass. The parts of a pass never
// wait for one another, so they may also run one after another. A build
// in one part runs on the calling thread alone.
class BuildPasses {
 public:
  explicit BuildPasses(unsigned count) : count_(count) {}

  unsigned count() const { return count_; }

  // Runs pass(t) for t = 0 .. count() - 1 and returns once all have ended,
  // rethrowing the first exception one of them threw.
  template <class Pass>
  void each(const Pass& pass) const {
    if (count_ == 1) {
      pass(0u);
      return;
    }
    parallel_detail::runOnPool(count_, pass);
  }

  // Runs work(begin, end, chunk) on count() chunks of [0, size). The same
  // size always makes the same chunks.
  template <class Work>
  void eachChunk(size_t size, const Work& work) const {
    each([&](unsigned t) { work(size * t / count_, size * (t + 1) / count_, t); });
  }

 private:
  const unsigned count_;
};

// The faces are sorted along each axis by the sort key of their barycentre
// coordinate, equal keys in face order: as entries key << 32 | face, whose
// order as numbers is that order. The barycentre is
// (corner 0 + corner 1 + corner 2) / 3, summed in that order. One pass spreads
// the entries of every axis over buckets by the top bits of their key, stably
// (the chunks of faces in order); each bucket is then sorted by the lower
// bits on one thread, while it stays in the caches.
constexpr int kTopKeyBits = 11;
constexpr size_t kTopBuckets = size_t{1} << kTopKeyBits;
constexpr int kLowKeyBits = 32 - kTopKeyBits;
static_assert(2 * kTopKeyBits >= kLowKeyBits, "two digits of a bucket sort cover the lower bits");
// A bucket of fewer entries than a digit has values is sorted by comparison.
constexpr size_t kSmallBucket = kTopBuckets;

uint64_t faceEntry(uint32_t key, size_t face) { return uint64_t{key} << 32 | face; }
int32_t faceOfEntry(uint64_t entry) { return static_cast<int32_t>(entry); }
size_t bucketOfEntry(uint64_t entry) { return static_cast<size_t>(entry >> (32 + kLowKeyBits)); }

// Per chunk of faces, how many entries of each axis fall in each bucket (the
// x buckets, then the y and z ones), then where the chunk's next one goes.
using BucketCounts = std::array<size_t, 3 * kTopBuckets>;

// Turns the counts of the chunks into places: the buckets in order, and
// within a bucket the chunks in order. Returns where each bucket starts, and
// the end of the last.
std::vector<size_t> countsToPlaces(std::vector<BucketCounts>& counts) {
  std::vector<size_t> starts(3 * kTopBuckets + 1);
  size_t next = 0;
  for (size_t bucket = 0; bucket < 3 * kTopBuckets; ++bucket) {
    starts[bucket] = next;
    for (BucketCounts& chunk : counts) next += std::exchange(chunk[bucket], next);
  }
  starts.back() = next;
  return starts;
}

// One stable counting pass of entries on the digit from bit `shift` up.
void sortByDigit(const uint64_t* from, uint64_t* to, size_t count, int shift) {
  const auto digit = [shift](uint64_t entry) { return static_cast<size_t>(entry >> shift) & (kTopBuckets - 1); };
  std::array<size_t, kTopBuckets> places{};
  for (size_t k = 0; k < count; ++k) ++places[digit(from[k])];
  size_t next = 0;
  for (size_t& place : places) next += std::exchange(place, next);
  for (size_t k = 0; k < count; ++k) to[places[digit(from[k])]++] = from[k];
}

// Sorts the entries of a bucket, whose keys share their top bits, by two
// digits of the lower bits through scratch; a small one by comparison.
void sortBucket(uint64_t* entries, uint64_t* scratch, size_t count) {
  if (count < kSmallBucket) {
    std::sort(entries, entries + count);
    return;
  }
  sortByDigit(entries, scratch, count, 32);
  sortByDigit(scratch, entries, count, 32 + kTopKeyBits);
}

// The faces of the nodes being built, held three times, sorted along each
// axis: the faces of a node are the same range of the three lists. The x list
// carries each face's box, so that the boxes of a node's halves are gathered
// in one pass over neighbouring memory. Each list has a second buffer, where
// a split of the top levels moves the faces, and a split in a subtree sets
// aside a half in the subtree's own range (the sort leaves the boxes in face
// order in the x list's).
struct FaceLists {
  template <class Entry>
  struct List {
    ScratchArray<Entry> faces;
    ScratchArray<Entry> other;

    explicit List(size_t count) : faces(count), other(count) {}
  };
  List<BoxedFace> byX;
  List<int32_t> byY;
  List<int32_t> byZ;

  explicit FaceLists(size_t count) : byX(count), byY(count), byZ(count) {}

  // visit(axis, list) for each list.
  template <class Visit>
  void visitLists(Visit visit) {
    visit(0, byX);
    visit(1, byY);
    visit(2, byZ);
  }
  // visit(list) for the list of the axis.
  template <class Visit>
  void visitList(int axis, Visit visit) {
    visitLists([&](int listAxis, auto& list) {
      if (listAxis == axis) visit(list);
    });
  }
  // Makes the second buffers the lists, once a level's splits moved the faces there.
  void swapBuffers() {
    visitLists([](int, auto& list) { std::swap(list.faces, list.other); });
  }
};

// Sorts the faces along the three axes into the lists (see kTopKeyBits) in
// the build's passes.
class AxisSort {
 public:
  AxisSort(const VerticesRef& V, const FacesRef& F, const BuildPasses& passes)
      : V_(V),
        F_(F),
        faces_(static_cast<size_t>(F.rows())),
        passes_(passes),
        entries_(3 * faces_),
        spread_(3 * faces_) {}

  // Returns the box of all faces, grown in x order.
  GrowingBox sortInto(FaceLists& lists) {
    std::vector<BucketCounts> counts(passes_.count(), BucketCounts{});
    scan(counts, lists);
    const std::vector<size_t> bucketStarts = countsToPlaces(counts);
    spread(counts);
    sortBuckets(bucketStarts, lists);
    return gatherBoxes(lists);
  }

 private:
  // Makes the entries of the faces, axis by axis in face order, and counts
  // them by bucket; puts each face with its box, in face order, in the x
  // list's second buffer for gatherBoxes. Each chunk checks the vertex
  // numbers of its faces before it reads their corners.
  void scan(std::vector<BucketCounts>& counts, FaceLists& lists) {
    BoxedFace* const boxed = lists.byX.other.data();
    passes_.eachChunk(faces_, [&](size_t begin, size_t end, unsigned chunk) {
      requireVertexNumbersInRange(V_, F_, begin, end);
      BucketCounts& count = counts[chunk];
      for (size_t f = begin; f < end; ++f) {
        if (f + kPrefetchFaces < end) Corners(V_, F_, static_cast<Eigen::Index>(f + kPrefetchFaces)).prefetch();
        const Corners corners(V_, F_, static_cast<Eigen::Index>(f));
        for (int axis = 0; axis < 3; ++axis) {
          const float sum = corners.corner[0][axis] + corners.corner[1][axis] + corners.corner[2][axis];
          const uint64_t entry = faceEntry(sortKey(sum / 3.0f), f);
          entries_[axis * faces_ + f] = entry;
          ++count[axis * kTopBuckets + bucketOfEntry(entry)];
        }
        boxed[f] = boxedFace(corners, static_cast<int32_t>(f));
      }
    });
  }

  // Moves each chunk's entries to its places in the buckets.
  void spread(std::vector<BucketCounts>& places) {
    passes_.eachChunk(faces_, [&](size_t begin, size_t end, unsigned chunk) {
      for (int axis = 0; axis < 3; ++axis) {
        const uint64_t* const entries = entries_.data() + axis * faces_;
        size_t* const place = places[chunk].data() + axis * kTopBuckets;
        for (size_t f = begin; f < end; ++f) spread_[place[bucketOfEntry(entries[f])]++] = entries[f];
      }
    });
  }

  // Sorts the buckets, each thread those that start in its share of the
  // entries. The faces of the y and z buckets go to their lists; the x
  // entries stay, sorted, for gatherBoxes.
  void sortBuckets(const std::vector<size_t>& bucketStarts, FaceLists& lists) {
    passes_.each([&](unsigned t) {
      for (size_t bucket = 0; bucket < 3 * kTopBuckets; ++bucket) {
        const size_t begin = bucketStarts[bucket], count = bucketStarts[bucket + 1] - begin;
        if (begin * passes_.count() / (3 * faces_) != t) continue;
        uint64_t* const sorted = spread_.data() + begin;
        sortBucket(sorted, entries_.data() + begin, count);
        const size_t axis = bucket / kTopBuckets;
        if (axis == 0) continue;
        int32_t* const faces = (axis == 1 ? lists.byY : lists.byZ).faces.data() + (begin - axis * faces_);
        for (size_t k = 0; k < count; ++k) faces[k] = faceOfEntry(sorted[k]);
      }
    });
  }

  // Writes the x list: the faces in x order, each with its box, taken from
  // the boxes in face order. Returns the box of all faces grown in x order:
  // the boxes of the chunks merged in order.
  GrowingBox gatherBoxes(FaceLists& lists) {
    const uint64_t* const sorted = spread_.data();
    const BoxedFace* const inFaceOrder = lists.byX.other.data();
    BoxedFace* const byX = lists.byX.faces.data();
    std::vector<GrowingBox> chunkBoxes(passes_.count());
    passes_.eachChunk(faces_, [&](size_t begin, size_t end, unsigned chunk) {
      for (size_t rank = begin; rank < end; ++rank) {
        if (rank + kPrefetchFaces < end) __builtin_prefetch(&inFaceOrder[faceOfEntry(sorted[rank + kPrefetchFaces])]);
        byX[rank] = inFaceOrder[faceOfEntry(sorted[rank])];
        chunkBoxes[chunk].extend(byX[rank].min, byX[rank].max);
      }
    });
    GrowingBox box;
    for (const GrowingBox& chunkBox : chunkBoxes) box.extend(chunkBox);
    return box;
  }

  const VerticesRef& V_;
  const FacesRef& F_;
  size_t faces_;
  const BuildPasses& passes_;
  // The entries in face order, later the scratch of the bucket sorts.
  ScratchArray<uint64_t> entries_;
  // The entries spread over the buckets, where they are sorted.
  ScratchArray<uint64_t> spread_;
};

// The left half of a node over count faces: ceil(count/2) faces.
size_t leftHalf(size_t count) { return (count + 1) / 2; }

// Writes the inner node over count faces with the box at index, the right
// child after the 2 * leftHalf(count) - 1 nodes of the left subtree; returns
// the axis of its split.
int putInnerNode(AABB::Node* nodes, int32_t index, size_t count, const GrowingBox& box) {
  const Eigen::AlignedBox3f aligned = box.aligned();
  new (&nodes[index]) AABB::Node{aligned, index + static_cast<int32_t>(2 * leftHalf(count)), -1};
  return longestAxis(aligned);
}

// Writes the leaf of the face at index.
void putLeaf(AABB::Node* nodes, int32_t index, const BoxedFace& face) {
  new (&nodes[index]) AABB::Node{boxOf(&face, 1).aligned(), -1, face.face()};
}

// Hands the splits to the split hook, one call at a time however many
// threads report splits.
class SplitReporter {
 public:
  explicit SplitReporter(const AABB::SplitHook& onSplit) : onSplit_(onSplit) {}

  bool wanted() const { return static_cast<bool>(onSplit_); }
  void report(size_t splits) {
    if (!wanted()) return;
    std::lock_guard lock(mutex_);
    for (; splits > 0; --splits) onSplit_();
  }

 private:
  const AABB::SplitHook& onSplit_;
  std::mutex mutex_;
};

// A node of the top levels, or the root of a subtree: over the faces
// [begin, begin + count) of the lists.
struct LevelNode {
  int32_t index;
  size_t begin;
  size_t count;
  GrowingBox box;
};

// Splits the nodes of the top levels, one level at a time, all threads
// sharing each node: every node's range is cut into as many pieces as
// threads, and thread t takes piece t of every node, so that the shares stay
// even however few the nodes. The faces move to the second buffers, each
// half in the order it had, which is what the stable partitions of a split
// on one thread make.
class TopLevelSplits {
 public:
  TopLevelSplits(FaceLists& lists, AABB::Node* nodes, SplitReporter& reporter, const BuildPasses& passes)
      : lists_(lists),
        nodes_(nodes),
        reporter_(reporter),
        passes_(passes),
        pieces_(passes.count()),
        sides_(lists.byX.faces.size()) {}

  // Writes the level's nodes and splits them; returns their children.
  std::vector<LevelNode> split(const std::vector<LevelNode>& level) {
    std::vector<int> axes;
    for (const LevelNode& node : level) axes.push_back(putInnerNode(nodes_, node.index, node.count, node.box));
    reporter_.report(level.size());
    markLeftHalves(level, axes);
    return moveHalves(level, placeHalves(level));
  }

 private:
  // Where the next face of each half of a piece of a list goes.
  struct HalfPlaces {
    size_t left;
    size_t right;
  };

  std::pair<size_t, size_t> piece(const LevelNode& node, unsigned t) const {
    return {node.begin + node.count * t / pieces_, node.begin + node.count * (t + 1) / pieces_};
  }
  size_t pieceIndex(size_t node, unsigned t) const { return node * pieces_ + t; }

  // Sets the side of every face: 1 in its node's left half along the node's
  // axis, else 0.
  void markLeftHalves(const std::vector<LevelNode>& level, const std::vector<int>& axes) {
    passes_.each([&](unsigned t) {
      for (size_t i = 0; i < level.size(); ++i) {
        const std::pair<size_t, size_t> range = piece(level[i], t);
        const size_t begin = range.first, end = range.second;
        const size_t leftEnd = level[i].begin + leftHalf(level[i].count);
        lists_.visitList(axes[i], [&](auto& list) {
          for (size_t k = begin; k < end; ++k) sides_[faceOf(list.faces[k])] = k < leftEnd;
        });
      }
    });
  }

  // Counts the left faces of every piece of every list, then lays out the
  // halves: the pieces' left faces in piece order from the node's start, their
  // right faces likewise from the node's middle.
  std::vector<std::array<HalfPlaces, 3>> placeHalves(const std::vector<LevelNode>& level) {
    std::vector<std::array<size_t, 3>> lefts(level.size() * pieces_);
    passes_.each([&](unsigned t) {
      for (size_t i = 0; i < level.size(); ++i) {
        const std::pair<size_t, size_t> range = piece(level[i], t);
        const size_t begin = range.first, end = range.second;
        lists_.visitLists([&](int axis, auto& list) {
          size_t left = 0;
          for (size_t k = begin; k < end; ++k) left += sides_[faceOf(list.faces[k])];
          lefts[pieceIndex(i, t)][axis] = left;
        });
      }
    });
    std::vector<std::array<HalfPlaces, 3>> places(level.size() * pieces_);
    for (size_t i = 0; i < level.size(); ++i) {
      for (int axis = 0; axis < 3; ++axis) {
        HalfPlaces next{level[i].begin, level[i].begin + leftHalf(level[i].count)};
        for (unsigned t = 0; t < pieces_; ++t) {
          const std::pair<size_t, size_t> range = piece(level[i], t);
          const size_t begin = range.first, end = range.second;
          const size_t left = lefts[pieceIndex(i, t)][axis];
          places[pieceIndex(i, t)][axis] = next;
          next.left += left;
          next.right += end - begin - left;
        }
      }
    }
    return places;
  }

  // Moves the faces of every piece to the places of their halves in the
  // second buffers, gathering the boxes of each piece's x halves; returns
  // the children, whose boxes are those of their pieces merged in order.
  std::vector<LevelNode> moveHalves(const std::vector<LevelNode>& level,
                                    const std::vector<std::array<HalfPlaces, 3>>& places) {
    std::vector<std::array<GrowingBox, 2>> halfBoxes(level.size() * pieces_);
    passes_.each([&](unsigned t) {
      for (size_t i = 0; i < level.size(); ++i) {
        const std::pair<size_t, size_t> range = piece(level[i], t);
        const size_t begin = range.first, end = range.second;
        const std::array<HalfPlaces, 3>& first = places[pieceIndex(i, t)];
        const HalfPlaces xEnd = moveFaces(lists_.byX, begin, end, first[0]);
        moveFaces(lists_.byY, begin, end, first[1]);
        moveFaces(lists_.byZ, begin, end, first[2]);
        const BoxedFace* const movedX = lists_.byX.other.data();
        halfBoxes[pieceIndex(i, t)] = {boxOf(movedX + first[0].left, xEnd.left - first[0].left),
                                       boxOf(movedX + first[0].right, xEnd.right - first[0].right)};
      }
    });
    lists_.swapBuffers();
    std::vector<LevelNode> children;
    for (size_t i = 0; i < level.size(); ++i) {
      const LevelNode& node = level[i];
      const size_t leftCount = leftHalf(node.count);
      GrowingBox leftBox, rightBox;
      for (unsigned t = 0; t < pieces_; ++t) {
        leftBox.extend(halfBoxes[pieceIndex(i, t)][0]);
        rightBox.extend(halfBoxes[pieceIndex(i, t)][1]);
      }
      children.push_back(LevelNode{node.index + 1, node.begin, leftCount, leftBox});
      children.push_back(LevelNode{node.index + static_cast<int32_t>(2 * leftCount), node.begin + leftCount,
                                   node.count - leftCount, rightBox});
    }
    return children;
  }

  // Moves the faces [begin, end) of a list to the places of their halves in
  // its second buffer, from `at` on; returns the places after them.
  template <class List>
  HalfPlaces moveFaces(List& list, size_t begin, size_t end, HalfPlaces at) const {
    for (size_t k = begin; k < end; ++k) {
      const auto entry = list.faces[k];
      const bool left = sides_[faceOf(entry)];
      list.other[left ? at.left : at.right] = entry;
      at.left += left;
      at.right += !left;
    }
    return at;
  }

  FaceLists& lists_;
  AABB::Node* nodes_;
  SplitReporter& reporter_;
  const BuildPasses& passes_;
  // Every node is cut into one piece per thread.
  unsigned pieces_;
  // A byte per face, 1 when it goes to the left half of its node's split.
  // Bytes, not bits: the threads set the sides of neighbouring faces at once.
  ScratchArray<uint8_t> sides_;
};

// Builds subtrees on one thread, depth first, each into its own ranges of the
// nodes (a subtree over n faces takes 2n - 1 nodes) and of the lists. A split
// takes the first ceil(n/2) faces of the list of its axis and partitions the
// two other lists stably into the same halves, through the second buffers.
class SubtreeBuilder {
 public:
  SubtreeBuilder(FaceLists& lists, AABB::Node* nodes, SplitReporter& reporter)
      : lists_(lists), nodes_(nodes), reporter_(reporter), marks_(lists.byX.faces.size() / 64 + 1, 0) {}

  // Builds the subtree, then hands over the splits not reported yet. None of
  // its faces was marked by this builder before: all their marks are 0.
  void build(const LevelNode& subtree) {
    build(subtree.index, subtree.begin, subtree.count, false, subtree.box);
    reporter_.report(std::exchange(pendingSplits_, 0));
  }

 private:
  // Splits are handed to the reporter in batches: threads seldom meet at its lock.
  static constexpr size_t kSplitBatch = 4096;

  // Writes the node over the faces [begin, begin + count), whose mark is
  // mark, at index and the nodes below it after it, depth first.
  void build(int32_t index, size_t begin, size_t count, bool mark, const GrowingBox& box) {
    if (count == 1) {
      putLeaf(nodes_, index, lists_.byX.faces[begin]);
      return;
    }
    const int axis = putInnerNode(nodes_, index, count, box);
    if (reporter_.wanted() && ++pendingSplits_ == kSplitBatch) reporter_.report(std::exchange(pendingSplits_, 0));
    if (count == 2) {
      putLeavesInRankOrder(index + 1, begin, axis);
      return;
    }
    const size_t leftCount = leftHalf(count);
    GrowingBox leftBox, rightBox;
    split(axis, begin, count, leftCount, mark, leftBox, rightBox);
    build(index + 1, begin, leftCount, !mark, leftBox);
    build(index + static_cast<int32_t>(2 * leftCount), begin + leftCount, count - leftCount, mark, rightBox);
  }

  // The two leaves of a node of two faces, the lower ranked along the axis
  // first, without reordering the lists.
  void putLeavesInRankOrder(int32_t index, size_t begin, int axis) {
    const BoxedFace* const byX = &lists_.byX.faces[begin];
    const int32_t lowest = axis == 0 ? byX[0].face() : (axis == 1 ? lists_.byY : lists_.byZ).faces[begin];
    const bool inOrder = byX[0].face() == lowest;
    putLeaf(nodes_, index, byX[!inOrder]);
    putLeaf(nodes_, index + 1, byX[inOrder]);
  }

  // Reorders the node's faces into its halves and gathers their boxes. A
  // partition moves the right half, at most floor(n/2) faces, through the
  // second buffer, and may write one place past it: all within the node's
  // range.
  void split(int axis, size_t begin, size_t count, size_t leftCount, bool mark, GrowingBox& leftBox,
             GrowingBox& rightBox) {
    uint64_t* const marks = marks_.data();
    lists_.visitList(axis, [&](auto& list) {
      for (size_t k = begin; k < begin + leftCount; ++k) {
        const int32_t face = faceOf(list.faces[k]);
        marks[face >> 6] ^= uint64_t{1} << (face & 63);
      }
    });
    const auto isLeft = [marks, mark](const auto& entry) {
      const int32_t face = faceOf(entry);
      return static_cast<bool>((marks[face >> 6] >> (face & 63)) & 1) != mark;
    };
    lists_.visitLists([&](int listAxis, auto& list) {
      if (listAxis != axis) partitionStably(&list.faces[begin], count, &list.other[begin], isLeft);
    });
    boxesOfHalves(&lists_.byX.faces[begin], count, leftCount, leftBox, rightBox);
  }

  FaceLists& lists_;
  AABB::Node* nodes_;
  SplitReporter& reporter_;
  size_t pendingSplits_ = 0;
  // One bit per face, this builder's own: no other thread touches its words.
  // All the faces of a node share the node's mark; a split flips the marks
  // of its left half, so that each half again shares one mark (the left
  // child's the flipped one) and no mark needs resetting.
  std::vector<uint64_t> marks_;
};

// The top levels are split by all threads together until the subtrees,
// handed out to the threads in rounds (whole subtrees of about equal size),
// keep them busy 7/8 of the time: 8 subtrees for 8 threads, 16 for 6.
bool subtreesKeepThreadsBusy(size_t subtrees, unsigned threads) {
  const size_t rounds = (subtrees + threads - 1) / threads;
  return 8 * subtrees >= 7 * rounds * threads;
}
// No subtree is made smaller than this.
constexpr size_t kMinSubtreeFaces = 1024;

// How many top levels are split by all threads together; none on one thread,
// which builds the whole tree as one subtree.
int topLevelCount(size_t faces, unsigned threads) {
  if (threads == 1) return 0;
  int levels = 0;
  while (!subtreesKeepThreadsBusy(size_t{1} << levels, threads) && (faces >> (levels + 1)) >= kMinSubtreeFaces)
    ++levels;
  return levels;
}

// Builds the tree over the faces F of V into nodes, room for 2 * F.rows() - 1:
// sorts the faces along the axes, splits the top levels with all threads
// together, then builds the subtrees below them, each on one thread into its
// own range of nodes. Each step makes what a build on one thread makes, so
// the tree is the same node for node.
void buildTree(const VerticesRef& V, const FacesRef& F, const AABB::SplitHook& onSplit, AABB::Node* nodes) {
  const size_t faces = static_cast<size_t>(F.rows());
  FaceLists lists(faces);
  SplitReporter reporter(onSplit);
  const BuildPasses passes(F.rows() >= AABB::kParallelBuildFaces ? parallelThreadCount() : 1u);
  std::vector<LevelNode> level{LevelNode{0, 0, faces, AxisSort(V, F, passes).sortInto(lists)}};
  TopLevelSplits topLevels(lists, nodes, reporter, passes);
  for (int depth = topLevelCount(faces, passes.count()); depth > 0; --depth) level = topLevels.split(level);
  std::atomic<size_t> next{0};
  passes.each([&](unsigned) {
    SubtreeBuilder builder(lists, nodes, reporter);
    for (size_t k = next++; k < level.size(); k = next++) builder.build(level[k]);
  });
}

}  // namespace

void AABB::FreeNodes::operator()(Node* nodes) const { std::free(nodes); }

AABB::NodeArray AABB::allocateNodes(int32_t count) {
  return NodeArray(static_cast<Node*>(allocateHugePageAligned(sizeof(Node) * static_cast<size_t>(count))));
}

AABB::AABB() { deinit(); }

void AABB::deinit() {
  nodes_ = allocateNodes(1);
  new (nodes_.get()) Node{};
  nodeCount_ = 1;
  source_.reset();
}

void AABB::init(const VerticesRef& V, const FacesRef& F, const SplitHook& onSplit) {
  deinit();
  if (F.rows() > kMaxFaces) throw std::length_error("too many faces for one query tree");
  if (V.size() > 0 && F.size() > 0) {
    const int32_t count = static_cast<int32_t>(2 * F.rows() - 1);
    NodeArray nodes = allocateNodes(count);
    buildTree(V, F, onSplit, nodes.get());
    nodes_ = std::move(nodes);
    nodeCount_ = count;
  }
  source_ = Source{V.rows(), F.rows(), mesh_fingerprint(V, F)};
}

bool AABB::built_from(const VerticesRef& V, const FacesRef& F) const {
  return source_ && source_->vertexRows == V.rows() && source_->faceRows == F.rows() &&
         source_->fingerprint == mesh_fingerprint(V, F);
}

void AABB::check_rows(const VerticesRef& V, const FacesRef& F) const {
  if (!source_ || source_->vertexRows != V.rows() || source_->faceRows != F.rows())
    throw std::invalid_argument(kBuiltFromAnotherMesh);
}

float AABB::squared_distance(const VerticesRef& V, const FacesRef& F, const Eigen::RowVector3f& p, float low_sqr_d,
                             float up_sqr_d, int& i, Eigen::RowVector3f& c) const {
  i = -1;
  if (low_sqr_d > up_sqr_d) return low_sqr_d;
  if (empty()) return up_sqr_d;
  check_rows(V, F);
  return squaredDistanceBelow(root(), (node_count() + 1) / 2, V, F, p, low_sqr_d, up_sqr_d, i, c);
}

float AABB::squared_distance(const VerticesRef& V, const FacesRef& F, const Eigen::RowVector3f& p, int& i,
                             Eigen::RowVector3f& c) const {
  return squared_distance(V, F, p, 0.0f, std::numeric_limits<float>::infinity(), i, c);
}

float AABB::squaredDistanceBelow(int32_t index, int32_t count, const VerticesRef& V, const FacesRef& F,
                                 const Eigen::RowVector3f& p, float low_sqr_d, float up_sqr_d, int& i,
                                 Eigen::RowVector3f& c) const {
  if (low_sqr_d > up_sqr_d) return low_sqr_d;
  float sqr_d = up_sqr_d;
  const Node& node = nodes_[index];
  if (is_leaf(index)) {
    const auto corners = face_corners(V, F, node.primitive);
    Eigen::RowVector3f closest;
    const float candidate = point_triangle_squared_distance(p, corners[0], corners[1], corners[2], closest);
    if (candidate < sqr_d) {
      sqr_d = candidate;
      i = node.primitive;
      c = closest;
    }
    return sqr_d;
  }
  const int32_t children[2] = {left(index), right(index)};
  const int32_t childCounts[2] = {(count + 1) / 2, count - (count + 1) / 2};
  // Two levels ahead: the search goes on to these grandchildren after
  // looking at the children's boxes.
  prefetchLevelBelow(index, count, 2);
  // A leaf's face row is needed next when the leaf is searched.
  for (int side = 0; side < 2; ++side)
    if (childCounts[side] == 1) __builtin_prefetch(F.data() + nodes_[children[side]].primitive * F.outerStride());
  bool looked[2] = {false, false};
  const auto look = [&](int side) {
    int childFace = -1;
    Eigen::RowVector3f childClosest = c;
    const float candidate =
        squaredDistanceBelow(children[side], childCounts[side], V, F, p, low_sqr_d, sqr_d, childFace, childClosest);
    if (candidate < sqr_d) {
      sqr_d = candidate;
      i = childFace;
      c = childClosest;
    }
    looked[side] = true;
  };
  // A child whose box holds p must be searched; the others only while their
  // box is nearer than the best face so far, the nearer box first.
  const PointAgainstBox point(p);
  for (int side = 0; side < 2; ++side)
    if (point.inside(nodes_[children[side]].box)) look(side);
  const float boxDistance[2] = {point.squaredDistance(nodes_[children[0]].box),
                                point.squaredDistance(nodes_[children[1]].box)};
  const int first = boxDistance[0] < boxDistance[1] ? 0 : 1;
  for (const int side : {first, 1 - first})
    if (!looked[side] && boxDistance[side] < sqr_d) look(side);
  return sqr_d;
}

void AABB::prefetchLevelBelow(int32_t index, int32_t count, int levels) const {
  if (count < 2) return;
  const int32_t leftCount = (count + 1) / 2;
  const int32_t children[2] = {index + 1, index + 2 * leftCount};
  if (levels == 1) {
    for (const int32_t child : children) __builtin_prefetch(&nodes_[child]);
    return;
  }
  prefetchLevelBelow(children[0], leftCount, levels - 1);
  prefetchLevelBelow(children[1], count - leftCount, levels - 1);
}

void AABB::prefetchChildren(int32_t index) const {
  const Node& node = nodes_[index];
  if (node.right == -1) return;
  __builtin_prefetch(&nodes_[index + 1]);
  __builtin_prefetch(&nodes_[node.right]);
}

struct AABB::RayQuery {
  const VerticesRef& V;
  const FacesRef& F;
  RayForBoxes forBoxes;
  Eigen::Vector3d originD;
  Eigen::Vector3d dirD;

  // The hit of the ray with face f at t > 0, if any.
  bool hitFace(int32_t f, Hit& hit) const {
    const auto corners = face_corners(V, F, f);
    double t = 0, u = 0, v = 0;
    if (!ray_triangle_intersect(originD, dirD, corners[0].transpose().cast<double>(),
                                corners[1].transpose().cast<double>(), corners[2].transpose().cast<double>(), t, u,
                                v) ||
        !(t > 0))
      return false;
    hit = {f, -1, static_cast<float>(u), static_cast<float>(v), static_cast<float>(t)};
    return true;
  }
};

bool AABB::intersect_ray(const VerticesRef& V, const FacesRef& F, const Eigen::RowVector3f& origin,
                         const Eigen::RowVector3f& dir, std::vector<Hit>& hits) const {
  hits.clear();
  if (empty()) return false;
  check_rows(V, F);
  const RayQuery ray{V, F, RayForBoxes(origin, dir), origin.transpose().cast<double>(), dir.transpose().cast<double>()};
  collectHits(root(), ray, hits);
  return !hits.empty();
}

void AABB::collectHits(int32_t index, const RayQuery& ray, std::vector<Hit>& hits) const {
  float tmin = 0, tmax = 0;
  const Node& node = nodes_[index];
  if (!ray_box_intersect(ray.forBoxes, node.box, 0.0f, std::numeric_limits<float>::max(), tmin, tmax)) return;
  if (is_leaf(index)) {
    Hit hit;
    if (ray.hitFace(node.primitive, hit)) hits.push_back(hit);
    return;
  }
  prefetchChildren(index);
  collectHits(left(index), ray, hits);
  collectHits(right(index), ray, hits);
}

bool AABB::intersect_ray(const VerticesRef& V, const FacesRef& F, const Eigen::RowVector3f& origin,
                         const Eigen::RowVector3f& dir, Hit& hit) const {
  if (empty()) return false;
  check_rows(V, F);
  const RayQuery ray{V, F, RayForBoxes(origin, dir), origin.transpose().cast<double>(), dir.transpose().cast<double>()};
  return firstHit(root(), ray, std::numeric_limits<float>::infinity(), hit);
}

bool AABB::firstHit(int32_t index, const RayQuery& ray, float min_t, Hit& hit) const {
  float tmin = 0, tmax = 0;
  const Node& node = nodes_[index];
  if (!ray_box_intersect(ray.forBoxes, node.box, 0.0f, min_t, tmin, tmax)) return false;
  if (is_leaf(index)) return ray.hitFace(node.primitive, hit);
  prefetchChildren(index);
  bool found = false;
  for (const int32_t child : {left(index), right(index)}) {
    Hit childHit;
    if (firstHit(child, ray, min_t, childHit) && childHit.t < min_t) {
      min_t = childHit.t;
      hit = childHit;
      found = true;
    }
  }
  return found;
}

void AABB::faces_meeting_box(const Eigen::AlignedBox3f& box, std::vector<int32_t>& faces) const {
  if (empty()) return;
  std::vector<int32_t> pending{root()};
  while (!pending.empty()) {
    const int32_t index = pending.back();
    pending.pop_back();
    if (!nodes_[index].box.intersects(box)) continue;
    if (is_leaf(index)) {
      faces.push_back(nodes_[index].primitive);
    } else {
      pending.push_back(right(index));
      pending.push_back(left(index));
    }
  }
}

}  // namespace volcore::kernels
