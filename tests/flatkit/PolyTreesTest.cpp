// Contour packing and the in-place cleaning of polygon trees, on trees the
// clipping library builds from small fixtures.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "PolyTrees.h"

namespace flatkit {
namespace {

using namespace ClipperLib;

Path treeSquare(cInt x0, cInt y0, cInt size) {
  return {{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}};
}

// A square with a square hole holding a square island, as a tree.
void buildNestedTree(PolyTree& tree) {
  Clipper clipper;
  clipper.AddPaths({treeSquare(0, 0, 100), treeSquare(20, 20, 60), treeSquare(40, 40, 20)}, ptSubject, true);
  ASSERT_TRUE(clipper.Execute(ctUnion, tree, pftEvenOdd, pftEvenOdd));
}

TEST(PolyTrees, ContourWordsKeepTheLow32BitsOfEachCoordinate) {
  const cInt twoTo32 = cInt(1) << 32;
  const Path path = {{-1, 2}, {twoTo32 + 5, -twoTo32 - 7}, {cInt(2147483647) + 1, cInt(-2147483648)}};
  const std::vector<int32_t> expected = {-1, 2, 5, -7, INT32_MIN, INT32_MIN};
  EXPECT_EQ(ContourWords(path), expected);
  EXPECT_TRUE(ContourWords({}).empty());
}

TEST(PolyTrees, CleanPolyTreeCleansEveryContourAndKeepsEmptiedNodes) {
  PolyTree tree;
  buildNestedTree(tree);
  ASSERT_EQ(tree.ChildCount(), 1);
  PolyNode* outer = tree.Childs[0];
  ASSERT_EQ(outer->ChildCount(), 1);
  PolyNode* hole = outer->Childs[0];
  ASSERT_EQ(hole->ChildCount(), 1);
  PolyNode* island = hole->Childs[0];
  // A near-collinear extra vertex on the outer contour goes at distance 1.5;
  // the island's vertices lie within 30 of each other, so it empties at 30.
  outer->Contour.insert(outer->Contour.begin() + 1, IntPoint(outer->Contour[0].X + 1, outer->Contour[0].Y));
  const size_t outerBefore = outer->Contour.size();

  CleanPolyTree(tree.Childs, 1.5);
  EXPECT_EQ(outer->Contour.size(), outerBefore - 1);
  EXPECT_EQ(hole->Contour.size(), 4u);
  EXPECT_EQ(island->Contour.size(), 4u);

  CleanPolyTree(tree.Childs, 30);
  EXPECT_EQ(outer->Contour.size(), 4u);
  EXPECT_EQ(hole->Contour.size(), 4u);
  EXPECT_TRUE(island->Contour.empty());
  // The emptied island keeps its place in the tree.
  EXPECT_EQ(hole->ChildCount(), 1);
  EXPECT_EQ(hole->Childs[0], island);
  EXPECT_EQ(tree.Total(), 3);
}

}  // namespace
}  // namespace flatkit
