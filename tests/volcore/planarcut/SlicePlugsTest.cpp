// The plugs of a planar cut: a cylinder plug on a cube's cap merged into the
// two closed parts (solid added on one side, cavity hollowed out of the
// other, extruding below or above), the cap each plug stands on (probes on
// two caps, a section crossing its cap, no section, overlapping plugs, moved
// plugs), and the list operations (AddPlug positions, ReorderPlugs on both
// of its paths, GetPlugsUnderlyingCaps, validity of the decided caps).
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "CutStateFixture.h"
#include "planarcut/PlanarCutAlgo.h"

namespace volcore {
namespace {

using namespace cut_test;

constexpr int kPlugSides = 16;

// A cylinder (16-gon prism) of radius r around the vertical line through
// (x, y), from z0 to z1.
TestMesh Cylinder(float x, float y, float r, float z0, float z1) {
  return RingedPrism(kPlugSides, r, {z0, z1}, {x, y, 0});
}

double CylinderVolume(float r, float height) { return RegularPolygonArea(kPlugSides, r) * height; }

TestMesh Merged(TestMesh a, const TestMesh& b) {
  a.Append(b);
  return a;
}

// A cut of a model by the plane z = 0 with plugs; the cut and its plugs
// borrow the meshes kept here.
struct PlugCut {
  std::deque<TestMesh> meshes;
  PlanarCutAlgo algo;

  explicit PlugCut(TestMesh model) {
    meshes.push_back(std::move(model));
    algo.Initialize(std::make_unique<TempJSMesh>(meshes.back().View()), MMat4fBase::s_identity);
    meshes.push_back(HorizontalPlane(0));
    algo.slicePlane.BuildFromMesh(meshes.back().View());
  }

  int32_t Add(int32_t id, TestMesh solid, TestMesh cavity, bool extrudeBelow = true, int32_t index = -1) {
    TestMesh& s = meshes.emplace_back(std::move(solid));
    TestMesh& c = meshes.emplace_back(std::move(cavity));
    return algo.AddPlug(id, s.View(), c.View(), MMat4fBase::s_identity, extrudeBelow, index);
  }
  // A solid cylinder of radius r at (x, y) across the plane with its cavity
  // 0.1 wider.
  int32_t AddCylinder(int32_t id, float x, float y, float r = 0.5f, int32_t index = -1) {
    return Add(id, Cylinder(x, y, r, -1, 1), Cylinder(x, y, r + 0.1f, -1.2f, 1.2f), true, index);
  }

  // As the protocol does before it reads the caps or the result meshes.
  void Update() {
    algo.sliceMesh.Update(algo.slicePlane);
    algo.slicePlugs.Update(algo.slicePlane, algo.sliceMesh);
  }
  std::vector<int32_t> Caps() const {
    std::vector<int32_t> caps(algo.slicePlugs.plugs.size());
    algo.GetPlugsUnderlyingCaps(caps.data());
    return caps;
  }
  std::vector<int32_t> Ids() const {
    std::vector<int32_t> ids;
    for (const auto& plug : algo.slicePlugs.plugs) ids.push_back(plug->id);
    return ids;
  }
};

TEST(SlicePlugsTest, CylinderPlugOnACubeCapGivesClosedPartsWithItsPortions) {
  // Solid and cavity reach further above the plane than below, so that the
  // portion used tells the direction.
  const float r = 0.5f, rc = 0.6f;
  const struct {
    bool extrudeBelow;
    double upperAdded, lowerAdded;
  } cases[] = {
      // Below: the upper part gets the solid's lower portion as a peg, the
      // lower part loses the cavity's lower portion.
      {true, CylinderVolume(r, 1), -CylinderVolume(rc, 1.2f)},
      // Above: the lower part gets the solid's upper portion, the upper part
      // loses the cavity's upper portion.
      {false, -CylinderVolume(rc, 1.7f), CylinderVolume(r, 1.5f)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extrudeBelow ? "extruding below" : "extruding above");
    PlugCut cut(Box({-2, -2, -2}, {2, 2, 2}));
    cut.Add(7, Cylinder(0.25f, -0.5f, r, -1, 1.5f), Cylinder(0.25f, -0.5f, rc, -1.2f, 1.7f), c.extrudeBelow);
    cut.Update();
    EXPECT_EQ(cut.Caps(), std::vector<int32_t>{0});
    std::vector<MMesh> meshes;
    cut.algo.GetResultingMeshes(meshes, MMat4fBase::s_identity);
    ASSERT_EQ(meshes.size(), 3u);
    EXPECT_TRUE(meshes[0].triangles.empty());
    double upper = 0, lower = 0;
    for (size_t m = 1; m < meshes.size(); ++m) {
      EXPECT_TRUE(ClosedByIndex(meshes[m].triangles)) << "mesh " << m;
      const double volume = EnclosedVolume(meshes[m].vertices, meshes[m].triangles);
      // The part holding the cube's top corner is the upper one.
      bool holdsTop = false;
      for (const MVec3f& v : meshes[m].vertices) holdsTop = holdsTop || v == MVec3f{2, 2, 2};
      (holdsTop ? upper : lower) = volume;
    }
    EXPECT_NEAR(upper, 32 + c.upperAdded, 1e-4);
    EXPECT_NEAR(lower, 32 + c.lowerAdded, 1e-4);
  }
}

TEST(SlicePlugsTest, APlugStandsOnTheOneCapUnderAllItsOutlines) {
  // Two cubes side by side: two caps.
  const TestMesh twoCubes = Merged(Box({-4, -1, -1}, {-1, 1, 1}), Box({1, -1, -1}, {4, 1, 1}));
  const struct {
    std::string name;
    TestMesh solid;
    int32_t cap;  // 0-based, −1 none
  } cases[] = {
      {"on the left cube", Cylinder(-2.5f, 0, 0.5f, -1, 1), 0},
      {"on the right cube", Cylinder(2.5f, 0, 0.5f, -1, 1), 1},
      {"probes on two caps", Merged(Cylinder(-2.5f, 0, 0.5f, -1, 1), Cylinder(2.5f, 0, 0.5f, -1, 1)), -1},
      {"crossing its cap's outline", Cylinder(-1, 0, 0.5f, -1, 1), -1},
      {"between the cubes", Cylinder(0, 0, 0.5f, -1, 1), -1},
      {"above the plane", Cylinder(-2.5f, 0, 0.5f, 0.5f, 1), -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlugCut cut(twoCubes);
    cut.Add(1, c.solid, c.solid);
    EXPECT_EQ(cut.Caps(), std::vector<int32_t>{-2});
    cut.Update();
    ASSERT_EQ(cut.algo.sliceMesh.GetCapsCount(), 2);
    // Cap 0 is the group whose outline holds the left cube's section.
    const int32_t leftGroup = cut.algo.sliceMesh.slices.vertices[0].position.x < 0 ? 1 : 2;
    const int32_t expected = c.cap < 0 ? -1 : (c.cap == 0 ? leftGroup : 3 - leftGroup) - 1;
    EXPECT_EQ(cut.Caps(), std::vector<int32_t>{expected});
    EXPECT_EQ(cut.algo.slicePlugs.capsCount, 3);
  }
}

TEST(SlicePlugsTest, OverlappingPlugsOnOneCapLeaveTheLaterOnesOff) {
  PlugCut cut(Box({-3, -3, -1}, {3, 3, 1}));
  cut.AddCylinder(10, -1.5f, 0);
  cut.AddCylinder(11, -1.2f, 0);          // overlaps the first
  cut.AddCylinder(12, 1.5f, 0);           // apart from both
  cut.AddCylinder(13, 1.5f, 0.2f, 0.2f);  // inside the third
  cut.Update();
  EXPECT_EQ(cut.Caps(), (std::vector<int32_t>{0, -1, 0, -1}));
  // Removing the first lets the second on; decided entries stay.
  cut.algo.RemovePlug(0);
  EXPECT_EQ(cut.Caps(), (std::vector<int32_t>{-2, -2, -2}));
  cut.Update();
  EXPECT_EQ(cut.Caps(), (std::vector<int32_t>{0, 0, -1}));
}

TEST(SlicePlugsTest, MovedPlugsAreFoundWhereTheyWentWithOrWithoutReslicing) {
  for (const bool reslice : {false, true}) {
    SCOPED_TRACE(reslice ? "resliced" : "moved section");
    PlugCut cut(Box({-2, -2, -1}, {2, 2, 1}));
    cut.AddCylinder(1, 0, 0);
    cut.Update();
    EXPECT_EQ(cut.Caps(), std::vector<int32_t>{0});
    cut.algo.SetPlugTransform(0, Translation(10, 0, 0), reslice);
    cut.Update();
    EXPECT_EQ(cut.Caps(), std::vector<int32_t>{-1});
    cut.algo.SetPlugTransform(0, Translation(1, 1, 0), reslice);
    cut.Update();
    EXPECT_EQ(cut.Caps(), std::vector<int32_t>{0});
    cut.algo.SetPlugTransform(0, Translation(1.7f, 0, 0), reslice);
    cut.Update();
    EXPECT_EQ(cut.Caps(), std::vector<int32_t>{-1});
  }
}

TEST(SlicePlugsTest, ExtrudeDirectionAndMeshesRedecideTheCapOnlyWhenTheyChange) {
  PlugCut cut(Box({-2, -2, -1}, {2, 2, 1}));
  cut.AddCylinder(1, 0, 0);
  cut.Update();
  SlicePlug& plug = *cut.algo.slicePlugs.plugs[0];
  ASSERT_EQ(plug.GetUnderlyingCap(), 1);
  plug.UpdatetExtrudeBelow(true);
  EXPECT_EQ(plug.GetUnderlyingCap(), 1);
  plug.UpdatetExtrudeBelow(false);
  EXPECT_EQ(plug.GetUnderlyingCap(), -1);
  EXPECT_EQ(&plug.SideSlices(0), &plug.cavitySlices);
  EXPECT_TRUE(plug.IsCavitySide(0));
  TestMesh& far = cut.meshes.emplace_back(Cylinder(9, 0, 0.5f, -1, 1));
  cut.algo.SetPlugMeshes(0, far.View(), far.View(), MMat4fBase::s_identity);
  EXPECT_EQ(plug.id, 1);
  EXPECT_FALSE(plug.extrudeBelow);
  cut.Update();
  EXPECT_EQ(cut.Caps(), std::vector<int32_t>{-1});
}

TEST(SlicePlugsTest, AddPlugInsertsAtItsPositionAndReorderFollowsTheIds) {
  PlugCut cut(Box({-2, -2, -1}, {2, 2, 1}));
  for (int32_t id : {1, 2, 3}) EXPECT_EQ(cut.AddCylinder(id, 0, 0, 0.1f), id - 1);
  EXPECT_EQ(cut.AddCylinder(4, 0, 0, 0.1f), 3);
  EXPECT_EQ(cut.AddCylinder(5, 0, 0, 0.1f, 1), 1);
  EXPECT_EQ(cut.Ids(), (std::vector<int32_t>{1, 5, 2, 3, 4}));
  EXPECT_EQ(cut.Add(6, Cylinder(0, 0, 0.1f, -1, 1), Cylinder(0, 0, 0.1f, -1, 1), true, 0), 0);
  EXPECT_EQ(cut.Ids(), (std::vector<int32_t>{6, 1, 5, 2, 3, 4}));
  cut.algo.RemovePlug(2);
  EXPECT_EQ(cut.Ids(), (std::vector<int32_t>{6, 1, 2, 3, 4}));
  EXPECT_THROW(cut.algo.RemovePlug(5), std::out_of_range);

  // Ids up to 0xFFFF go through the lookup table, larger ones through the search.
  const struct {
    std::vector<int32_t> ids, order;
  } reorders[] = {
      {{3, 7}, {7, 3}},
      {{3, 70000}, {70000, 3}},
      {{0, 65535, 9, 4}, {4, 0, 65535, 9}},
      {{65536, 2, 5, -1}, {-1, 5, 65536, 2}},
  };
  for (const auto& r : reorders) {
    PlugCut reordered(Box({-2, -2, -1}, {2, 2, 1}));
    for (const int32_t id : r.ids) reordered.AddCylinder(id, 0, 0, 0.1f);
    reordered.Update();
    reordered.algo.ReorderPlugs(r.order.data());
    EXPECT_EQ(reordered.Ids(), r.order);
    EXPECT_TRUE(reordered.algo.slicePlugs.plugCaps.empty());
  }
  // Without plugs nothing happens, not even the invalidation.
  PlugCut empty(Box({-2, -2, -1}, {2, 2, 1}));
  empty.Update();
  ASSERT_EQ(empty.algo.slicePlugs.capsCount, 2);
  empty.algo.ReorderPlugs(nullptr);
  EXPECT_EQ(empty.algo.slicePlugs.capsCount, 2);
}

TEST(SlicePlugsTest, ValidityCheckSendsChangedPlugsBackToUndecided) {
  PlugCut cut(Box({-3, -3, -1}, {3, 3, 1}));
  cut.AddCylinder(1, -1, 0);
  cut.AddCylinder(2, -0.8f, 0);  // refused: overlaps plug 1
  cut.AddCylinder(3, 1.5f, 0);
  cut.Update();
  SlicePlugs& plugs = cut.algo.slicePlugs;
  ASSERT_EQ(plugs.plugCaps, (std::vector<int32_t>{1, 0, 1}));
  // Nothing changed: every decision stays.
  plugs.UpdateUnderlyingCapsValidity();
  EXPECT_EQ(plugs.plugCaps, (std::vector<int32_t>{1, 0, 1}));
  // Plug 1 no longer knows its cap: it and the plug refused on that cap go
  // back to undecided; plug 3 stays.
  plugs.plugs[0]->InvalidateUnderlyingCap();
  plugs.UpdateUnderlyingCapsValidity();
  EXPECT_EQ(plugs.plugCaps, (std::vector<int32_t>{-1, -1, 1}));
  // The next update decides them again, against each other only.
  cut.algo.slicePlugs.Update(cut.algo.slicePlane, cut.algo.sliceMesh);
  EXPECT_EQ(plugs.plugCaps, (std::vector<int32_t>{1, 0, 1}));
}

}  // namespace
}  // namespace volcore
