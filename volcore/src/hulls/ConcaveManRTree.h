// The R-tree of the concave outline: axis-aligned boxes of Dim coordinates of
// type T, at most MaxChildren children per node, one Data per entry (leaf).
// Nodes never split: an insertion walks down through full nodes (into the
// child whose box grows least, the first one on a tie) to the first node with
// room, turning a leaf it meets on the way into an inner node holding that
// leaf's entry. Entries that share one coordinate grow such trees about
// n / (MaxChildren - 1) levels deep, so every walk below uses an explicit stack
// and the nodes live in one pool, never in a linked structure to tear down.
//
// The pool holds one block per inner node: its children in the order they
// were added, each child's box beside those of its siblings (one array per
// bound), its datum and, for an inner child, the child's own block. A node
// other than the root is addressed as a slot of its parent's block, and the
// root, made empty, keeps its box apart: minima at the largest finite value
// and maxima at the smallest positive normal one.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

namespace volcore::ConcaveMan {

template <typename T, int Dim, int MaxChildren, typename Data>
class rtree {
  static_assert(Dim > 0 && MaxChildren > 0);

 public:
  // Minima of each axis, then maxima: (minX, minY, maxX, maxY) in 2D.
  using Box = std::array<T, 2 * Dim>;

  // A node: slot `slot` of the block `block` of its parent, or the root.
  // An erase moves the siblings after a removed leaf forward, so references
  // below the node it ran from are stale afterwards; an insert moves nothing.
  struct NodeRef {
    uint32_t block;
    uint32_t slot;
    bool operator==(const NodeRef&) const = default;
  };

  rtree() : blocks_(1) { rootBox_ = emptyRootBox(); }

  // Makes room for `count` inner nodes below the root up front.
  void reserveBlocks(size_t count) { blocks_.reserve(count + 1); }

  static constexpr NodeRef root() { return {kNoBlock, 0}; }

  bool isLeaf(NodeRef node) const { return node.block != kNoBlock && blocks_[node.block].inner[node.slot] == kLeaf; }
  // The entry of a leaf; zero for an inner node.
  const Data& data(NodeRef node) const { return node.block == kNoBlock ? s_zero : blocks_[node.block].data[node.slot]; }
  Box box(NodeRef node) const { return node.block == kNoBlock ? rootBox_ : slotBox(blocks_[node.block], node.slot); }
  uint32_t childCount(NodeRef node) const { return isLeaf(node) ? 0 : blocks_[blockOf(node)].count; }
  NodeRef child(NodeRef node, uint32_t k) const { return {blockOf(node), k}; }

  // Calls visit(child, its leaf flag, its box) for each child of an inner
  // node, in list order.
  template <typename Visitor>
  void forEachChild(NodeRef node, Visitor&& visit) const {
    const uint32_t id = blockOf(node);
    const Block& block = blocks_[id];
    for (uint32_t k = 0; k < block.count; ++k) visit(NodeRef{id, k}, block.inner[k] == kLeaf, slotBox(block, k));
  }

  // Adds an entry below `node` (the root unless given).
  void insert(const Data& datum, const Box& box) { insert(root(), datum, box); }
  void insert(NodeRef node, const Data& datum, const Box& box);

  // Removes every entry below `node` whose datum and box equal the given
  // ones. Boxes keep their size and emptied inner nodes stay.
  void erase(const Data& datum, const Box& box) { erase(root(), datum, box); }
  void erase(NodeRef node, const Data& datum, const Box& box);

  // Appends every leaf below `node` (or `node` itself) whose box overlaps
  // `box`, depth first with children in list order. Touching boxes overlap.
  void intersection(const Box& box, std::vector<NodeRef>& result) const { intersection(root(), box, result); }
  void intersection(NodeRef node, const Box& box, std::vector<NodeRef>& result) const;

  static bool overlaps(const Box& a, const Box& b) {
    for (int axis = 0; axis < Dim; ++axis)
      if (a[axis] > b[Dim + axis] || b[axis] > a[Dim + axis]) return false;
    return true;
  }

 private:
  static constexpr uint32_t kNoBlock = std::numeric_limits<uint32_t>::max();
  static constexpr uint32_t kLeaf = std::numeric_limits<uint32_t>::max();
  static inline const Data s_zero{};

  // A new block needs only its count: the first `count` slots are the only
  // ones ever read.
  struct Block {
    Block() {}
    uint32_t count = 0;
    std::array<uint32_t, MaxChildren> inner;  // the child's block, kLeaf for a leaf
    std::array<std::array<T, MaxChildren>, 2 * Dim> bounds;
    std::array<Data, MaxChildren> data;
  };

  // An inner node whose children an intersection walk is going through.
  struct Visit {
    uint32_t block;
    uint32_t next;
  };

  static Box emptyRootBox() {
    Box box;
    for (int axis = 0; axis < Dim; ++axis) {
      box[axis] = std::numeric_limits<T>::max();
      box[Dim + axis] = std::numeric_limits<T>::min();
    }
    return box;
  }

  static Box slotBox(const Block& block, uint32_t slot) {
    Box box;
    for (int bound = 0; bound < 2 * Dim; ++bound) box[bound] = block.bounds[bound][slot];
    return box;
  }

  static void setSlotBox(Block& block, uint32_t slot, const Box& box) {
    for (int bound = 0; bound < 2 * Dim; ++bound) block.bounds[bound][slot] = box[bound];
  }

  static Box united(const Box& a, const Box& b) {
    Box box;
    for (int axis = 0; axis < Dim; ++axis) {
      box[axis] = std::min(a[axis], b[axis]);
      box[Dim + axis] = std::max(a[Dim + axis], b[Dim + axis]);
    }
    return box;
  }

  uint32_t blockOf(NodeRef node) const { return node.block == kNoBlock ? 0 : blocks_[node.block].inner[node.slot]; }

  // The child of a full block whose box united with `box` has the least area;
  // a later child wins only with a strictly smaller one. The areas are worked
  // out for all children at once, one bound array after the other.
  static uint32_t leastEnlargedChild(const Block& block, const Box& box) {
    std::array<T, MaxChildren> areas;
    for (int k = 0; k < MaxChildren; ++k)
      areas[k] = std::max(block.bounds[Dim][k], box[Dim]) - std::min(block.bounds[0][k], box[0]);
    for (int axis = 1; axis < Dim; ++axis)
      for (int k = 0; k < MaxChildren; ++k)
        areas[k] *= std::max(block.bounds[Dim + axis][k], box[Dim + axis]) - std::min(block.bounds[axis][k], box[axis]);
    uint32_t chosen = 0;
    T least = areas[0];
    for (uint32_t k = 1; k < MaxChildren; ++k) {
      if (areas[k] < least) {
        least = areas[k];
        chosen = k;
      }
    }
    return chosen;
  }

  static void appendLeaf(Block& block, const Data& datum, const Box& box) {
    for (int axis = 0; axis < Dim; ++axis)
      if (box[axis] > box[Dim + axis]) throw std::runtime_error("Bounds minima have to be less than maxima");
    uint32_t slot = block.count++;
    block.inner[slot] = kLeaf;
    block.data[slot] = datum;
    setSlotBox(block, slot, box);
  }

  // Turns the leaf in `slot` of `parent` into an inner node (same box, datum
  // zero) whose only child is a leaf with the old entry.
  void makeInner(uint32_t parent, uint32_t slot) {
    uint32_t made = static_cast<uint32_t>(blocks_.size());
    blocks_.emplace_back();
    Block& block = blocks_[parent];
    appendLeaf(blocks_[made], block.data[slot], slotBox(block, slot));
    block.inner[slot] = made;
    block.data[slot] = Data{};
  }

  std::vector<Block> blocks_;  // the root's children in block 0
  Box rootBox_;
  mutable std::vector<Visit> walk_;
};

template <typename T, int Dim, int MaxChildren, typename Data>
void rtree<T, Dim, MaxChildren, Data>::insert(NodeRef node, const Data& datum, const Box& box) {
  for (;;) {
    if (isLeaf(node)) throw std::runtime_error("Cannot insert into leaves");
    if (node.block == kNoBlock)
      rootBox_ = united(rootBox_, box);
    else
      setSlotBox(blocks_[node.block], node.slot, united(slotBox(blocks_[node.block], node.slot), box));
    uint32_t at = blockOf(node);
    if (blocks_[at].count < MaxChildren) {
      appendLeaf(blocks_[at], datum, box);
      return;
    }
    uint32_t chosen = leastEnlargedChild(blocks_[at], box);
    if (blocks_[at].inner[chosen] == kLeaf) makeInner(at, chosen);
    node = {at, chosen};
  }
}

// Which block is visited first does not matter: each block loses exactly its
// own matching leaves, so the tree ends the same in any order.
template <typename T, int Dim, int MaxChildren, typename Data>
void rtree<T, Dim, MaxChildren, Data>::erase(NodeRef node, const Data& datum, const Box& box) {
  if (isLeaf(node)) throw std::runtime_error("Cannot erase from leaves");
  if (!overlaps(this->box(node), box)) return;
  std::vector<uint32_t> pending{blockOf(node)};
  while (!pending.empty()) {
    Block& block = blocks_[pending.back()];
    pending.pop_back();
    uint32_t kept = 0;
    for (uint32_t k = 0; k < block.count; ++k) {
      Box childBox = slotBox(block, k);
      if (block.inner[k] != kLeaf) {
        if (overlaps(childBox, box)) pending.push_back(block.inner[k]);
      } else if (block.data[k] == datum && childBox == box) {
        continue;
      }
      if (kept != k) {
        block.inner[kept] = block.inner[k];
        block.data[kept] = block.data[k];
        setSlotBox(block, kept, childBox);
      }
      ++kept;
    }
    block.count = kept;
  }
}

template <typename T, int Dim, int MaxChildren, typename Data>
void rtree<T, Dim, MaxChildren, Data>::intersection(NodeRef node, const Box& box, std::vector<NodeRef>& result) const {
  if (!overlaps(this->box(node), box)) return;
  if (isLeaf(node)) {
    result.push_back(node);
    return;
  }
  walk_.assign(1, Visit{blockOf(node), 0});
  while (!walk_.empty()) {
    Visit& visit = walk_.back();
    const Block& block = blocks_[visit.block];
    if (visit.next == block.count) {
      walk_.pop_back();
      continue;
    }
    uint32_t k = visit.next++;
    if (!overlaps(slotBox(block, k), box)) continue;
    if (block.inner[k] == kLeaf)
      result.push_back({visit.block, k});
    else
      walk_.push_back({block.inner[k], 0});
  }
}

}  // namespace volcore::ConcaveMan
