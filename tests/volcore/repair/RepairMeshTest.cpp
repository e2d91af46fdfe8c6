// The body of fillHole on a Mesh: what a repair that fails part-way leaves
// for the next call, with and without the cache of an earlier analysis.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "RepairFixtures.h"
#include "analysis/analyzeMesh.h"
#include "mesh/Mesh.h"
#include "repair/repairMesh.h"

namespace volcore {
namespace {

// A cube without its first face, as the buffers of one call.
struct OpenCube {
  repairtest::FixtureMesh fixture;
  Mesh mesh;
  TempJSMesh view;

  OpenCube() {
    fixture.Cube({0, 0, 0}, 1);
    fixture.faces.erase(fixture.faces.begin());
    view.mesh = &mesh;
    view.positions = reinterpret_cast<float*>(fixture.vertices.data());
    view.floatCount = 3 * fixture.vertices.size();
    view.indices = reinterpret_cast<int32_t*>(fixture.faces.data());
    view.intCount = 3 * fixture.faces.size();
  }
};

const auto kNoProgress = [](int) {};
// The settings JS passes by default.
const FillHoleParameters kSettings{false, 1.5f, true, true, true, 8, 0};

// Fails the body at one of its progress steps.
auto failingAt(int step) {
  return [step](int percent) {
    if (percent == step) throw std::runtime_error("failed on purpose");
  };
}

TEST(RepairMesh, AFailedRepairLeavesTheMeshFreeForAnotherAttempt) {
  // Progress 10 comes before the cache is handed over, 60 while the repair
  // holds it, 90 after it came back.
  for (const int step : {10, 60, 90}) {
    for (const bool analysedFirst : {false, true}) {
      SCOPED_TRACE(testing::Message() << "failing at " << step << (analysedFirst ? ", analysed first" : ""));
      OpenCube cube;
      if (analysedFirst) analyzeMesh(cube.view, kNoProgress);
      SharedJSMesh failed;
      EXPECT_THROW(repairMesh(cube.view, kSettings, failed, failingAt(step)), std::runtime_error);
      EXPECT_FALSE(cube.mesh.repairRunning);
      EXPECT_FALSE(cube.mesh.repaired);
      EXPECT_FALSE(cube.mesh.fixed);
      // The Mesh trusts no cache that the failed repair emptied or edited.
      if (cube.mesh.analysed) {
        EXPECT_EQ(cube.mesh.topoCache.borderCount, 3);
        EXPECT_EQ(cube.mesh.topoCache.holeCount, 1);
      }

      SharedJSMesh repaired;
      EXPECT_FALSE(repairMesh(cube.view, kSettings, repaired, kNoProgress));
      EXPECT_TRUE(cube.mesh.repaired);
      EXPECT_TRUE(cube.mesh.fixed);
      EXPECT_EQ(repaired.F.rows(), 12);
      EXPECT_EQ(cube.mesh.repairCounters.closedHoles, 1);
      EXPECT_EQ(cube.mesh.topoCache.borderCount, 0);
    }
  }
}

TEST(RepairMesh, ARepairUnderWayIsReportedAndLeftAlone) {
  OpenCube cube;
  cube.mesh.repairRunning = true;
  SharedJSMesh result;
  EXPECT_TRUE(repairMesh(cube.view, kSettings, result, failingAt(10)));
  EXPECT_EQ(result.F.rows(), 0);
  EXPECT_TRUE(cube.mesh.repairRunning);
}

}  // namespace
}  // namespace volcore
