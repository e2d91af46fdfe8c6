// The Shape2D state without Node: coordinate conversion (with its range
// guard), the boolean engine, the offset engine and the resets, checked
// against areas computed here.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "Shape2DState.h"

namespace flatkit {
namespace {

using namespace ClipperLib;

ShapePaths stateSquare(cInt x0, cInt y0, cInt size) {
  return {{{{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}}}, true};
}

// Sum of the absolute shoelace areas of the paths.
double stateArea(const Paths& paths) {
  double sum = 0;
  for (const Path& path : paths) sum += std::fabs(Area(path));
  return sum;
}

// Signed area of a tree: outer contours add, holes subtract.
double stateTreeArea(const PolyTree& tree) {
  double sum = 0;
  for (const PolyNode* node = tree.GetFirst(); node != nullptr; node = node->GetNext())
    sum += (node->IsHole() ? -1 : 1) * std::fabs(Area(node->Contour));
  return sum;
}

TEST(Shape2DState, ConvertCoordinateTruncatesInFloatAndRefusesWhatHasNoInt32) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    double value;
    std::optional<cInt> expected;
  };
  const std::vector<Row> rows = {
      {0.0, 0},
      {1.9, 1},
      {-1.9, -1},
      {16777217.0, 16777216},        // 2^24 + 1 is not a float: it narrows to 2^24
      {2147483520.0, 2147483520},    // the largest float below 2^31
      {2147483647.0, std::nullopt},  // narrows to 2^31
      {-2147483648.0, -2147483648LL},
      {-2147483904.0, std::nullopt},  // the next float below -2^31
      {1e12, std::nullopt},
      {-1e12, std::nullopt},
      {nan, std::nullopt},
      {inf, std::nullopt},
      {-inf, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    EXPECT_EQ(Shape2DState::ConvertCoordinate(row.value, 1.0f), row.expected);
  }
  // The precision scales in float arithmetic before the truncation.
  EXPECT_EQ(Shape2DState::ConvertCoordinate(0.75, 2.0f), cInt(1));
  EXPECT_EQ(Shape2DState::ConvertCoordinate(1.5e9, 2.0f), std::nullopt);
}

TEST(Shape2DState, ConvertShapePathsSplitsPathsAndReportsEachRead) {
  const std::vector<uint32_t> lengths = {2, 0, 1};
  const std::vector<double> coordinates = {1.9, -1.9, 16777217, 2, std::nan(""), 3};
  testing::internal::CaptureStdout();
  const ShapePaths converted = ConvertShapePaths({lengths, coordinates}, 1.0f, true);
  const std::string reads = testing::internal::GetCapturedStdout();
  const Paths expected = {{{1, -1}, {16777216, 2}}, {}, {{0, 3}}};
  EXPECT_EQ(converted.paths, expected);
  EXPECT_FALSE(converted.inRange);
  const std::string x = "o.Get(X).As<Napi::Number>().FloatValue() ", y = "o.Get(Y).As<Napi::Number>().FloatValue() ";
  EXPECT_EQ(reads, x + "1.900000 1.000000 1\n" + y + "-1.900000 1.000000 -1\n" + x +
                       "16777216.000000 1.000000 16777216\n" + y + "2.000000 1.000000 2\n" + x + "nan 1.000000\n" + y +
                       "3.000000 1.000000 3\n");

  // A read cut short: the points that are there, no trace without asking.
  testing::internal::CaptureStdout();
  const ShapePaths partial = ConvertShapePaths({lengths, std::span(coordinates).first(3)}, 1.0f, false);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(partial.paths, (Paths{{{1, -1}}, {}, {}}));
  EXPECT_TRUE(partial.inRange);
}

TEST(Shape2DState, BooleanOperationsOfTwoOverlappingSquares) {
  // Subject (0,0)-(10,10), clip (5,5)-(15,15): overlap 25.
  struct Row {
    uint32_t clipCode;
    double area;
  };
  const std::vector<Row> rows = {{1, 175}, {2, 75}, {3, 150}, {0, 25}, {4, 25}, {257, 25}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.clipCode);
    Shape2DState shape;
    shape.AddPaths(stateSquare(0, 0, 10), 0, true);
    shape.AddPaths(stateSquare(5, 5, 10), 5, true);  // any non-zero type is a clip path
    ASSERT_TRUE(shape.ExecuteClipper(row.clipCode, 1, 1, true));
    EXPECT_DOUBLE_EQ(stateArea(shape.Solution()), row.area);
    // The tree form leaves the paths result alone and clips the same input again.
    const Paths before = shape.Solution();
    ASSERT_TRUE(shape.ExecuteClipper(row.clipCode, 1, 1, false));
    EXPECT_DOUBLE_EQ(stateTreeArea(shape.Tree()), row.area);
    EXPECT_EQ(shape.Solution(), before);
  }
}

TEST(Shape2DState, RefusedInputAddsNothing) {
  Shape2DState shape;
  ShapePaths outOfRange = stateSquare(0, 0, 10);
  outOfRange.inRange = false;
  EXPECT_THROW(shape.AddPaths(outOfRange, 0, true), std::domain_error);
  // The library refuses an open clip path.
  EXPECT_THROW(shape.AddPaths(stateSquare(0, 0, 10), 1, false), clipperException);
  // Nothing was added: the library answers false for a run without edges.
  EXPECT_FALSE(shape.ExecuteClipper(1, 0, 0, true));
  EXPECT_TRUE(shape.Solution().empty());
  EXPECT_THROW(shape.AddPathsToOffset(outOfRange, OffsetInput{}), std::domain_error);
  shape.ExecuteClipperOffset(1);
  EXPECT_EQ(shape.Tree().Total(), 0);
}

TEST(Shape2DState, OffsetGrowsBySquareJoinsAndInitDropsOffsetPathsOnly) {
  Shape2DState shape;
  OffsetInput how;
  how.joinCode = 2;  // miter: a square grows into a square
  how.endCode = 4;   // closed polygon
  shape.AddPathsToOffset(stateSquare(0, 0, 10), how);
  shape.AddPaths(stateSquare(0, 0, 10), 0, true);
  shape.ExecuteClipperOffset(2);
  EXPECT_DOUBLE_EQ(stateTreeArea(shape.Tree()), 14.0 * 14.0);
  shape.ExecuteClipperOffset(-2);
  EXPECT_DOUBLE_EQ(stateTreeArea(shape.Tree()), 6.0 * 6.0);

  shape.Init();
  shape.ExecuteClipperOffset(2);
  EXPECT_EQ(shape.Tree().Total(), 0);
  // The boolean engine kept its subject square.
  ASSERT_TRUE(shape.ExecuteClipper(1, 0, 0, true));
  EXPECT_DOUBLE_EQ(stateArea(shape.Solution()), 100);
}

TEST(Shape2DState, OffsetPrintsAndSwallowsTheLibrarysException) {
  Shape2DState shape;
  OffsetInput how;
  how.joinCode = 2;
  how.endCode = 4;
  shape.AddPathsToOffset(stateSquare(0, 0, 10), how);
  testing::internal::CaptureStdout();
  // Shrinking by this much leaves the library's coordinate range.
  EXPECT_NO_THROW(shape.ExecuteClipperOffset(-1e300));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ExecClipperOffset ----->\nExecClipperOffset error exception Coordinate outside allowed range\n");
  // The engine keeps its paths.
  shape.ExecuteClipperOffset(1);
  EXPECT_DOUBLE_EQ(stateTreeArea(shape.Tree()), 12.0 * 12.0);
}

TEST(Shape2DState, OffsetsThatCouldPass32BitCoordinatesAreRefused) {
  // {end code, delta, refused}: a 100-unit square with round joins (end code 4
  // closes it, 1 leaves it an open path with round ends).
  struct Row {
    uint8_t endCode;
    double delta;
    bool refused;
  };
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  const Row rows[] = {{4, 1e12, true},   {4, 1e13, true},  {4, 1e14, true},  {4, nan, true},
                      {4, inf, true},    {4, -inf, true},  {4, 1.1e9, true}, {4, 1e9, false},
                      {4, -1e12, false}, {1, -1e12, true}, {1, 1e9, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.endCode) + " " + std::to_string(row.delta));
    Shape2DState shape;
    OffsetInput how;
    how.joinCode = 1;
    how.endCode = row.endCode;
    shape.AddPathsToOffset(stateSquare(-50, -50, 100), how);
    EXPECT_EQ(shape.OffsetRefusal(row.delta) != nullptr, row.refused);
  }

  // Init forgets the paths, so the bound with them.
  Shape2DState shape;
  shape.AddPathsToOffset(stateSquare(2147483000, 0, 100), OffsetInput{});
  EXPECT_STREQ(shape.OffsetRefusal(1000), "the offset result would not fit 32-bit coordinates");
  shape.Init();
  EXPECT_EQ(shape.OffsetRefusal(1000), nullptr);
  EXPECT_STREQ(shape.OffsetRefusal(std::nan("")), "the offset is not a finite number");
}

TEST(Shape2DState, ARoundOffsetAddsABoundedNumberOfPoints) {
  // At 1e9 the engine's own tolerance would take about 2e5 points a turn.
  Shape2DState shape;
  OffsetInput how;
  how.joinCode = 1;
  how.endCode = 4;
  shape.AddPathsToOffset(stateSquare(-50, -50, 100), how);
  ASSERT_EQ(shape.OffsetRefusal(1e9), nullptr);
  shape.ExecuteClipperOffset(1e9);
  ASSERT_EQ(shape.Tree().ChildCount(), 1);
  const Path& outline = shape.Tree().Childs[0]->Contour;
  EXPECT_LE(outline.size(), 4u * 16384u + 8u);
  for (const IntPoint& p : outline) EXPECT_LE(std::hypot(double(p.X), double(p.Y)), 1e9 + 100);
  // The engine's tolerance is its own again: a small offset is as before.
  shape.ExecuteClipperOffset(20);
  Shape2DState fresh;
  fresh.AddPathsToOffset(stateSquare(-50, -50, 100), how);
  fresh.ExecuteClipperOffset(20);
  EXPECT_EQ(shape.Tree().Childs[0]->Contour, fresh.Tree().Childs[0]->Contour);
}

TEST(Shape2DState, CleanThenSimplifyBeforeTheOffset) {
  // A square whose bottom edge is dented by 1 at its middle (area 10000 - 50)
  // and a bow-tie: cleaning at 1.5 removes the dent, simplifying splits the
  // bow-tie into two triangles of 2500.
  ShapePaths input = stateSquare(0, 0, 100);
  input.paths[0].insert(input.paths[0].begin() + 1, IntPoint(50, 1));
  input.paths.push_back({{200, 0}, {300, 100}, {300, 0}, {200, 100}});
  Shape2DState shape;
  OffsetInput how;
  how.joinCode = 2;
  how.endCode = 4;
  how.doClean = true;
  how.cleanDistance = 1.5;
  how.doSimplify = true;
  how.simplifyFillCode = 1;
  shape.AddPathsToOffset(input, how);
  shape.ExecuteClipperOffset(0);
  // Offsetting by 0 gives the prepared paths back: the square and two triangles.
  EXPECT_EQ(shape.Tree().ChildCount(), 3);
  EXPECT_DOUBLE_EQ(stateTreeArea(shape.Tree()), 100.0 * 100.0 + 2 * 2500.0);
}

TEST(Shape2DState, CleanSolutionAndClear) {
  Shape2DState shape;
  ShapePaths square = stateSquare(0, 0, 100);
  square.paths[0].insert(square.paths[0].begin() + 1, IntPoint(50, 1));
  shape.AddPaths(square, 0, true);
  ASSERT_TRUE(shape.ExecuteClipper(1, 0, 0, true));
  ASSERT_EQ(shape.Solution().size(), 1u);
  EXPECT_EQ(shape.Solution()[0].size(), 5u);
  shape.CleanSolution(1.5);
  EXPECT_EQ(shape.Solution()[0].size(), 4u);

  ASSERT_TRUE(shape.ExecuteClipper(1, 0, 0, false));
  shape.Clear();
  EXPECT_TRUE(shape.Solution().empty());
  EXPECT_EQ(shape.Tree().Total(), 0);
  EXPECT_FALSE(shape.ExecuteClipper(1, 0, 0, true));
}

}  // namespace
}  // namespace flatkit
