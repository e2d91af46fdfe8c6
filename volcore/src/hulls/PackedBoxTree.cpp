#include "hulls/PackedBoxTree.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace volcore::ConcaveMan {

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr PackedBoxTree::Box kNothing{kInfinity, kInfinity, -kInfinity, -kInfinity};

// A coordinate as a sort key: NaN after every number, so that sorting stays a
// strict order.
float sortKey(float value) { return std::isnan(value) ? kInfinity : value; }

void unite(PackedBoxTree::Box& box, const PackedBoxTree::Box& other) {
  for (int axis = 0; axis < 2; ++axis) {
    if (other[axis] < box[axis]) box[axis] = other[axis];
    if (other[2 + axis] > box[2 + axis]) box[2 + axis] = other[2 + axis];
  }
}

// Orders `items` (indices into `centres`) sort-tile-recursive: vertical
// slices by x, each slice by y, so that every run of kFanout items is a
// compact group.
void tileOrder(std::vector<uint32_t>& items, const std::vector<MVec2f>& centres) {
  const auto by = [&centres](int axis) {
    return [&centres, axis](uint32_t a, uint32_t b) {
      const float ka = sortKey(centres[a][axis]), kb = sortKey(centres[b][axis]);
      if (ka != kb) return ka < kb;
      const float la = sortKey(centres[a][1 - axis]), lb = sortKey(centres[b][1 - axis]);
      if (la != lb) return la < lb;
      return a < b;
    };
  };
  std::sort(items.begin(), items.end(), by(0));
  if (items.size() <= PackedBoxTree::kFanout) return;
  const size_t groups = (items.size() + PackedBoxTree::kFanout - 1) / PackedBoxTree::kFanout;
  const auto slices = static_cast<size_t>(std::ceil(std::sqrt(static_cast<double>(groups))));
  const size_t sliceSize = std::max<size_t>(1, (groups + slices - 1) / slices) * PackedBoxTree::kFanout;
  for (size_t begin = 0; begin < items.size(); begin += sliceSize) {
    const auto end = items.begin() + static_cast<std::ptrdiff_t>(std::min(items.size(), begin + sliceSize));
    std::sort(items.begin() + static_cast<std::ptrdiff_t>(begin), end, by(1));
  }
}

}  // namespace

PackedBoxTree::PackedBoxTree(const std::vector<MVec2f>& anchors, bool anchorsOn)
    : leafOfSlot_(anchors.size()),
      slotOfLeaf_(anchors.size()),
      parentOfSlot_(anchors.size()),
      boxes_(anchors.size(), kNothing),
      on_(anchors.size(), 0) {
  std::iota(leafOfSlot_.begin(), leafOfSlot_.end(), 0u);
  tileOrder(leafOfSlot_, anchors);
  for (uint32_t slot = 0; slot < leafOfSlot_.size(); ++slot) slotOfLeaf_[leafOfSlot_[slot]] = slot;
  // The nodes over leaves, then each level over the one before, up to a
  // single root (one node over no leaf for an empty list).
  bool overLeaves = true;
  uint32_t levelBegin = 0;
  uint32_t levelCount = static_cast<uint32_t>(anchors.size());
  std::vector<uint32_t> order = leafOfSlot_;
  do {
    const auto levelStart = static_cast<uint32_t>(nodes_.size());
    for (uint32_t begin = 0; begin < levelCount || begin == 0; begin += kFanout) {
      Node made;
      made.box = kNothing;
      made.first = levelBegin + begin;
      made.count = std::min(kFanout, levelCount - begin);
      made.overLeaves = overLeaves;
      const auto id = static_cast<uint32_t>(nodes_.size());
      for (uint32_t k = 0; k < made.count; ++k) {
        if (overLeaves)
          parentOfSlot_[begin + k] = id;
        else
          parentOfNode_[order[begin + k]] = id;
      }
      nodes_.push_back(made);
      if (levelCount == 0) break;
    }
    parentOfNode_.resize(nodes_.size());
    const auto madeCount = static_cast<uint32_t>(nodes_.size()) - levelStart;
    if (madeCount == 1) break;
    // The next level groups these nodes by their centres: the nodes are
    // renumbered in that order (their children stay where they are).
    std::vector<MVec2f> centres(madeCount);
    for (uint32_t k = 0; k < madeCount; ++k) {
      Box extent = kNothing;
      const Node& made = nodes_[levelStart + k];
      for (uint32_t c = made.first; c < made.first + made.count; ++c) {
        const uint32_t child = order[c - levelBegin];
        unite(extent, overLeaves ? Box{anchors[child].x, anchors[child].y, anchors[child].x, anchors[child].y}
                                 : nodes_[child].box);
      }
      nodes_[levelStart + k].box = extent;
      centres[k] = {extent[0] / 2 + extent[2] / 2, extent[1] / 2 + extent[3] / 2};
    }
    std::vector<uint32_t> nodeOrder(madeCount);
    std::iota(nodeOrder.begin(), nodeOrder.end(), 0u);
    tileOrder(nodeOrder, centres);
    std::vector<Node> reordered(madeCount);
    for (uint32_t k = 0; k < madeCount; ++k) reordered[k] = nodes_[levelStart + nodeOrder[k]];
    std::copy(reordered.begin(), reordered.end(), nodes_.begin() + levelStart);
    for (uint32_t k = 0; k < madeCount; ++k) {
      const Node& moved = nodes_[levelStart + k];
      for (uint32_t c = moved.first; c < moved.first + moved.count; ++c) {
        if (overLeaves)
          parentOfSlot_[c] = levelStart + k;
        else
          parentOfNode_[c] = levelStart + k;
      }
    }
    order.resize(madeCount);
    std::iota(order.begin(), order.end(), levelStart);
    overLeaves = false;
    levelBegin = levelStart;
    levelCount = madeCount;
  } while (true);
  parentOfNode_.back() = root();
  // The nodes were made level by level from the leaves up: fitting them in
  // that order fits each after its children.
  if (anchorsOn) {
    for (uint32_t slot = 0; slot < leafOfSlot_.size(); ++slot) {
      const MVec2f& anchor = anchors[leafOfSlot_[slot]];
      boxes_[slot] = {anchor.x, anchor.y, anchor.x, anchor.y};
      on_[slot] = 1;
    }
  }
  for (Node& made : nodes_) {
    made.box = kNothing;
    for (uint32_t k = made.first; k < made.first + made.count; ++k)
      unite(made.box, made.overLeaves ? boxes_[k] : nodes_[k].box);
  }
}

void PackedBoxTree::set(uint32_t leaf, const Box& box) {
  const uint32_t slot = slotOfLeaf_[leaf];
  boxes_[slot] = box;
  on_[slot] = 1;
  refitFrom(slot);
}

void PackedBoxTree::clear(uint32_t leaf) {
  const uint32_t slot = slotOfLeaf_[leaf];
  boxes_[slot] = kNothing;
  on_[slot] = 0;
  refitFrom(slot);
}

void PackedBoxTree::clearAll() {
  std::fill(boxes_.begin(), boxes_.end(), kNothing);
  std::fill(on_.begin(), on_.end(), 0);
  for (Node& node : nodes_) node.box = kNothing;
}

void PackedBoxTree::refitFrom(uint32_t slot) {
  uint32_t id = parentOfSlot_[slot];
  for (;;) {
    Node& current = nodes_[id];
    Box fitted = kNothing;
    for (uint32_t k = current.first; k < current.first + current.count; ++k)
      unite(fitted, current.overLeaves ? boxes_[k] : nodes_[k].box);
    // The boxes above hold this one's children: they change only if it does.
    if (fitted == current.box) return;
    current.box = fitted;
    if (id == root()) return;
    id = parentOfNode_[id];
  }
}

}  // namespace volcore::ConcaveMan
