// The spatial index of the concave outline: a fixed hierarchy of boxes over a
// list of anchor points, packed once (sort-tile-recursive, 8 children per
// node, so about log8(n) levels whatever the points' layout), whose leaves
// are switched on and off. A leaf stands for one anchor and holds a box when
// it is on: the point itself (remaining input points) or the box of the edge
// that starts at the anchor (current outline edges). Every switch refits the
// boxes of the leaf's ancestors to their live children, so a node whose
// leaves are all off overlaps nothing. All coordinates in 32-bit floats.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "T3D/MVec2f.h"

namespace volcore::ConcaveMan {

class PackedBoxTree {
 public:
  // (minimum x, minimum y, maximum x, maximum y).
  using Box = std::array<float, 4>;

  static constexpr uint32_t kFanout = 8;

  // Leaves 0 to anchors.size() - 1, grouped by their anchors: all off, or
  // with `anchorsOn` all on with the boxes of their anchors.
  explicit PackedBoxTree(const std::vector<MVec2f>& anchors, bool anchorsOn = false);

  // Switches a leaf on with `box`, or gives it a new one.
  void set(uint32_t leaf, const Box& box);
  // Switches a leaf off.
  void clear(uint32_t leaf);
  // Switches every leaf off: the same layout, holding nothing.
  void clearAll();
  bool isOn(uint32_t leaf) const { return on_[slotOfLeaf_[leaf]] != 0; }

  // A node: its children are the leaves or the nodes first to first + count - 1.
  struct Node {
    Box box;
    uint32_t first = 0;
    uint32_t count = 0;
    bool overLeaves = false;
  };
  uint32_t root() const { return static_cast<uint32_t>(nodes_.size() - 1); }
  const Node& node(uint32_t id) const { return nodes_[id]; }
  // The leaf in slot `slot` of the leaf order (the slots of a node over leaves
  // are its first to first + count - 1), whether it is on and its box: the
  // leaves of a node lie side by side.
  uint32_t leafAt(uint32_t slot) const { return leafOfSlot_[slot]; }
  bool slotOn(uint32_t slot) const { return on_[slot] != 0; }
  const Box& slotBox(uint32_t slot) const { return boxes_[slot]; }

  // Calls visit(leaf) for each leaf that is on and whose box overlaps `box`
  // (touching boxes overlap), until visit returns false; false then.
  template <typename Visitor>
  bool everyOverlapping(const Box& box, Visitor&& visit) const;

  static bool overlaps(const Box& a, const Box& b) {
    return !(a[0] > b[2] || b[0] > a[2] || a[1] > b[3] || b[1] > a[3]);
  }

 private:
  void refitFrom(uint32_t slot);

  std::vector<Node> nodes_;           // the nodes over leaves first, the root last
  std::vector<uint32_t> leafOfSlot_;  // leaf order: each node's leaves side by side
  std::vector<uint32_t> slotOfLeaf_;
  std::vector<uint32_t> parentOfSlot_;
  std::vector<uint32_t> parentOfNode_;  // the root's parent is itself
  std::vector<Box> boxes_;              // by slot
  std::vector<uint8_t> on_;             // by slot
  mutable std::vector<uint32_t> stack_;
};

template <typename Visitor>
bool PackedBoxTree::everyOverlapping(const Box& box, Visitor&& visit) const {
  stack_.assign(1, root());
  while (!stack_.empty()) {
    const Node& current = nodes_[stack_.back()];
    stack_.pop_back();
    if (!overlaps(current.box, box)) continue;
    for (uint32_t k = current.first; k < current.first + current.count; ++k) {
      if (!current.overLeaves) {
        stack_.push_back(k);
        continue;
      }
      if (on_[k] != 0 && overlaps(boxes_[k], box) && !visit(leafOfSlot_[k])) return false;
    }
  }
  return true;
}

}  // namespace volcore::ConcaveMan
