// The one-call clipping steps without Node: what the buffers hold, which
// library run each code and flag asks for, what `success` reports, and the
// float segment test's tolerances. Areas are checked against closed forms.
#include <gtest/gtest.h>

#include <clipper.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "ClipperCodes.h"
#include "ModuleClipping.h"

namespace {

using namespace ClipperLib;
using flatkit::ByteView;

// Bytes of 32-bit words stored one byte past an aligned start, so that the
// readers must not rely on alignment.
struct UnalignedWords {
  explicit UnalignedWords(const std::vector<int32_t>& words) : storage(1 + 4 * words.size()) {
    std::memcpy(storage.data() + 1, words.data(), 4 * words.size());
  }
  ByteView view(size_t byteLength) const { return {storage.data() + 1, byteLength}; }
  std::vector<unsigned char> storage;
};

Path square(cInt x0, cInt y0, cInt x1, cInt y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

// The area a tree covers: outer contours (even depth) count, holes subtract.
double coveredArea(const PolyNodes& nodes, int depth = 0) {
  double area = 0.0;
  for (const PolyNode* node : nodes) {
    if (node->IsOpen()) continue;
    area += (depth % 2 == 0 ? 1.0 : -1.0) * std::fabs(Area(node->Contour));
    area += coveredArea(node->Childs, depth + 1);
  }
  return area;
}

TEST(ModuleClippingBuffers, PathsKeepWholePairsSignExtended) {
  const UnalignedWords words({-1, 2, 2147483647, -2147483648, 7, 8});
  const struct {
    size_t byteLength;
    size_t points;
  } cases[] = {{0, 0}, {4, 0}, {7, 0}, {8, 1}, {12, 1}, {16, 2}, {23, 2}, {24, 3}};
  const Path all = {{-1, 2}, {2147483647, -2147483648LL}, {7, 8}};
  for (const auto& c : cases) {
    const Path path = flatkit::pathFromBuffer(words.view(c.byteLength));
    EXPECT_EQ(path, Path(all.begin(), all.begin() + c.points)) << c.byteLength << " bytes";
  }
}

TEST(ModuleClippingBuffers, SegmentsTakeWholeQuadruples) {
  const UnalignedWords words({1, -2, 3, 4, -5, 6, 7, -2147483648});
  const struct {
    size_t byteLength;
    size_t segments;
  } cases[] = {{0, 0}, {15, 0}, {16, 1}, {20, 1}, {31, 1}, {32, 2}};
  const Paths all = {{{1, -2}, {3, 4}}, {{-5, 6}, {7, -2147483648LL}}};
  for (const auto& c : cases) {
    const Paths segments = flatkit::segmentsFromBuffer(words.view(c.byteLength));
    EXPECT_EQ(segments, Paths(all.begin(), all.begin() + c.segments)) << c.byteLength << " bytes";
  }
}

// Squares A = (0,0)-(10,10) and B = (5,5)-(15,15) overlap in 25.
TEST(ModuleClippingBoolean, ClipCodesPickTheOperation) {
  const struct {
    uint32_t code;
    double area;
  } cases[] = {{0, 25}, {1, 175}, {2, 75}, {3, 150}, {4, 75}, {9, 75}, {200, 75}, {255, 75}, {257, 175}, {258, 75}};
  for (const auto& c : cases) {
    flatkit::BooleanOperation operation;
    operation.clipType = flatkit::getClipType3(flatkit::LowByte(c.code));
    Clipper engine;
    PolyTree tree;
    EXPECT_TRUE(flatkit::executePathsToTree(engine, {square(0, 0, 10, 10)}, {square(5, 5, 15, 15)}, operation, tree));
    EXPECT_DOUBLE_EQ(coveredArea(tree.Childs), c.area) << "code " << c.code;
  }
}

TEST(ModuleClippingBoolean, OpenPathsAreSubjectsOnly) {
  flatkit::BooleanOperation operation;
  operation.subjectClosed = false;
  Clipper engine;
  PolyTree tree;
  // An open subject crossing the clip square is cut to its inside part.
  EXPECT_TRUE(flatkit::executePathsToTree(engine, {{{-5, 5}, {20, 5}}}, {square(0, 0, 10, 10)}, operation, tree));
  ASSERT_EQ(tree.ChildCount(), 1);
  EXPECT_TRUE(tree.Childs[0]->IsOpen());
  EXPECT_DOUBLE_EQ(std::fabs(double(tree.Childs[0]->Contour[1].X - tree.Childs[0]->Contour[0].X)), 10.0);

  // Open clip paths are refused by the library; an empty open clip list is not.
  operation.subjectClosed = true;
  operation.clipClosed = false;
  EXPECT_THROW(flatkit::executePathsToTree(engine, {square(0, 0, 10, 10)}, {{{0, 0}, {5, 5}}}, operation, tree),
               clipperException);
  Clipper fresh;
  EXPECT_TRUE(flatkit::executePathsToTree(fresh, {square(0, 0, 10, 10)}, {}, operation, tree));
  EXPECT_DOUBLE_EQ(coveredArea(tree.Childs), 0.0);  // an intersection with nothing
}

TEST(ModuleClippingBoolean, EmptyInputFailsAndLeavesAnEmptyTree) {
  Clipper engine;
  PolyTree tree;
  EXPECT_FALSE(flatkit::executePathsToTree(engine, {}, {}, flatkit::BooleanOperation{}, tree));
  EXPECT_EQ(tree.Total(), 0);
}

// A square of 1000 with a vertex 1 above its bottom edge: cleaning at a
// distance above 1 removes that vertex, 0 or below leaves it.
TEST(ModuleClippingBoolean, CleanDistanceAboveZeroCleansEveryContour) {
  const Path notched = {{0, 0}, {500, 1}, {1000, 0}, {1000, 1000}, {0, 1000}};
  const struct {
    double distance;
    size_t vertices;
  } cases[] = {{-2, 5}, {0, 5}, {2, 4}};
  for (const auto& c : cases) {
    flatkit::BooleanOperation operation;
    operation.clipType = ctUnion;
    operation.cleanDistance = c.distance;
    Clipper engine;
    PolyTree tree;
    ASSERT_TRUE(flatkit::executePathsToTree(engine, {notched}, {}, operation, tree));
    ASSERT_EQ(tree.ChildCount(), 1);
    EXPECT_EQ(tree.Childs[0]->Contour.size(), c.vertices) << "distance " << c.distance;
  }
}

TEST(ModuleClippingSubtraction, FlagsPickTheRunsAndTheAnswer) {
  const struct {
    bool subtractA, subtractB, success;
    double areaA, areaB;
  } cases[] = {
      {false, false, false, 0, 0}, {true, false, true, 75, 0}, {false, true, true, 0, 75}, {true, true, true, 75, 75}};
  for (const auto& c : cases) {
    Clipper engine;
    PolyTree treeA, treeB;
    EXPECT_EQ(flatkit::subtractBothWays(engine, {square(0, 0, 10, 10)}, {square(5, 5, 15, 15)}, 0, c.subtractA,
                                        c.subtractB, treeA, treeB),
              c.success);
    EXPECT_DOUBLE_EQ(coveredArea(treeA.Childs), c.areaA);
    EXPECT_DOUBLE_EQ(coveredArea(treeB.Childs), c.areaB);
  }
  // Each result is cleaned when the distance is above 0: the notch of depth 1
  // goes at 2.
  const Path notched = {{0, 0}, {500, 1}, {1000, 0}, {1000, 1000}, {0, 1000}};
  for (const auto& [distance, vertices] : {std::pair{0.0, size_t{5}}, std::pair{2.0, size_t{4}}}) {
    Clipper engine;
    PolyTree treeA, treeB;
    ASSERT_TRUE(flatkit::subtractBothWays(engine, {notched}, {square(2000, 0, 3000, 1000)}, distance, true, true, treeA,
                                          treeB));
    ASSERT_EQ(treeA.ChildCount(), 1);
    EXPECT_EQ(treeA.Childs[0]->Contour.size(), vertices) << "distance " << distance;
    EXPECT_DOUBLE_EQ(coveredArea(treeB.Childs), 1e6);
  }
  // Identical sets leave nothing either way, and the runs still succeed.
  Clipper engine;
  PolyTree treeA, treeB;
  const Paths same = {square(0, 0, 10, 10), square(20, 0, 30, 10)};
  EXPECT_TRUE(flatkit::subtractBothWays(engine, same, same, 0, true, true, treeA, treeB));
  EXPECT_EQ(treeA.Total() + treeB.Total(), 0);
}

// The open pieces of the segments, each as its two end points in x order.
std::vector<std::vector<cInt>> openPieces(const PolyTree& tree) {
  std::vector<std::vector<cInt>> pieces;
  for (const PolyNode* node : tree.Childs) {
    EXPECT_TRUE(node->IsOpen());
    EXPECT_EQ(node->ChildCount(), 0);
    Path ends = node->Contour;
    if (ends.front().X > ends.back().X) ReversePath(ends);
    pieces.push_back({ends.front().X, ends.front().Y, ends.back().X, ends.back().Y});
  }
  std::sort(pieces.begin(), pieces.end());
  return pieces;
}

TEST(ModuleClippingFillArea, SegmentsKeepTheirPartsInsideTheEvenOddArea) {
  const struct {
    const char* name;
    Paths polygons;
    std::vector<std::vector<cInt>> pieces;
  } cases[] = {
      {"square with a hole", {square(0, 0, 20, 20), square(5, 5, 15, 15)}, {{0, 10, 5, 10}, {15, 10, 20, 10}}},
      {"overlap cancels", {square(0, 0, 10, 20), square(5, 0, 15, 20)}, {{0, 10, 5, 10}, {10, 10, 15, 10}}},
      {"no polygon", {}, {}},
  };
  for (const auto& c : cases) {
    Clipper engine;
    PolyTree tree;
    EXPECT_TRUE(flatkit::clipSegmentsByArea(engine, {{{-5, 10}, {25, 10}}, {{-5, 30}, {25, 30}}}, c.polygons, tree));
    EXPECT_EQ(openPieces(tree), c.pieces) << c.name;
  }
}

TEST(ModuleClippingFillArea, SuccessIsFalseOnlyWithoutAnyEdge) {
  const struct {
    Paths segments, polygons;
    bool success;
  } cases[] = {{{}, {}, false}, {{}, {square(0, 0, 10, 10)}, true}, {{{{0, 5}, {20, 5}}}, {}, true}};
  for (const auto& c : cases) {
    Clipper engine;
    PolyTree tree;
    EXPECT_EQ(flatkit::clipSegmentsByArea(engine, c.segments, c.polygons, tree), c.success);
    EXPECT_EQ(tree.Total(), 0);
  }
}

double offsetArea(const Paths& shape, const flatkit::OffsetSettings& settings, double delta) {
  ClipperOffset engine(2.0, 0.25);
  Paths paths = shape;
  flatkit::addShapeToOffset(engine, paths, settings);
  PolyTree tree;
  flatkit::offsetIntoTree(engine, delta, flatkit::largestCoordinate(shape), settings.end, tree);
  return coveredArea(tree.Childs);
}

// A square of side 10^6 grown by 10^5: P = 4·10^6, four quarter turns. The
// rounding of the corner points to integers stays far within 10^-6 of it.
TEST(ModuleClippingOffset, JoinsFollowTheirClosedForms) {
  const double d = 1e5;
  const double base = 1e12 + 4e6 * d;
  const struct {
    JoinType join;
    double area;
  } cases[] = {{jtMiter, base + 4 * d * d * std::tan(std::numbers::pi / 4)},
               {jtSquare, base + 2 * 4 * d * d * std::tan(std::numbers::pi / 8)},
               {jtRound, base + std::numbers::pi * d * d}};
  for (const auto& c : cases) {
    flatkit::OffsetSettings settings;
    settings.join = c.join;
    EXPECT_NEAR(offsetArea({square(0, 0, 1000000, 1000000)}, settings, d), c.area, 1e-6 * c.area) << "join " << c.join;
  }
}

TEST(ModuleClippingOffset, CleaningAndSimplifyingPrepareTheShape) {
  // A bow-tie: its two lobes wind opposite ways, so an unsimplified offset
  // keeps one; simplified (even-odd), both.
  const Paths bowTie = {{{0, 0}, {1000, 1000}, {1000, 0}, {0, 1000}}};
  flatkit::OffsetSettings settings;
  EXPECT_DOUBLE_EQ(offsetArea(bowTie, settings, 0), 250000);
  settings.simplify = true;
  EXPECT_DOUBLE_EQ(offsetArea(bowTie, settings, 0), 500000);

  // A notch of depth 1 in a square: cleaning at 2 removes it.
  const Paths notched = {{{0, 0}, {500, 1}, {1000, 0}, {1000, 1000}, {0, 1000}}};
  flatkit::OffsetSettings plain;
  EXPECT_DOUBLE_EQ(offsetArea(notched, plain, 0), 1e6 - 500);
  flatkit::OffsetSettings cleaned;
  cleaned.clean = true;
  cleaned.cleanDistance = 2;
  EXPECT_DOUBLE_EQ(offsetArea(notched, cleaned, 0), 1e6);
}

std::vector<float> floatSquare() { return {0, 0, 10, 0, 10, 10, 0, 10}; }

// The farthest point an offset may reach is the farthest input coordinate
// plus twice |delta| (the miter limit), unless a closed polygon shrinks.
TEST(ModuleClippingOffset, DeltasWhoseResultCouldPass32BitsAreRefused) {
  const Paths shape = {square(-100, -100, 100, 100)};
  const double limit = (INT32_MAX - 100) / 2.0;
  const struct {
    double delta;
    EndType end;
    bool runs;
  } cases[] = {{limit, etClosedPolygon, true},         {limit + 1, etClosedPolygon, false},
               {-1e12, etClosedPolygon, true},         {-limit - 1, etOpenRound, false},
               {std::nan(""), etClosedPolygon, false}, {INFINITY, etClosedPolygon, false},
               {-INFINITY, etClosedPolygon, false}};
  for (const auto& c : cases) {
    ClipperOffset engine(2.0, 0.25);
    engine.AddPaths(shape, jtRound, c.end);
    PolyTree tree;
    const auto offset = [&] { flatkit::offsetIntoTree(engine, c.delta, 100, c.end, tree); };
    if (c.runs) {
      EXPECT_NO_THROW(offset()) << c.delta;
    } else {
      EXPECT_THROW(offset(), std::range_error) << c.delta;
    }
  }
}

// Up to the delta where the engine's own arc tolerance would make more steps
// than the bound, round corners are what they were; beyond it a turn has at
// most kRoundStepsPerTurn steps.
TEST(ModuleClippingOffset, RoundJoinsAddBoundedPointsPerVertex) {
  const auto roundPoints = [](double delta) {
    ClipperOffset engine(2.0, 0.25);
    engine.AddPaths({square(-100, -100, 100, 100)}, jtRound, etClosedPolygon);
    PolyTree tree;
    flatkit::offsetIntoTree(engine, delta, 100, etClosedPolygon, tree);
    return tree.Childs.at(0)->Contour.size();
  };
  const auto unbounded = [](double delta) {
    ClipperOffset engine(2.0, 0.25);
    engine.AddPaths({square(-100, -100, 100, 100)}, jtRound, etClosedPolygon);
    Paths solution;
    engine.Execute(solution, delta);
    return solution.at(0).size();
  };
  for (const double delta : {10.0, 1e4, 1e7, 1e8}) EXPECT_EQ(roundPoints(delta), unbounded(delta)) << delta;
  EXPECT_LE(roundPoints(1e9), flatkit::kRoundStepsPerTurn + 8);
  EXPECT_GT(unbounded(1e9), flatkit::kRoundStepsPerTurn + 8);
}

TEST(ModuleClippingSegmentTest, CrossingsWithinTheTolerances) {
  const std::vector<float> triangle = {0, 0, 10, 0, 10, 10};
  const struct {
    const char* name;
    std::vector<float> polygon;
    size_t byteLength;
    flatkit::FloatSegment segment;
    bool crosses;
  } cases[] = {
      {"across", floatSquare(), 32, {-1, 5, 11, 5}, true},
      {"zero length", floatSquare(), 32, {5, 5, 5, 5}, false},
      {"inside, touching nothing", floatSquare(), 32, {2, 2, 8, 8}, false},
      {"along an edge between its ends", floatSquare(), 32, {2, 0, 8, 0}, false},
      {"parallel beside the edges", floatSquare(), 32, {-5, -1, 15, -1}, false},
      {"end on an edge", floatSquare(), 32, {5, 5, 10, 5}, true},
      {"end short by less than 1e-4 of its length", floatSquare(), 32, {5, 5, 9.99975f, 5}, true},
      {"end short by more", floatSquare(), 32, {5, 5, 9.99f, 5}, false},
      {"only the closing edge", triangle, 24, {2, 6, 6, 2}, true},
      {"two points: the triangle's first edge there and back", triangle, 24 - 8, {2, 6, 6, 2}, false},
      {"one point", floatSquare(), 8, {-1, 0, 1, 0}, false},
      {"no point (4 bytes)", floatSquare(), 4, {-1, 0, 1, 0}, false},
  };
  for (const auto& c : cases) {
    const ByteView polygon{c.polygon.data(), c.byteLength};
    EXPECT_EQ(flatkit::segmentCrossesPolygon(c.segment, polygon), c.crosses) << c.name;
  }
}

}  // namespace
