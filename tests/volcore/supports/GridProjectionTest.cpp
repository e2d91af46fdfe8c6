// The grid projection of the support engine and the support bases under it:
// grid sizing, the merge of candidate supports, bases on the nearest floor,
// minima near cell borders, refusals, and runs that append and agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "SupportTestMeshes.h"
#include "frame/except.h"
#include "mesh/Mesh.h"
#include "mesh/QueryTree.h"
#include "mesh/TempJSMesh.h"
#include "parallel/ParallelThreadCount.h"
#include "supports/SupportPointsAlgo.h"

namespace volcore {
namespace {

using support_test::DownwardCone;
using Supports = std::vector<std::pair<MVec3f, MVec3f>>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Appends the part's vertices and triangles to the mesh.
void Append(MMesh& mesh, const MMesh& part) {
  const int32_t first = static_cast<int32_t>(mesh.vertices.size());
  mesh.vertices.insert(mesh.vertices.end(), part.vertices.begin(), part.vertices.end());
  for (MIndexedTriangle triangle : part.triangles) {
    for (int k = 0; k < 3; ++k) triangle[k] += first;
    mesh.triangles.push_back(triangle);
  }
}

// A closed box whose triangles look outward.
void AddBox(MMesh& mesh, const MVec3f& low, const MVec3f& high) {
  MMesh box;
  for (int k = 0; k < 8; ++k)
    box.vertices.push_back({k & 1 ? high.x : low.x, k & 2 ? high.y : low.y, k & 4 ? high.z : low.z});
  // Counter-clockwise seen from outside: bottom, top, y-, y+, x-, x+.
  const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto& q : quads) {
    box.triangles.push_back({{q[0], q[1], q[2]}});
    box.triangles.push_back({{q[0], q[2], q[3]}});
  }
  Append(mesh, box);
}

// A horizontal rectangle [low, high] at height z, looking up or down.
void AddFlatQuad(MMesh& mesh, float lowX, float lowY, float highX, float highY, float z, bool up) {
  MMesh quad;
  quad.vertices = {{lowX, lowY, z}, {highX, lowY, z}, {highX, highY, z}, {lowX, highY, z}};
  quad.triangles = up ? std::vector<MIndexedTriangle>{{{0, 1, 2}}, {{0, 2, 3}}}
                      : std::vector<MIndexedTriangle>{{{0, 2, 1}}, {{0, 3, 2}}};
  Append(mesh, quad);
}

// A model as a Geometry holds it after prepare: the buffers, the Mesh record
// with a query tree built from them, and the view the engine reads.
class PreparedModel {
 public:
  explicit PreparedModel(MMesh shape, bool buildTree = true) : shape_(std::move(shape)) {
    view_.mesh = &record_;
    view_.positions = reinterpret_cast<float*>(shape_.vertices.data());
    view_.floatCount = 3 * shape_.vertices.size();
    view_.indices = reinterpret_cast<int32_t*>(shape_.triangles.data());
    view_.intCount = 3 * shape_.triangles.size();
    if (buildTree) RebuildQueryTree(record_, V(), F(), {});
  }

  kernels::VerticesRef V() const { return kernels::MapVertices(view_.positions, view_.VertexCount()); }
  kernels::FacesRef F() const { return kernels::MapFaces(view_.indices, view_.TriangleCount()); }
  const TempJSMesh& view() const { return view_; }
  Mesh& record() { return record_; }

 private:
  MMesh shape_;
  Mesh record_;
  TempJSMesh view_;
};

// Sets the engine up on the model (identity transform), groups it and
// projects the grid.
void ProjectGrid(SupportPointsAlgo& engine, const PreparedModel& model, float cellSize, int32_t subdivisions,
                 float minGroupArea = 1.0f) {
  engine.Initialize(model.view(), MMat4fBase::s_identity);
  engine.minGroupArea = minGroupArea;
  engine.ComputeOverhangGroups();
  engine.gridCellSize = cellSize;
  engine.gridSubdivisions = subdivisions;
  engine.ComputePointsByGridProjection();
}

void ExpectPoint(const MVec3f& actual, const MVec3f& expected, float tolerance = 1e-5f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// A merged group's grid: cell sizes that split the box into whole cells no
// larger than the set size, centred half a cell before the box, one extra
// cell on each side; one support per covered cell, at its centre.
TEST(GridProjectionTest, LaysOneGridPerGroupBox) {
  struct Case {
    float width, depth;
    MVec2f size;
    MVec2i steps;
    size_t supports;
  };
  const Case cases[] = {
      {10, 4, {5, 4}, {4, 3}, 2},
      {12, 3, {4, 3}, {5, 3}, 3},
      {3, 10, {3, 5}, {3, 4}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.depth);
    MMesh shape;
    AddFlatQuad(shape, 2, 3, 2 + c.width, 3 + c.depth, 5, false);
    const PreparedModel model(std::move(shape));
    SupportPointsAlgo engine;
    ProjectGrid(engine, model, 5, 10);
    ASSERT_EQ(engine.mergedGroupCount, 1);
    EXPECT_EQ(engine.gridGroupSizes[0], c.size);
    ExpectPoint(engine.gridOrigins[0], {2 - c.size.x / 2, 3 - c.size.y / 2, 0});
    EXPECT_EQ(engine.gridGroupSteps[0], c.steps);
    ASSERT_EQ(engine.gridSupports.size(), c.supports);
    for (const auto& [tip, base] : engine.gridSupports) {
      const float i = (tip.x - engine.gridOrigins[0].x) / c.size.x;
      const float j = (tip.y - engine.gridOrigins[0].y) / c.size.y;
      EXPECT_NEAR(i, std::round(i), 1e-5f);
      EXPECT_NEAR(j, std::round(j), 1e-5f);
      EXPECT_FLOAT_EQ(tip.z, 5);
      ExpectPoint(base, {tip.x, tip.y, 0});
    }
    EXPECT_EQ(engine.gridSupportGroups, std::vector<int32_t>(c.supports, 0));
  }
}

// An overhang that rises across its cells: every tip is where the cell
// centre's vertical line meets it (rounded down to 0.001), not the highest
// sample of the cell, which lies inside the model above the centre.
TEST(GridProjectionTest, TipsMeetASlopedOverhangAtTheCellCentre) {
  MMesh shape;
  // Looking down, rising 0.5 per unit of x: z = 5 + x / 2 over [0, 10]^2.
  shape.vertices = {{0, 0, 5}, {10, 0, 10}, {10, 10, 10}, {0, 10, 5}};
  shape.triangles = {{{0, 2, 1}}, {{0, 3, 2}}};
  const PreparedModel model(std::move(shape));
  SupportPointsAlgo engine;
  ProjectGrid(engine, model, 5, 10);
  ASSERT_EQ(engine.gridSupports.size(), 4u);
  for (const auto& [tip, base] : engine.gridSupports) {
    SCOPED_TRACE(testing::Message() << tip.x << ", " << tip.y);
    EXPECT_TRUE(tip.x == 2.5f || tip.x == 7.5f);
    EXPECT_TRUE(tip.y == 2.5f || tip.y == 7.5f);
    EXPECT_EQ(tip.z, std::floor((5 + tip.x / 2) * 1000) / 1000);
    ExpectPoint(base, {tip.x, tip.y, 0});
  }
}

// A shelf (underside at 10) against a wall standing on the plate: the cell
// whose centre lies in the wall supports the shelf at the sample nearest to
// that centre, on the shelf's side, and no support enters the wall; the
// wall's own underside on the plate gets none.
TEST(GridProjectionTest, ASampleTheCentreLineMissesIsSupportedAtItsOwnPosition) {
  MMesh shape;
  AddBox(shape, {0, 0, 0}, {3, 10, 20});
  AddBox(shape, {3, 0, 10}, {10, 10, 12});
  const PreparedModel model(std::move(shape));
  SupportPointsAlgo engine;
  ProjectGrid(engine, model, 5, 10);
  ASSERT_EQ(engine.mergedGroupCount, 1);
  ASSERT_EQ(engine.gridSupports.size(), 4u);
  for (const auto& [tip, base] : engine.gridSupports) {
    SCOPED_TRACE(testing::Message() << tip.x << ", " << tip.y);
    // Centres at 2.5 and 7.5; samples 0.5 apart from 0.25 on. Of the two
    // shelf samples nearest to a centre in the wall, the lower y is taken.
    if (tip.x == 3.25f) {
      EXPECT_TRUE(tip.y == 2.25f || tip.y == 7.25f);
    } else {
      EXPECT_EQ(tip.x, 7.5f);
      EXPECT_TRUE(tip.y == 2.5f || tip.y == 7.5f);
    }
    EXPECT_EQ(tip.z, 10);
    ExpectPoint(base, {tip.x, tip.y, 0});
  }
  EXPECT_EQ(engine.gridSupportGroups, std::vector<int32_t>(4, 0));
}

// A horizontal triangle wide around the z axis, looking up or down.
void AddFloorTriangle(MMesh& mesh, float z, bool up) {
  const MVec3f a{-10, -10, z}, b{10, -10, z}, c{0, 10, z};
  if (up) {
    support_test::AddLooseTriangle(mesh, a, b, c);
  } else {
    support_test::AddLooseTriangle(mesh, a, c, b);
  }
}

// The base under a point: the nearest face below it that looks back up the
// ray, whatever the tree's order, its height rounded down to 0.001.
TEST(GridProjectionTest, FindsTheNearestFloorBelowAPoint) {
  struct Floor {
    float z;
    bool up;
  };
  struct Case {
    const char* name;
    std::vector<Floor> floors;
    MVec3f point;
    MVec3f start;
    bool found;
    MVec3f result;
  };
  const Case cases[] = {
      {"one floor", {{1.23456f, true}}, {0.5f, 0.25f, 5}, {}, true, {0.5f, 0.25f, 1.234f}},
      {"overhang only", {{1, false}}, {0, 0, 5}, {}, false, {}},
      {"overhang only, start kept", {{1, false}}, {0, 0, 5}, {1, 2, -3}, false, {1, 2, -3}},
      {"beside the tree", {{1, true}}, {50, 50, 5}, {}, false, {}},
      {"two floors", {{1, true}, {3, true}}, {0, 0, 5}, {}, true, {0, 0, 3}},
      {"two floors, other order", {{3, true}, {1, true}}, {0, 0, 5}, {}, true, {0, 0, 3}},
      {"floor above the point", {{7, true}, {1, true}}, {0, 0, 5}, {}, true, {0, 0, 1}},
      {"overhang between floors", {{1, true}, {3, false}}, {0, 0, 5}, {}, true, {0, 0, 1}},
      {"floor through the point", {{3, true}, {1, true}}, {0, 0, 3}, {}, true, {0, 0, 1}},
      {"just below 0", {{-0.0004f, true}}, {0, 0, 5}, {}, true, {0, 0, -0.001f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MMesh shape;
    for (const Floor& floor : c.floors) AddFloorTriangle(shape, floor.z, floor.up);
    const PreparedModel model(std::move(shape));
    SupportPointsAlgo engine;
    engine.Initialize(model.view(), MMat4fBase::s_identity);
    MVec3f ortho = c.start, general = c.start;
    EXPECT_EQ(engine.GetZMinForCellPoint(c.point, {0, 0, -1}, ortho, MOrthoMat4f(MMat4fBase::s_identity)), c.found);
    ExpectPoint(ortho, c.result);
    EXPECT_EQ(ortho.z, c.result.z);
    MMat4f identity;
    std::copy(std::begin(MMat4fBase::s_identity.m), std::end(MMat4fBase::s_identity.m), identity.m);
    EXPECT_EQ(engine.GetZMinForCellPoint(c.point, {0, 0, -1}, general, identity), c.found);
    ExpectPoint(general, c.result);
    EXPECT_EQ(general.z, c.result.z);
  }
}

// The hit is carried into the caller's space, where "below the point" is
// judged: affinely by an MOrthoMat4f, with the division by w by an MMat4f.
TEST(GridProjectionTest, CarriesTheBaseIntoTheCallersSpace) {
  MMesh shape;
  AddFloorTriangle(shape, 1, true);
  AddFloorTriangle(shape, 3, true);
  const PreparedModel model(std::move(shape));
  SupportPointsAlgo engine;
  engine.Initialize(model.view(), MMat4fBase::s_identity);
  MOrthoMat4f lifted = MMat4fBase::s_identity;
  lifted[14] = 10;
  MVec3f result{};
  EXPECT_TRUE(engine.GetZMinForCellPoint({0, 0, 5}, {0, 0, -1}, result, lifted));
  ExpectPoint(result, {0, 0, 13});
  EXPECT_EQ(result.z, 13);
  MMat4f halved;
  std::copy(std::begin(MMat4fBase::s_identity.m), std::end(MMat4fBase::s_identity.m), halved.m);
  halved[15] = 2;
  result = {};
  EXPECT_TRUE(engine.GetZMinForCellPoint({2, 4, 5}, {0, 0, -1}, result, halved));
  ExpectPoint(result, {1, 2, 1.5f});
  EXPECT_EQ(result.z, 1.5f);
}

// A slab over a pedestal: supports over the pedestal stand on its top, the
// others on the plate; a pedestal standing on the plate adds no support and
// moves no base (its underside gives empty candidates), a lifted one adds
// its own supports to the plate.
TEST(GridProjectionTest, SupportsStandOnTheNearestFloorBelow) {
  for (const float pedestalBottom : {0.0f, 1.0f}) {
    SCOPED_TRACE(pedestalBottom);
    MMesh shape;
    AddBox(shape, {0, 0, 11}, {40, 40, 12});
    AddBox(shape, {0, 0, pedestalBottom}, {20, 40, 6});
    const PreparedModel model(std::move(shape));
    SupportPointsAlgo engine;
    ProjectGrid(engine, model, 5, 10);
    ASSERT_EQ(engine.mergedGroupCount, 1);
    ExpectPoint(engine.gridOrigins[0], {-2.5f, -2.5f, 0});
    EXPECT_EQ(engine.gridGroupSteps[0], (MVec2i{10, 10}));
    Supports expected;
    for (int j = 0; j < 8; ++j) {
      for (int i = 0; i < 8; ++i) {
        const MVec3f tip{2.5f + 5 * i, 2.5f + 5 * j, 11};
        expected.emplace_back(tip, MVec3f{tip.x, tip.y, tip.x < 20 ? 6.0f : 0.0f});
        if (pedestalBottom > 0 && tip.x < 20) expected.emplace_back(MVec3f{tip.x, tip.y, 1}, MVec3f{tip.x, tip.y, 0});
      }
    }
    Supports actual = engine.gridSupports;
    const auto byPosition = [](const auto& a, const auto& b) {
      return std::tie(a.first.y, a.first.x, a.first.z) < std::tie(b.first.y, b.first.x, b.first.z);
    };
    std::sort(actual.begin(), actual.end(), byPosition);
    std::sort(expected.begin(), expected.end(), byPosition);
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t k = 0; k < actual.size(); ++k) {
      ExpectPoint(actual[k].first, expected[k].first);
      ExpectPoint(actual[k].second, expected[k].second);
    }
  }
}

// A slab (underside z = 1, top z = 3) with a small downward cone above it
// whose tip at z = 5 is a local minimum, and a small overhang at z = 8 over
// the centre of one cell; cells of 5 with one sample each (at the centres).
// The minimum lands in the cell nearest to it and in those whose border lies
// within 0.15 cell of it; it is taken up by the support of the overhang when
// that cell is one of them, and otherwise gets its own support down to the
// slab, group -1.
TEST(GridProjectionTest, MinimumLandsInTheCellsNearIt) {
  struct Case {
    MVec2f tip;
    MVec2i overhangCell;
    bool takenUp;
  };
  const Case cases[] = {
      {{4, 4}, {2, 1}, false},       // one cell: (1, 1)
      {{4.9f, 4}, {2, 1}, true},     // two cells: (1, 1), (2, 1)
      {{4, 4.9f}, {1, 2}, true},     // two cells: (1, 1), (1, 2)
      {{4.9f, 4}, {2, 2}, false},    // not the diagonal one
      {{4.9f, 4.9f}, {2, 2}, true},  // four cells
      {{5.6f, 5.6f}, {1, 1}, true},  // four cells, from the other side
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tip.x << ", " << c.tip.y);
    MMesh shape;
    AddBox(shape, {0, 0, 1}, {10, 10, 3});
    Append(shape, DownwardCone({c.tip.x, c.tip.y, 5}, 8, 2, 0.125f, 2));
    const MVec2f centre{-2.5f + 5 * c.overhangCell.x, -2.5f + 5 * c.overhangCell.y};
    AddFlatQuad(shape, centre.x - 1, centre.y - 1, centre.x + 1, centre.y + 1, 8, false);
    const PreparedModel model(std::move(shape));
    SupportPointsAlgo engine;
    ProjectGrid(engine, model, 5, 1, 0.01f);
    ASSERT_EQ(engine.minimaVertices.size(), 1u);
    ASSERT_EQ(engine.mergedGroupCount, 1);
    ASSERT_FALSE(engine.gridSupports.empty());
    const bool ownSupport = engine.gridSupportGroups[0] == -1;
    EXPECT_EQ(ownSupport, !c.takenUp);
    EXPECT_EQ(std::count(engine.gridSupportGroups.begin(), engine.gridSupportGroups.end(), -1), ownSupport ? 1 : 0);
    if (ownSupport) {
      ExpectPoint(engine.gridSupports[0].first, {c.tip.x, c.tip.y, 5}, 0);
      ExpectPoint(engine.gridSupports[0].second, {c.tip.x, c.tip.y, 3}, 0);
    }
    // The overhang's support reaches the slab, down from 8, or from the
    // minimum's base when the minimum took it up (the same here).
    const MVec3f overhangTip{centre.x, centre.y, 8};
    const auto overhang = std::find_if(engine.gridSupports.begin(), engine.gridSupports.end(),
                                       [&](const auto& support) { return support.first == overhangTip; });
    ASSERT_NE(overhang, engine.gridSupports.end());
    ExpectPoint(overhang->second, {centre.x, centre.y, 3}, 0);
  }
}

// A minimum none of whose faces is in a group (too small an area here) gets
// no grid at all, and its own support down to the floor below it.
TEST(GridProjectionTest, UngroupedMinimumGetsItsOwnSupport) {
  MMesh shape;
  AddFlatQuad(shape, -5, -5, 5, 5, 1, true);
  Append(shape, DownwardCone({0.5f, 0.25f, 5}, 8, 2, 0.125f, 2));
  const PreparedModel model(std::move(shape));
  SupportPointsAlgo engine;
  ProjectGrid(engine, model, 5, 10);
  ASSERT_EQ(engine.minimaVertices.size(), 1u);
  EXPECT_EQ(engine.mergedGroupCount, 0);
  EXPECT_EQ(engine.gridSupportGroups, std::vector<int32_t>{-1});
  ExpectPoint(engine.gridSupports[0].first, {0.5f, 0.25f, 5}, 0);
  ExpectPoint(engine.gridSupports[0].second, {0.5f, 0.25f, 1}, 0);
}

// The model of the minimum test with the slab over a pedestal beside it.
PreparedModel MixedModel() {
  MMesh shape;
  AddBox(shape, {0, 0, 1}, {10, 10, 3});
  Append(shape, DownwardCone({4, 4, 5}, 8, 2, 0.125f, 2));
  AddFlatQuad(shape, 6.5f, 1.5f, 8.5f, 3.5f, 8, false);
  AddBox(shape, {20, 0, 11}, {60, 40, 12});
  AddBox(shape, {20, 0, 1}, {40, 40, 6});
  return PreparedModel(std::move(shape));
}

// A second run on the same engine appends its supports to the first's; each
// run empties the debug points.
TEST(GridProjectionTest, SecondRunAppends) {
  const PreparedModel model = MixedModel();
  SupportPointsAlgo engine;
  g_debugPts.assign(3, MVec3f{1, 2, 3});
  ProjectGrid(engine, model, 5, 10, 0.01f);
  EXPECT_TRUE(g_debugPts.empty());
  const Supports first = engine.gridSupports;
  const std::vector<int32_t> firstGroups = engine.gridSupportGroups;
  ASSERT_FALSE(first.empty());
  engine.ComputePointsByGridProjection();
  ASSERT_EQ(engine.gridSupports.size(), 2 * first.size());
  EXPECT_TRUE(std::equal(first.begin(), first.end(), engine.gridSupports.begin() + first.size()));
  EXPECT_TRUE(std::equal(firstGroups.begin(), firstGroups.end(), engine.gridSupportGroups.begin() + first.size()));
}

// The same supports in the same order on one thread and on many.
TEST(GridProjectionTest, RunsAgreeWhateverTheThreads) {
  const PreparedModel model = MixedModel();
  const auto run = [&model](unsigned threads) {
    const ScopedParallelThreadCount scope(threads);
    SupportPointsAlgo engine;
    ProjectGrid(engine, model, 1, 7, 0.01f);
    return std::make_pair(engine.gridSupports, engine.gridSupportGroups);
  };
  const auto single = run(1);
  EXPECT_FALSE(single.first.empty());
  for (const unsigned threads : {3u, 8u}) EXPECT_TRUE(run(threads) == single) << threads << " threads";
}

// Refused with a message: a cell size that is not a finite number above 0, a
// sub-raster count outside 1 to 100, a grid beyond the budget, a placement
// without an inverse.
TEST(GridProjectionTest, RefusesSettingsOutOfRange) {
  struct Case {
    float cellSize;
    int32_t subdivisions;
  };
  const Case cases[] = {{0, 10}, {-5, 10}, {kNaN, 10}, {kInfinity, 10}, {5, 0},
                        {5, -3}, {5, 101}, {1e-6f, 1}, {0.001f, 100},   {0.01f, 10}};
  MMesh shape;
  AddFlatQuad(shape, 0, 0, 10, 10, 5, false);
  const PreparedModel model(std::move(shape));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cellSize << " " << c.subdivisions);
    SupportPointsAlgo engine;
    EXPECT_THROW(ProjectGrid(engine, model, c.cellSize, c.subdivisions), OperationError);
    EXPECT_TRUE(engine.gridSupports.empty());
  }
  // A placement that flattens the model has no inverse to carry rays back:
  // refused at set-up from a JS mesh, and by the projection when set up
  // from a reference.
  const MOrthoMat4f flat{{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}}};
  SupportPointsAlgo engine;
  EXPECT_THROW(engine.Initialize(model.view(), flat), OperationError);
  MMeshReference reference;
  reference.vertexCount = static_cast<int32_t>(model.view().VertexCount());
  reference.triangleCount = static_cast<int32_t>(model.view().TriangleCount());
  reference.vertices = reinterpret_cast<const MVec3f*>(model.view().positions);
  reference.triangles = reinterpret_cast<const MIndexedTriangle*>(model.view().indices);
  engine.Initialize(reference, flat, &model.view());
  engine.ComputeOverhangGroups();
  EXPECT_THROW(engine.ComputePointsByGridProjection(), OperationError);
}

// Refused with a message unless the Mesh record holds a query tree built
// from the engine's buffers: never prepared, prepared for other geometry, no
// record at all.
TEST(GridProjectionTest, RefusesWithoutATreeOfTheseBuffers) {
  MMesh shape;
  AddFlatQuad(shape, 0, 0, 10, 10, 5, false);
  AddFlatQuad(shape, 0, 0, 10, 10, 1, true);
  MMesh moved = shape;
  for (MVec3f& v : moved.vertices) v.z += 1;
  PreparedModel unprepared(shape, false);
  PreparedModel other(shape, false);
  const PreparedModel movedModel(moved);
  RebuildQueryTree(other.record(), movedModel.V(), movedModel.F(), {});
  for (PreparedModel* model : {&unprepared, &other}) {
    SupportPointsAlgo engine;
    EXPECT_THROW(ProjectGrid(engine, *model, 5, 10), OperationError);
    MVec3f result{};
    EXPECT_THROW(engine.GetZMinForCellPoint({5, 5, 3}, {0, 0, -1}, result, MOrthoMat4f(MMat4fBase::s_identity)),
                 OperationError);
  }
  SupportPointsAlgo engine;
  engine.Initialize(shape.Reference(), MMat4fBase::s_identity, nullptr);
  engine.ComputeOverhangGroups();
  EXPECT_THROW(engine.ComputePointsByGridProjection(), OperationError);
}

}  // namespace
}  // namespace volcore
