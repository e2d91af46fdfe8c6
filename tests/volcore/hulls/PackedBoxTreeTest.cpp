// The index of the concave outline: after random switches of leaves on and
// off (from all off, or all on with their anchors' boxes), with boxes on a
// coarse grid (so that equal anchors, touching boxes and
// boxes far from their anchors are common), the leaves an overlap query
// visits are exactly those a scan of the live leaves finds; the query stops
// where its visitor says so; the node boxes hold their live leaves and
// nothing once every leaf is off; and lists of no, one and a million anchors
// on one line (a layout that deepened the earlier tree) build.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "TestScale.h"
#include "hulls/PackedBoxTree.h"

namespace {

using volcore::MVec2f;
using volcore::ConcaveMan::PackedBoxTree;
using Box = PackedBoxTree::Box;

std::vector<uint32_t> visited(const PackedBoxTree& tree, const Box& query) {
  std::vector<uint32_t> leaves;
  tree.everyOverlapping(query, [&](uint32_t leaf) {
    leaves.push_back(leaf);
    return true;
  });
  std::sort(leaves.begin(), leaves.end());
  return leaves;
}

// Whether every node's box holds the boxes of its children (live leaves, or
// nodes), walked from the root.
bool boxesHoldTheirChildren(const PackedBoxTree& tree, uint32_t id) {
  const PackedBoxTree::Node& node = tree.node(id);
  const auto holds = [&node](const Box& inner) {
    return inner[0] > inner[2] ||
           (node.box[0] <= inner[0] && node.box[1] <= inner[1] && inner[2] <= node.box[2] && inner[3] <= node.box[3]);
  };
  for (uint32_t k = node.first; k < node.first + node.count; ++k) {
    if (node.overLeaves ? !holds(tree.slotBox(k)) : !holds(tree.node(k).box) || !boxesHoldTheirChildren(tree, k))
      return false;
  }
  return true;
}

TEST(PackedBoxTree, QueriesAgreeWithAScanOfTheLiveLeaves) {
  std::mt19937 random(19);
  const auto coordinate = [&] { return float(random() % 40); };
  for (uint32_t count : {1u, 15u, 16u, 17u, 300u, 5000u}) {
    std::vector<MVec2f> anchors(count);
    for (MVec2f& anchor : anchors) anchor = {coordinate(), coordinate()};
    const bool anchorsOn = count % 2 == 1;
    PackedBoxTree tree(anchors, anchorsOn);
    std::vector<bool> on(count, anchorsOn);
    std::vector<Box> boxes(count);
    for (uint32_t k = 0; k < count; ++k) boxes[k] = {anchors[k].x, anchors[k].y, anchors[k].x, anchors[k].y};
    for (int op = 0; op < 4000; ++op) {
      const uint32_t leaf = random() % count;
      const unsigned kind = random() % 10;
      if (kind < 5) {
        const float x = anchors[leaf].x + float(random() % 7) - 3, y = anchors[leaf].y + float(random() % 7) - 3;
        boxes[leaf] = {x, y, x + float(std::array{0, 0, 1, 3, 30}[random() % 5]), y + float(random() % 4)};
        tree.set(leaf, boxes[leaf]);
        on[leaf] = true;
      } else if (kind < 8) {
        tree.clear(leaf);
        on[leaf] = false;
      } else {
        const float x = coordinate(), y = coordinate();
        const Box query{x, y, x + float(random() % 6), y + float(random() % 6)};
        std::vector<uint32_t> expected;
        for (uint32_t k = 0; k < count; ++k)
          if (on[k] && PackedBoxTree::overlaps(boxes[k], query)) expected.push_back(k);
        ASSERT_EQ(visited(tree, query), expected) << count << " anchors, op " << op;
      }
      ASSERT_EQ(tree.isOn(leaf), on[leaf]);
    }
    EXPECT_TRUE(boxesHoldTheirChildren(tree, tree.root())) << count << " anchors";
    for (uint32_t k = 0; k < count; ++k) tree.clear(k);
    const Box root = tree.node(tree.root()).box;
    EXPECT_GT(root[0], root[2]) << "no leaf on, the root holds nothing";
    EXPECT_TRUE(visited(tree, {-1e30f, -1e30f, 1e30f, 1e30f}).empty());
  }
}

TEST(PackedBoxTree, TouchingBoxesOverlapAndTheVisitorStopsTheQuery) {
  PackedBoxTree tree({{0, 0}, {2, 2}, {5, 5}});
  tree.set(0, {0, 0, 2, 2});
  tree.set(1, {2, 2, 3, 3});
  tree.set(2, {5, 5, 5, 5});
  EXPECT_EQ(visited(tree, {2, 2, 2, 2}), (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(visited(tree, {3, 3, 5, 5}), (std::vector<uint32_t>{1, 2}));
  EXPECT_TRUE(visited(tree, {3.5f, 3.5f, 4.5f, 4.5f}).empty());
  int calls = 0;
  EXPECT_FALSE(tree.everyOverlapping({0, 0, 9, 9}, [&](uint32_t) { return ++calls == 2 ? false : true; }));
  EXPECT_EQ(calls, 2);
}

TEST(PackedBoxTree, EmptyAndCollinearListsBuild) {
  PackedBoxTree none({});
  EXPECT_TRUE(visited(none, {-1, -1, 1, 1}).empty());

  const uint32_t count = testscale::atScale(1000000, 100000);
  std::vector<MVec2f> line(count);
  for (uint32_t k = 0; k < count; ++k) line[k] = {float(k), 0};
  PackedBoxTree tree(line, true);
  EXPECT_EQ(visited(tree, {10.5f, -1, 13, 1}), (std::vector<uint32_t>{11, 12, 13}));
  uint32_t depth = 0;
  for (uint32_t id = tree.root(); !tree.node(id).overLeaves; id = tree.node(id).first) ++depth;
  EXPECT_LE(depth, 6u) << "about log8 of the count";
}

}  // namespace
