// Gap joining of open chains and nesting of contours. Both follow the plain
// rules (every later chain, every later contour) but look candidates up in
// spatial indexes: a pass of the joining only at chain ends near the chain,
// the nesting only at contours whose box holds the contour. Unwelded soups
// and plates of many islands so stay near linear.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <unordered_map>
#include <utility>

#include "slicing/SliceZ.h"

namespace flatkit {

namespace {

struct SliceCell {
  int64_t level, x, y;
  bool operator==(const SliceCell&) const = default;
};

struct SliceCellHash {
  size_t operator()(const SliceCell& cell) const {
    uint64_t h = static_cast<uint64_t>(cell.level);
    for (const int64_t v : {cell.x, cell.y}) h = (h ^ static_cast<uint64_t>(v)) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h ^ (h >> 29));
  }
};

int64_t SliceCellIndex(double coordinate, double origin, double width) {
  return static_cast<int64_t>(std::floor((coordinate - origin) / width));
}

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

  std::vector<Node> nodes_;
  std::vector<std::array<uint32_t, 2>> ends_;  // front, back nodes
};

// The chain ends at the start of a pass in square cells at least as wide as
// the joining reach: the ends within reach of a point lie in the nine cells
// around it. Readers ask the chains whether a node still ends one.
class SliceEndGrid {
 public:
  struct Entry {
    double x, y;
    uint32_t node;
  };

  SliceEndGrid(double reach, const SliceJoinChains& chains, const std::vector<bool>& consumed) {
    std::vector<Entry> ends;
    // Cells wide enough that the cell of an end is exact to far below one
    // cell even at the largest coordinates.
    double largest = 0.0;
    for (size_t slot = 0; slot < chains.size(); ++slot) {
      if (consumed[slot]) continue;
      for (const uint32_t node : {chains.FrontNode(slot), chains.BackNode(slot)}) {
        const SlicerPoint& end = chains.Point(node);
        ends.push_back({end.x, end.y, node});
        largest = std::max({largest, std::fabs(end.x), std::fabs(end.y)});
      }
    }
    width_ = std::max(reach * (1.0 + 1e-6), largest * 1e-9);
    cells_.reserve(ends.size());
    for (const Entry& end : ends) cells_[cellOf(end.x, end.y)].push_back(end);
  }

  // Calls visit(entry) for each end in the nine cells around (x, y).
  template <class Visit>
  void ForEachAround(double x, double y, Visit&& visit) const {
    const SliceCell centre = cellOf(x, y);
    for (int64_t dx = -1; dx <= 1; ++dx) {
      for (int64_t dy = -1; dy <= 1; ++dy) {
        const auto found = cells_.find({0, centre.x + dx, centre.y + dy});
        if (found == cells_.end()) continue;
        for (const Entry& entry : found->second) visit(entry);
      }
    }
  }

 private:
  SliceCell cellOf(double x, double y) const {
    return {0, SliceCellIndex(x, 0.0, width_), SliceCellIndex(y, 0.0, width_)};
  }

  double width_ = 1.0;
  std::unordered_map<SliceCell, std::vector<Entry>, SliceCellHash> cells_;
};

struct SliceJoinChoice {
  double gap;
  size_t slot;
  SliceJoin kind;
};

// One pass of the joining at `threshold` (squared distances): each chain in
// slot order takes, as long as there is one, the nearest end of a later
// chain that lies within the threshold and nearer than the chain's own other
// end (ties to the earlier slot, then the earlier kind). Answers whether
// anything joined.
bool SliceJoinPass(SliceJoinChains& chains, std::vector<bool>& consumed, float threshold) {
  const SliceEndGrid grid(std::sqrt(static_cast<double>(threshold)), chains, consumed);
  bool joined = false;
  for (size_t i = 0; i < chains.size(); ++i) {
    while (!consumed[i]) {
      const SlicerPoint& a0 = chains.Front(i);
      const SlicerPoint& a1 = chains.Back(i);
      SliceJoinChoice best{a0.distToSq2D(a1), chains.size(), SliceJoin::kAThenB};
      // Every end of a later chain within the threshold of one end of A.
      const auto searchAround = [&](const SlicerPoint& end, bool back) {
        grid.ForEachAround(end.x, end.y, [&](const SliceEndGrid::Entry& other) {
          const double dx = end.x - other.x;
          const double dy = end.y - other.y;
          const double gap = dx * dx + dy * dy;
          if (gap > threshold || gap > best.gap) return;
          const uint32_t j = chains.EndOf(other.node);
          if (j == SliceJoinChains::kNone || j <= i) return;
          const bool front = chains.FrontNode(j) == other.node;
          const SliceJoin kind = back ? (front ? SliceJoin::kAThenB : SliceJoin::kAThenReversedB)
                                      : (front ? SliceJoin::kReversedAThenB : SliceJoin::kBThenA);
          const bool earlier = best.slot != chains.size() && gap == best.gap &&
                               std::pair<size_t, SliceJoin>(j, kind) < std::pair(best.slot, best.kind);
          if (gap < best.gap || earlier) best = {gap, j, kind};
        });
      };
      searchAround(a1, true);
      searchAround(a0, false);
      if (best.slot == chains.size() || !(best.gap < threshold)) break;
      const size_t j = best.slot;
      if (best.kind == SliceJoin::kReversedAThenB) chains.Reverse(i);
      if (best.kind == SliceJoin::kAThenReversedB) chains.Reverse(j);
      // B then A lands in B's slot and the walk moves on; the other joins
      // stay in slot i, which is tried again.
      if (best.kind == SliceJoin::kBThenA) {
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

// The box of a polygon's points. A point the crossing test puts inside a
// polygon lies in its box but for rounding, so the box holds others and
// takes its cells with a hair of slack.
struct SliceBox {
  double minX = 0.0, minY = 0.0, maxX = 0.0, maxY = 0.0, hair = 0.0;
  bool empty = true;

  explicit SliceBox(const SlicerPolygon& polygon) {
    for (const auto& p : polygon.points) {
      minX = empty ? p->x : std::min(minX, p->x);
      minY = empty ? p->y : std::min(minY, p->y);
      maxX = empty ? p->x : std::max(maxX, p->x);
      maxY = empty ? p->y : std::max(maxY, p->y);
      empty = false;
    }
    hair = 1e-9 * std::max({std::fabs(minX), std::fabs(minY), std::fabs(maxX), std::fabs(maxY)});
  }

  double Size() const { return std::max(maxX - minX, maxY - minY) + 2.0 * hair; }
  bool Holds(const SliceBox& other) const {
    return !empty && minX - hair <= other.minX && minY - hair <= other.minY && other.maxX <= maxX + hair &&
           other.maxY <= maxY + hair;
  }
};

// Boxes in grids of doubling cell width: a box sits in the level whose cells
// are at least as wide as the box, in each cell it overlaps (at most four),
// so that the boxes around a point are found in one cell per level.
class SliceBoxIndex {
 public:
  explicit SliceBoxIndex(const std::vector<SliceBox>& boxes) {
    bool first = true;
    double maxX = 0.0, maxY = 0.0;
    for (const SliceBox& box : boxes) {
      if (box.empty) continue;
      originX_ = first ? box.minX - box.hair : std::min(originX_, box.minX - box.hair);
      originY_ = first ? box.minY - box.hair : std::min(originY_, box.minY - box.hair);
      maxX = first ? box.maxX + box.hair : std::max(maxX, box.maxX + box.hair);
      maxY = first ? box.maxY + box.hair : std::max(maxY, box.maxY + box.hair);
      first = false;
    }
    const double extent = std::max(maxX - originX_, maxY - originY_);
    base_ = extent > 0.0 ? std::ldexp(extent, -kSliceFinestLevel) : 1.0;
    for (size_t k = 0; k < boxes.size(); ++k) {
      if (!boxes[k].empty) add(k, boxes[k]);
    }
  }

  // Calls visit(k) for every box whose cell holds the point: every box
  // holding it, and others.
  template <class Visit>
  void ForEachAt(double x, double y, Visit&& visit) const {
    for (int64_t level = 0; level <= kSliceFinestLevel + 1; ++level) {
      if (!(usedLevels_ >> level & 1)) continue;
      const double width = std::ldexp(base_, static_cast<int>(level));
      const auto found = cells_.find({level, SliceCellIndex(x, originX_, width), SliceCellIndex(y, originY_, width)});
      if (found == cells_.end()) continue;
      for (const size_t k : found->second) visit(k);
    }
  }

 private:
  // The whole slice spans 2^20 cells of the finest level.
  static constexpr int kSliceFinestLevel = 20;

  void add(size_t k, const SliceBox& box) {
    int64_t level = 0;
    while (level <= kSliceFinestLevel && std::ldexp(base_, static_cast<int>(level)) < box.Size()) ++level;
    usedLevels_ |= uint64_t{1} << level;
    const double width = std::ldexp(base_, static_cast<int>(level));
    const int64_t lastX = SliceCellIndex(box.maxX + box.hair, originX_, width);
    const int64_t lastY = SliceCellIndex(box.maxY + box.hair, originY_, width);
    for (int64_t x = SliceCellIndex(box.minX - box.hair, originX_, width); x <= lastX; ++x) {
      for (int64_t y = SliceCellIndex(box.minY - box.hair, originY_, width); y <= lastY; ++y) {
        cells_[{level, x, y}].push_back(k);
      }
    }
  }

  double originX_ = 0.0, originY_ = 0.0, base_ = 1.0;
  uint64_t usedLevels_ = 0;
  std::unordered_map<SliceCell, std::vector<size_t>, SliceCellHash> cells_;
};

}  // namespace

void JoinOpenChains(std::vector<SlicerChain>& open, SlicerPolygons& polygons) {
  // Squared 2D distances throughout. The threshold is a 32-bit float, grown
  // after each pass past the smallest gap seen. A pass that joined saw a gap
  // within the threshold, and every such gap grows it alike; a pass that
  // joined nothing saw every pair of chains.
  float threshold = 0.05f;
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
  std::vector<std::pair<double, std::shared_ptr<SlicerPolygon>>> byArea;
  byArea.reserve(polygons.size());
  for (auto& polygon : polygons) byArea.emplace_back(polygon->NestingArea(), polygon);
  std::stable_sort(byArea.begin(), byArea.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<SliceBox> boxes;
  boxes.reserve(polygons.size());
  for (size_t i = 0; i < byArea.size(); ++i) {
    polygons[i] = byArea[i].second;
    polygons[i]->parent.reset();
    polygons[i]->inner.clear();
    boxes.emplace_back(*polygons[i]);
  }
  // The first later polygon holding p: only those whose box holds p's box
  // can, and those are found around p's first point.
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
      if (polygons[j]->IsInside(p)) {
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
