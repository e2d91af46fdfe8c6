// The R-tree of the concave outline: its insertion rule (no split, least
// enlarged child, first on a tie), erase of every equal entry without
// shrinking, queries against a brute-force scan and, in depth-first order,
// against a recursive walk written here; its errors; and a chain of a million
// nested nodes, which the tree's own walks must go through without recursion.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <tuple>
#include <vector>

#include "TestScale.h"
#include "hulls/ConcaveManOutline.h"

namespace {

using volcore::MVec2f;
using volcore::ConcaveMan::PointTree;
using IdTree = volcore::ConcaveMan::rtree<float, 2, 16, int>;

PointTree::Box pointBox(float x, float y) { return {x, y, x, y}; }

// The leaves below `node` overlapping `box`, depth first in list order.
template <typename Tree>
void collectRecursively(const Tree& tree, typename Tree::NodeRef node, const typename Tree::Box& box,
                        std::vector<typename Tree::NodeRef>& result) {
  if (!Tree::overlaps(tree.box(node), box)) return;
  if (tree.isLeaf(node)) {
    result.push_back(node);
    return;
  }
  for (uint32_t k = 0; k < tree.childCount(node); ++k) collectRecursively(tree, tree.child(node, k), box, result);
}

template <typename Tree>
std::vector<MVec2f> childPoints(const Tree& tree, typename Tree::NodeRef node) {
  std::vector<MVec2f> points;
  for (uint32_t k = 0; k < tree.childCount(node); ++k) points.push_back(tree.data(tree.child(node, k)));
  return points;
}

TEST(ConcaveRTree, EmptyRootBoxStartsInsideOut) {
  PointTree tree;
  const float largest = std::numeric_limits<float>::max();
  const float smallestNormal = std::numeric_limits<float>::min();
  EXPECT_EQ(tree.box(PointTree::root()), (PointTree::Box{largest, largest, smallestNormal, smallestNormal}));
  EXPECT_FALSE(tree.isLeaf(PointTree::root()));
  EXPECT_EQ(tree.childCount(PointTree::root()), 0u);
  tree.insert({-2, -3}, pointBox(-2, -3));
  // The maxima start above zero, so a box of negative points still reaches it.
  EXPECT_EQ(tree.box(PointTree::root()), (PointTree::Box{-2, -3, smallestNormal, smallestNormal}));
}

struct SeventeenthCase {
  const char* name;
  float step;  // the first 16 points are (k * step, k * step * slope)
  float slope;
  MVec2f seventeenth;
  uint32_t turnedChild;
};

TEST(ConcaveRTree, SeventeenthEntryTurnsTheLeastEnlargedLeafIntoANode) {
  const SeventeenthCase cases[] = {
      {"on a diagonal, nearest child", 10, 1, {31, 31}, 3},
      {"on one line every area is 0: the first child", 1, 0, {5.5f, 0}, 0},
  };
  for (const auto& c : cases) {
    PointTree tree;
    std::vector<MVec2f> firstSixteen;
    for (int k = 0; k < 16; ++k) firstSixteen.push_back({k * c.step, k * c.step * c.slope});
    for (const MVec2f& p : firstSixteen) tree.insert(p, pointBox(p.x, p.y));
    ASSERT_EQ(childPoints(tree, PointTree::root()), firstSixteen) << c.name;
    tree.insert(c.seventeenth, pointBox(c.seventeenth.x, c.seventeenth.y));

    PointTree::NodeRef turned = tree.child(PointTree::root(), c.turnedChild);
    ASSERT_EQ(tree.childCount(PointTree::root()), 16u) << c.name;
    EXPECT_FALSE(tree.isLeaf(turned)) << c.name;
    EXPECT_EQ(tree.data(turned), MVec2f{}) << c.name;
    const MVec2f old = firstSixteen[c.turnedChild];
    EXPECT_EQ(childPoints(tree, turned), (std::vector<MVec2f>{old, c.seventeenth})) << c.name;
    PointTree::Box grown = {std::min(old.x, c.seventeenth.x), std::min(old.y, c.seventeenth.y),
                            std::max(old.x, c.seventeenth.x), std::max(old.y, c.seventeenth.y)};
    EXPECT_EQ(tree.box(turned), grown) << c.name;
    for (uint32_t k = 0; k < 16; ++k) {
      if (k != c.turnedChild) EXPECT_TRUE(tree.isLeaf(tree.child(PointTree::root(), k))) << c.name << " child " << k;
    }
  }
}

TEST(ConcaveRTree, EraseTakesEveryEqualEntryAndNothingElse) {
  PointTree tree;
  const MVec2f p{3, 4};
  tree.insert(p, pointBox(3, 4));
  tree.insert({5, 5}, pointBox(5, 5));
  tree.insert(p, pointBox(3, 4));
  ASSERT_EQ(tree.childCount(PointTree::root()), 3u);

  const PointTree::Box nearMisses[] = {{2, 4, 3, 4}, {3, 3, 3, 4}, {3, 4, 4, 4}, {3, 4, 3, 5}};
  for (const auto& box : nearMisses) tree.erase(p, box);
  tree.erase({3, 5}, pointBox(3, 4));
  EXPECT_EQ(tree.childCount(PointTree::root()), 3u) << "a box or datum differing in one float";

  tree.erase(p, pointBox(3, 4));
  EXPECT_EQ(childPoints(tree, PointTree::root()), (std::vector<MVec2f>{{5, 5}}));
  tree.erase({5, 5}, pointBox(5, 5));
  std::vector<PointTree::NodeRef> found;
  tree.intersection({0, 0, 10, 10}, found);
  EXPECT_TRUE(found.empty());
  EXPECT_EQ(tree.box(PointTree::root()), (PointTree::Box{3, 4, 5, 5})) << "boxes never shrink";
}

TEST(ConcaveRTree, ErasedInnerNodesStayWithTheirBoxes) {
  PointTree tree;
  for (int k = 0; k < 17; ++k) tree.insert({float(k), 0}, pointBox(float(k), 0));
  PointTree::NodeRef inner = tree.child(PointTree::root(), 0);
  tree.erase({0, 0}, pointBox(0, 0));
  tree.erase({16, 0}, pointBox(16, 0));
  EXPECT_FALSE(tree.isLeaf(inner));
  EXPECT_EQ(tree.childCount(inner), 0u);
  EXPECT_EQ(tree.box(inner), (PointTree::Box{0, 0, 16, 0}));
}

TEST(ConcaveRTree, TouchingBoxesOverlap) {
  PointTree tree;
  tree.insert({2, 2}, pointBox(2, 2));
  for (const PointTree::Box& query :
       {PointTree::Box{0, 0, 2, 2}, PointTree::Box{2, 2, 3, 3}, PointTree::Box{2, 0, 2, 5}}) {
    std::vector<PointTree::NodeRef> found;
    tree.intersection(query, found);
    EXPECT_EQ(found.size(), 1u);
  }
  std::vector<PointTree::NodeRef> missed;
  tree.intersection({0, 0, 1.99f, 5}, missed);
  EXPECT_TRUE(missed.empty());
}

TEST(ConcaveRTree, RuntimeErrors) {
  PointTree tree;
  tree.insert({1, 1}, pointBox(1, 1));
  PointTree::NodeRef leaf = tree.child(PointTree::root(), 0);
  ASSERT_TRUE(tree.isLeaf(leaf));
  auto expectError = [](auto call, const char* message) {
    try {
      call();
      ADD_FAILURE() << "no error, expected " << message;
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), message);
    }
  };
  expectError([&] { tree.insert(leaf, {2, 2}, pointBox(2, 2)); }, "Cannot insert into leaves");
  expectError([&] { tree.erase(leaf, {1, 1}, pointBox(1, 1)); }, "Cannot erase from leaves");
  expectError([&] { tree.insert({2, 2}, {2, 2, 1, 3}); }, "Bounds minima have to be less than maxima");
  expectError([&] { tree.insert({2, 2}, {2, 2, 3, 1}); }, "Bounds minima have to be less than maxima");
}

// Random inserts, erases and queries over boxes on a coarse grid (so that
// equal entries, equal areas and touching boxes are common), checked against
// the list of live entries and the recursive walk above.
TEST(ConcaveRTree, AgreesWithABruteForceScan) {
  using Entry = std::tuple<int, IdTree::Box>;
  std::mt19937 random(19);
  auto coordinate = [&] { return float(random() % 40); };
  auto extent = [&] { return float(std::array{0, 0, 1, 3, 12}[random() % 5]); };
  auto randomBox = [&] {
    float x = coordinate(), y = coordinate();
    return IdTree::Box{x, y, x + extent(), y + extent()};
  };
  for (int round = 0; round < 6; ++round) {
    IdTree tree;
    std::vector<Entry> live;
    for (int op = 0; op < 3000; ++op) {
      unsigned kind = random() % 10;
      if (kind < 6) {
        Entry entry{int(random() % 8), randomBox()};
        tree.insert(std::get<0>(entry), std::get<1>(entry));
        live.push_back(entry);
      } else if (kind < 8) {
        Entry entry =
            live.empty() || random() % 4 == 0 ? Entry{int(random() % 8), randomBox()} : live[random() % live.size()];
        if (random() % 4 == 0) std::get<1>(entry)[random() % 4] += 0.5f;
        tree.erase(std::get<0>(entry), std::get<1>(entry));
        std::erase(live, entry);
      } else {
        IdTree::Box query = randomBox();
        std::vector<IdTree::NodeRef> found, walked;
        tree.intersection(query, found);
        collectRecursively(tree, IdTree::root(), query, walked);
        ASSERT_EQ(found, walked) << "round " << round << " op " << op;
        std::vector<Entry> got, expected;
        for (IdTree::NodeRef leaf : found) got.emplace_back(tree.data(leaf), tree.box(leaf));
        for (const Entry& entry : live)
          if (IdTree::overlaps(std::get<1>(entry), query)) expected.push_back(entry);
        std::sort(got.begin(), got.end());
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(got, expected) << "round " << round << " op " << op;
      }
    }
  }
}

// Each level of the chain: a node filled with one point P and 15 copies of Q
// (all on one line, so every area is 0) takes a 17th entry P into its first
// child, which becomes an inner node; erasing the copies of Q from the node
// and both P from that child leaves the node with the child alone. Under the
// sanitizer, whose larger stack frames a recursive walk would overflow
// sooner, the chain is a quarter as deep.
TEST(ConcaveRTree, MillionNestedNodesAreWalkedWithoutRecursion) {
  constexpr int kDepth = testscale::atScale(1000000, 250000);
  const MVec2f p{0, 0}, q{1, 0};
  auto tree = std::make_unique<PointTree>();
  tree->reserveBlocks(kDepth);
  PointTree::NodeRef node = PointTree::root();
  for (int level = 0; level < kDepth; ++level) {
    tree->insert(node, p, pointBox(0, 0));
    for (int k = 0; k < 15; ++k) tree->insert(node, q, pointBox(1, 0));
    tree->insert(node, p, pointBox(0, 0));
    PointTree::NodeRef child = tree->child(node, 0);
    tree->erase(node, q, pointBox(1, 0));
    tree->erase(child, p, pointBox(0, 0));
    ASSERT_EQ(tree->childCount(node), 1u);
    node = child;
  }
  tree->insert(node, {0.5f, 0}, pointBox(0.5f, 0));

  std::vector<PointTree::NodeRef> found;
  tree->intersection({0.25f, -1, 0.75f, 1}, found);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(tree->data(found[0]), (MVec2f{0.5f, 0}));

  tree->erase({0.5f, 0}, pointBox(0.5f, 0));
  EXPECT_EQ(tree->childCount(node), 0u);
  found.clear();
  tree->intersection({-1, -1, 2, 1}, found);
  EXPECT_TRUE(found.empty());
  tree.reset();
}

}  // namespace
