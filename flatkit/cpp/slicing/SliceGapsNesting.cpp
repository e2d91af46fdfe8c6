// Gap joining of open chains and nesting of contours. Both follow the plain
// rules (every later chain, every later contour) but look candidates up in
// spatial indexes: a pass of the joining only at chain ends near the chain,
// the nesting only at contours whose box holds the contour. Unwelded soups
// and plates of many islands so stay near linear.
#include "slicing/SliceGapsNesting.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory_resource>
#include <set>
#include <span>
#include <utility>

#include "slicing/SliceArena.h"

namespace flatkit {

namespace {

// Entries grouped by cell (a 64-bit key, never ~0), built once and then
// only read: the entries of a cell lie together, in the order given, and an
// open-addressing table (power-of-two size at least twice the entries,
// linear probing) finds them.
template <class Entry>
class SliceCellTable {
 public:
  // keyOf(k) and entryOf(k) for k from 0 to n; keyOf is called twice.
  template <class KeyOf, class EntryOf>
  void Build(size_t n, KeyOf&& keyOf, EntryOf&& entryOf) {
    size_t size = 16;
    while (size < 2 * n) size *= 2;
    slots_.assign(size, Slot{});
    for (size_t k = 0; k < n; ++k) {
      Slot& slot = slots_[probe(keyOf(k))];
      slot.key = keyOf(k);
      ++slot.count;
    }
    uint32_t offset = 0;
    for (Slot& slot : slots_) {
      slot.begin = offset;
      offset += slot.count;
      slot.count = 0;
    }
    entries_.resize(n);
    for (size_t k = 0; k < n; ++k) {
      Slot& slot = slots_[probe(keyOf(k))];
      entries_[slot.begin + slot.count++] = entryOf(k);
    }
  }

  std::span<const Entry> Find(uint64_t key) const {
    const Slot& slot = slots_[probe(key)];
    return {entries_.data() + slot.begin, slot.key == key ? slot.count : 0};
  }

 private:
  static constexpr uint64_t kEmpty = ~uint64_t{0};
  struct Slot {
    uint64_t key = kEmpty;
    uint32_t begin = 0, count = 0;
  };

  // The slot of the key, or the empty slot where it would go.
  size_t probe(uint64_t key) const {
    const size_t mask = slots_.size() - 1;
    uint64_t h = key * 0x9E3779B97F4A7C15ull;
    for (size_t slot = (h ^ (h >> 32)) & mask;; slot = (slot + 1) & mask) {
      if (slots_[slot].key == key || slots_[slot].key == kEmpty) return slot;
    }
  }

  std::pmr::vector<Slot> slots_{SliceArenaBlocks()};
  std::pmr::vector<Entry> entries_{SliceArenaBlocks()};
};

// The kinds of joining two open chains A (slot i) and B (slot j), in the
// order they are tested.
enum class SliceJoin { kAThenB, kAThenReversedB, kReversedAThenB, kBThenA };

// The open chains as paths through one pool of points: each point links to
// its neighbours in its chain without a direction, so that a chain turns
// round (its ends swap) and joins another (their ends link) in constant time.
// Joining makes no new end: the ends of a pass are among those it began with.
class SliceJoinChains {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  explicit SliceJoinChains(std::vector<SlicerChain>& open) {
    size_t points = 0;
    for (const SlicerChain& chain : open) points += chain.size();
    nodes_.reserve(points);
    ends_.reserve(open.size());
    for (SlicerChain& chain : open) {
      const auto first = static_cast<uint32_t>(nodes_.size());
      for (auto& point : chain) {
        const auto index = static_cast<uint32_t>(nodes_.size());
        nodes_.push_back({std::move(point), {index == first ? kNone : index - 1, kNone}, kNone});
        if (index != first) nodes_[index - 1].link[1] = index;
      }
      const auto slot = static_cast<uint32_t>(ends_.size());
      ends_.push_back({first, static_cast<uint32_t>(nodes_.size() - 1)});
      nodes_[ends_.back()[0]].endOf = nodes_[ends_.back()[1]].endOf = slot;
    }
  }

  size_t size() const { return ends_.size(); }
  uint32_t FrontNode(size_t slot) const { return ends_[slot][0]; }
  uint32_t BackNode(size_t slot) const { return ends_[slot][1]; }
  const SlicerPoint& Point(uint32_t node) const { return *nodes_[node].point; }
  const SlicerPoint& Front(size_t slot) const { return Point(FrontNode(slot)); }
  const SlicerPoint& Back(size_t slot) const { return Point(BackNode(slot)); }
  // The slot whose chain ends at the node, or kNone.
  uint32_t EndOf(uint32_t node) const { return nodes_[node].endOf; }
  void Reverse(size_t slot) { std::swap(ends_[slot][0], ends_[slot][1]); }

  // Slot `into` becomes the chain of slot `first` followed by that of `second`.
  void Join(size_t into, size_t first, size_t second) {
    const uint32_t from = ends_[first][1], to = ends_[second][0];
    freeLink(from) = to;
    freeLink(to) = from;
    nodes_[from].endOf = nodes_[to].endOf = kNone;
    ends_[into] = {ends_[first][0], ends_[second][1]};
    nodes_[ends_[into][0]].endOf = nodes_[ends_[into][1]].endOf = static_cast<uint32_t>(into);
  }

  // The points of a slot's chain in order.
  SlicerChain Take(size_t slot) {
    SlicerChain points;
    for (uint32_t previous = kNone, at = ends_[slot][0]; at != kNone;) {
      Node& node = nodes_[at];
      points.push_back(std::move(node.point));
      const uint32_t next = node.link[0] != previous ? node.link[0] : node.link[1];
      previous = at;
      at = at == ends_[slot][1] ? kNone : next;
    }
    return points;
  }

 private:
  struct Node {
    std::shared_ptr<SlicerPoint> point;
    uint32_t link[2];
    uint32_t endOf;
  };

  // The unused link of a chain end.
  uint32_t& freeLink(uint32_t end) { return nodes_[end].link[nodes_[end].link[0] == kNone ? 0 : 1]; }

  std::pmr::vector<Node> nodes_{SliceArenaBlocks()};
  std::pmr::vector<std::array<uint32_t, 2>> ends_{SliceArenaBlocks()};  // front, back nodes
};

// The chain ends at the start of a pass in square cells at least half as
// wide as the joining reach: the 25 cells around a point hold every end
// within reach of it, and a search usually ends in the nine nearest. Readers
// ask the chains whether a node still ends one.
class SliceEndGrid {
 public:
  struct Entry {
    double x, y;
    uint32_t node;
  };

  SliceEndGrid(double reach, const SliceJoinChains& chains, const std::vector<bool>& consumed) {
    std::pmr::vector<uint32_t> ends(SliceArenaBlocks());
    ends.reserve(2 * chains.size());
    for (size_t slot = 0; slot < chains.size(); ++slot) {
      if (!consumed[slot]) ends.insert(ends.end(), {chains.FrontNode(slot), chains.BackNode(slot)});
    }
    double maxX = 0.0, maxY = 0.0;
    for (size_t k = 0; k < ends.size(); ++k) {
      const SlicerPoint& end = chains.Point(ends[k]);
      originX_ = k == 0 ? end.x : std::min(originX_, end.x);
      originY_ = k == 0 ? end.y : std::min(originY_, end.y);
      maxX = k == 0 ? end.x : std::max(maxX, end.x);
      maxY = k == 0 ? end.y : std::max(maxY, end.y);
    }
    // At most 2^30 cells across, so that a cell's coordinates pack in a key.
    width_ = std::max(0.5 * reach * (1.0 + 1e-6), std::ldexp(std::max(maxX - originX_, maxY - originY_), -30));
    nearEnough_ = 0.999 * width_ * 0.999 * width_;
    const auto cellOfEnd = [&](size_t k) {
      const SlicerPoint& end = chains.Point(ends[k]);
      return key(cellIndex(end.x, originX_), cellIndex(end.y, originY_));
    };
    cells_.Build(ends.size(), cellOfEnd, [&](size_t k) {
      const SlicerPoint& end = chains.Point(ends[k]);
      return Entry{end.x, end.y, ends[k]};
    });
  }

  // Calls visit(entry) for the ends in the nine cells around (x, y) and,
  // unless `best` (a squared distance) is already below every distance to
  // the ends beyond them, for those in the ring of 16 cells around these.
  template <class Visit>
  void ForEachNear(double x, double y, const double& best, Visit&& visit) const {
    const int64_t cx = cellIndex(x, originX_), cy = cellIndex(y, originY_);
    for (int64_t dx = -1; dx <= 1; ++dx) {
      for (int64_t dy = -1; dy <= 1; ++dy) visitCell(cx + dx, cy + dy, visit);
    }
    if (best < nearEnough_) return;
    for (int64_t d = -2; d <= 2; ++d) {
      visitCell(cx + d, cy - 2, visit);
      visitCell(cx + d, cy + 2, visit);
      if (d > -2 && d < 2) {
        visitCell(cx - 2, cy + d, visit);
        visitCell(cx + 2, cy + d, visit);
      }
    }
  }

 private:
  int64_t cellIndex(double coordinate, double origin) const {
    return static_cast<int64_t>(std::floor((coordinate - origin) / width_));
  }
  // Cells from -2 to 2^30 + 2 each way.
  static uint64_t key(int64_t x, int64_t y) {
    return static_cast<uint64_t>(x + 2) << 32 | static_cast<uint64_t>(y + 2);
  }

  template <class Visit>
  void visitCell(int64_t x, int64_t y, Visit& visit) const {
    for (const Entry& entry : cells_.Find(key(x, y))) visit(entry);
  }

  double originX_ = 0.0, originY_ = 0.0, width_ = 1.0, nearEnough_ = 0.0;
  SliceCellTable<Entry> cells_;
};

// The nearest end of a later chain within reach of one end of the chain
// being grown, as found below a bound; ties go to the earlier slot, then to
// its front.
struct SliceNearest {
  double gap;
  uint32_t slot = SliceJoinChains::kNone;  // none found below the bound
  uint32_t node = SliceJoinChains::kNone;
  bool front = false;

  bool Found() const { return slot != SliceJoinChains::kNone; }
  bool Before(const SliceNearest& other) const {
    if (!other.Found()) return gap < other.gap;
    return gap != other.gap ? gap < other.gap : std::pair(slot, !front) < std::pair(other.slot, !other.front);
  }
};

// The search from one end of the chain in slot `slot` during one pass. The
// ends of later chains only drop out while that chain grows (each join takes
// one into it), so a search from an end that has not moved stays right while
// its nearest end still ends the same chain below the bound, and, when it
// found nothing, while the bound does not grow.
class SliceEndSearch {
 public:
  SliceEndSearch(const SliceEndGrid& grid, const SliceJoinChains& chains, float threshold, size_t slot)
      : grid_(grid), chains_(chains), threshold_(threshold), slot_(slot) {}

  // The nearest end below `bound` from the chain's end at `node`; `other`
  // is the chain's other end, whose search is kept.
  const SliceNearest& From(uint32_t node, uint32_t other, double bound) {
    Entry* reuse = nullptr;
    for (Entry& entry : entries_) {
      if (entry.node == node && stillRight(entry, bound)) return entry.nearest;
      if (entry.node != other) reuse = &entry;
    }
    *reuse = {node, bound, search(chains_.Point(node), bound)};
    return reuse->nearest;
  }

 private:
  struct Entry {
    uint32_t node = SliceJoinChains::kNone;
    double bound = 0.0;
    SliceNearest nearest{0.0};
  };

  bool stillRight(const Entry& entry, double bound) const {
    const SliceNearest& n = entry.nearest;
    if (!n.Found()) return bound <= entry.bound;
    return n.gap < bound && chains_.EndOf(n.node) == n.slot && (chains_.FrontNode(n.slot) == n.node) == n.front;
  }

  SliceNearest search(const SlicerPoint& end, double bound) const {
    SliceNearest best{bound};
    grid_.ForEachNear(end.x, end.y, best.gap, [&](const SliceEndGrid::Entry& other) {
      const double dx = end.x - other.x;
      const double dy = end.y - other.y;
      const double gap = dx * dx + dy * dy;
      if (gap > threshold_ || gap > best.gap) return;
      const uint32_t slot = chains_.EndOf(other.node);
      if (slot == SliceJoinChains::kNone || slot <= slot_) return;
      const SliceNearest candidate{gap, slot, other.node, chains_.FrontNode(slot) == other.node};
      if (candidate.Before(best)) best = candidate;
    });
    return best;
  }

  const SliceEndGrid& grid_;
  const SliceJoinChains& chains_;
  float threshold_;
  size_t slot_;
  Entry entries_[2];
};

// One pass of the joining at `threshold` (squared distances): each chain in
// slot order takes, as long as there is one, the nearest end of a later
// chain that lies within the threshold and nearer than the chain's own other
// end (ties to the earlier slot, then to the join tested first: at the
// chain's back before its front, the other chain's front before its back).
// Answers whether anything joined.
bool SliceJoinPass(SliceJoinChains& chains, std::vector<bool>& consumed, float threshold) {
  const SliceEndGrid grid(std::sqrt(static_cast<double>(threshold)), chains, consumed);
  bool joined = false;
  for (size_t i = 0; i < chains.size(); ++i) {
    SliceEndSearch search(grid, chains, threshold, i);
    while (!consumed[i]) {
      const double ownGap = chains.Front(i).distToSq2D(chains.Back(i));
      const SliceNearest atBack = search.From(chains.BackNode(i), chains.FrontNode(i), ownGap);
      const SliceNearest atFront = search.From(chains.FrontNode(i), chains.BackNode(i), ownGap);
      const bool back = atBack.Found() && (!atFront.Found() ||
                                           std::pair(atBack.gap, atBack.slot) <= std::pair(atFront.gap, atFront.slot));
      const SliceNearest& best = back ? atBack : atFront;
      if (!best.Found() || !(best.gap < threshold)) break;
      const size_t j = best.slot;
      const SliceJoin kind = back ? (best.front ? SliceJoin::kAThenB : SliceJoin::kAThenReversedB)
                                  : (best.front ? SliceJoin::kReversedAThenB : SliceJoin::kBThenA);
      if (kind == SliceJoin::kReversedAThenB) chains.Reverse(i);
      if (kind == SliceJoin::kAThenReversedB) chains.Reverse(j);
      // B then A lands in B's slot and the walk moves on; the other joins
      // stay in slot i, which is tried again.
      if (kind == SliceJoin::kBThenA) {
        chains.Join(j, j, i);
        consumed[i] = true;
      } else {
        chains.Join(i, i, j);
        consumed[j] = true;
      }
      joined = true;
    }
  }
  return joined;
}

// The smallest squared distance between ends of two different chains (the
// largest double for fewer than two chains): a sweep in x over the ends,
// those within the current best distance behind kept ordered by y.
double SliceSmallestGap(const SliceJoinChains& chains, const std::vector<bool>& consumed) {
  struct End {
    const SlicerPoint* point;
    size_t slot;
  };
  std::vector<End> ends;
  for (size_t slot = 0; slot < chains.size(); ++slot) {
    if (consumed[slot]) continue;
    ends.push_back({&chains.Front(slot), slot});
    ends.push_back({&chains.Back(slot), slot});
  }
  std::sort(ends.begin(), ends.end(), [](const End& a, const End& b) { return a.point->x < b.point->x; });
  double best = std::numeric_limits<double>::max();
  std::set<std::pair<double, size_t>> window;  // (y, index in ends)
  size_t oldest = 0;
  for (size_t k = 0; k < ends.size(); ++k) {
    const SlicerPoint& at = *ends[k].point;
    const double reach = std::sqrt(best) * (1.0 + 1e-9);
    for (; oldest < k && at.x - ends[oldest].point->x > reach; ++oldest) {
      window.erase({ends[oldest].point->y, oldest});
    }
    for (auto it = window.lower_bound({at.y - reach, 0}); it != window.end() && it->first <= at.y + reach; ++it) {
      if (ends[it->second].slot != ends[k].slot) best = std::min(best, ends[it->second].point->distToSq2D(at));
    }
    window.insert({at.y, k});
  }
  return best;
}

// The box of a polygon's points. A point the nesting puts inside a polygon
// lies in its box but for rounding and the touching distance, so the box
// holds others and takes its cells with that much slack.
struct SliceBox {
  double minX = 0.0, minY = 0.0, maxX = 0.0, maxY = 0.0, slack = 0.0;
  bool empty = true;

  SliceBox(const SlicerPolygon& polygon, double touching) {
    for (const auto& p : polygon.points) {
      minX = empty ? p->x : std::min(minX, p->x);
      minY = empty ? p->y : std::min(minY, p->y);
      maxX = empty ? p->x : std::max(maxX, p->x);
      maxY = empty ? p->y : std::max(maxY, p->y);
      empty = false;
    }
    slack = 1e-9 * std::max({std::fabs(minX), std::fabs(minY), std::fabs(maxX), std::fabs(maxY)}) + touching;
  }

  double Size() const { return std::max(maxX - minX, maxY - minY) + 2.0 * slack; }
  bool Holds(const SliceBox& other) const {
    return !empty && minX - slack <= other.minX && minY - slack <= other.minY && other.maxX <= maxX + slack &&
           other.maxY <= maxY + slack;
  }
};

// Boxes in grids of doubling cell width: a box sits in the level whose cells
// are at least as wide as the box, in each cell it overlaps (at most four
// but for rounding), so that the boxes around a point are found in one cell
// per level.
class SliceBoxIndex {
 public:
  explicit SliceBoxIndex(const std::pmr::vector<SliceBox>& boxes) {
    bool first = true;
    double maxX = 0.0, maxY = 0.0;
    for (const SliceBox& box : boxes) {
      if (box.empty) continue;
      originX_ = first ? box.minX - box.slack : std::min(originX_, box.minX - box.slack);
      originY_ = first ? box.minY - box.slack : std::min(originY_, box.minY - box.slack);
      maxX = first ? box.maxX + box.slack : std::max(maxX, box.maxX + box.slack);
      maxY = first ? box.maxY + box.slack : std::max(maxY, box.maxY + box.slack);
      first = false;
    }
    const double extent = std::max(maxX - originX_, maxY - originY_);
    base_ = extent > 0.0 ? std::ldexp(extent, -kFinestLevel) : 1.0;
    std::pmr::vector<std::pair<uint64_t, uint32_t>> placed(SliceArenaBlocks());
    placed.reserve(4 * boxes.size());
    for (size_t k = 0; k < boxes.size(); ++k) {
      if (!boxes[k].empty) place(static_cast<uint32_t>(k), boxes[k], placed);
    }
    cells_.Build(
        placed.size(), [&](size_t k) { return placed[k].first; }, [&](size_t k) { return placed[k].second; });
  }

  // Calls visit(k) for every box whose cell holds the point: every box
  // holding it, and others.
  template <class Visit>
  void ForEachAt(double x, double y, Visit&& visit) const {
    for (int level = 0; level <= kFinestLevel + 1; ++level) {
      if (!(usedLevels_ >> level & 1)) continue;
      const double width = std::ldexp(base_, level);
      for (const uint32_t k : cells_.Find(key(level, cellIndex(x, originX_, width), cellIndex(y, originY_, width)))) {
        visit(k);
      }
    }
  }

 private:
  // The whole slice spans 2^20 cells of the finest level.
  static constexpr int kFinestLevel = 20;

  static int64_t cellIndex(double coordinate, double origin, double width) {
    return static_cast<int64_t>(std::floor((coordinate - origin) / width));
  }
  // Cells from -1 to 2^21 + 1 each way.
  static uint64_t key(int level, int64_t x, int64_t y) {
    return static_cast<uint64_t>(level) << 52 | static_cast<uint64_t>(x + 1) << 26 | static_cast<uint64_t>(y + 1);
  }

  void place(uint32_t k, const SliceBox& box, std::pmr::vector<std::pair<uint64_t, uint32_t>>& placed) {
    int level = 0;
    while (level <= kFinestLevel && std::ldexp(base_, level) < box.Size()) ++level;
    usedLevels_ |= uint64_t{1} << level;
    const double width = std::ldexp(base_, level);
    const int64_t lastX = cellIndex(box.maxX + box.slack, originX_, width);
    const int64_t lastY = cellIndex(box.maxY + box.slack, originY_, width);
    for (int64_t x = cellIndex(box.minX - box.slack, originX_, width); x <= lastX; ++x) {
      for (int64_t y = cellIndex(box.minY - box.slack, originY_, width); y <= lastY; ++y) {
        placed.push_back({key(level, x, y), k});
      }
    }
  }

  double originX_ = 0.0, originY_ = 0.0, base_ = 1.0;
  uint64_t usedLevels_ = 0;
  SliceCellTable<uint32_t> cells_;
};

}  // namespace

void JoinOpenChains(std::vector<SlicerChain>& open, SlicerPolygons& polygons) {
  // Squared 2D distances throughout. The threshold is a 32-bit float, grown
  // after each pass past the smallest gap seen. A pass that joined saw a gap
  // within the threshold, and every such gap grows it alike; a pass that
  // joined nothing saw every pair of chains.
  float threshold = kSliceFirstJoinSq;
  int budget = 1000;
  SliceJoinChains chains(open);
  std::vector<bool> consumed(chains.size(), false);
  double minGap;
  do {
    minGap = SliceJoinPass(chains, consumed, threshold) ? 0.0 : SliceSmallestGap(chains, consumed);
    const double grown = minGap == std::numeric_limits<double>::max()
                             ? static_cast<double>(threshold) + 0.1
                             : std::max(minGap + 0.01, static_cast<double>(threshold) + 0.1);
    threshold = static_cast<float>(grown);
  } while (threshold != 0.0f && budget > 0 && threshold < 25.0f && (--budget, minGap < 25.0));

  for (size_t i = 0; i < chains.size(); ++i) {
    if (consumed[i]) continue;
    SlicerChain points = chains.Take(i);
    if (points.size() <= 2) continue;
    auto contour = std::make_shared<SlicerPolygon>();
    contour->points = std::move(points);
    polygons.push_back(std::move(contour));
  }
}

void Nest(SlicerPolygons& tops, SlicerPolygons& polygons) {
  const double touching = std::sqrt(static_cast<double>(kSliceFirstJoinSq));
  std::pmr::vector<std::pair<double, std::shared_ptr<SlicerPolygon>>> byArea(SliceArenaBlocks());
  byArea.reserve(polygons.size());
  for (auto& polygon : polygons) byArea.emplace_back(polygon->NestingArea(), polygon);
  std::stable_sort(byArea.begin(), byArea.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::pmr::vector<SliceBox> boxes(SliceArenaBlocks());
  boxes.reserve(polygons.size());
  for (size_t i = 0; i < byArea.size(); ++i) {
    polygons[i] = byArea[i].second;
    polygons[i]->parent.reset();
    polygons[i]->inner.clear();
    boxes.emplace_back(*polygons[i], touching);
  }
  // The first later polygon holding p (or touching its outline from inside): only
  // those whose box holds p's box can, and those are found around p's first
  // point.
  const SliceBoxIndex index(boxes);
  std::vector<size_t> candidates;
  for (size_t i = 0; i + 1 < polygons.size(); ++i) {
    const SlicerPolygon& p = *polygons[i];
    // A polygon without points is inside every polygon.
    if (p.points.empty()) {
      polygons[i + 1]->AddInner(polygons[i]);
      continue;
    }
    candidates.clear();
    index.ForEachAt(p.points[0]->x, p.points[0]->y, [&](size_t j) {
      if (j > i && boxes[j].Holds(boxes[i])) candidates.push_back(j);
    });
    std::sort(candidates.begin(), candidates.end());
    for (const size_t j : candidates) {
      if (polygons[j]->IsInside(p, touching)) {
        polygons[j]->AddInner(polygons[i]);
        break;
      }
    }
  }
  for (const auto& polygon : polygons) {
    uint32_t depth = 0;
    for (auto up = polygon->parent.lock(); up; up = up->parent.lock()) ++depth;
    polygon->depth = depth;
    if (depth % 2 == 1) {
      polygon->inner.clear();
    } else {
      tops.push_back(polygon);
    }
  }
}

}  // namespace flatkit
