// The cut state: merging parts across the caps left open, cap validity and
// side flags, the merging by class, and the three lazy levels of Update on a
// real cut (what a selection, a force-merge choice, a new plane redo).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CutTestMeshes.h"
#include "frame/log.h"
#include "planarcut/SliceMesh.h"

namespace volcore {
namespace {

using cut_test::Box;
using cut_test::HorizontalSquare;
using cut_test::TestMesh;

constexpr uint8_t F = PartCappedFirstSide, S = PartCappedSecondSide;

// A cut state as the slicing would leave it: one cap per pair of
// half-face parts (the halves of the one triangle each cap's outline
// crosses), cap states made, nothing merged yet.
void makeCapsBetween(SliceMesh& cut, const std::vector<std::pair<int32_t, int32_t>>& capSides, int32_t partsCount) {
  cut.slices.Clear();
  for (size_t cap = 0; cap < capSides.size(); ++cap) {
    const auto index = static_cast<int32_t>(cap);
    cut.slices.groups.push_back({index, index + 1});
    cut.slices.outlines.push_back({index, index + 1, index, index + 1});
    SliceVertex vertex;
    // Each cap crosses triangle `cap`, entered through any of its edges.
    vertex.entryHalfEdge = 3 * index + index % 3;
    cut.slices.vertices.push_back(vertex);
    cut.meshParts.halfFaceParts.push_back(capSides[cap].first);
    cut.meshParts.halfFaceParts.push_back(capSides[cap].second);
  }
  cut.meshParts.partsCount = partsCount;
  cut.capStates.assign(capSides.size() + 1, CapSelected);
  cut.capStates[0] = 0;
}

struct MergeCase {
  std::string name;
  std::vector<std::pair<int32_t, int32_t>> capSides;
  int32_t partsCount;
  std::vector<uint8_t> selection;
  bool forceMerge;
  std::vector<uint8_t> validity;
  std::vector<int32_t> mergedPartIds;
  std::vector<uint8_t> flags;
};

TEST(SliceMeshTest, MergesAcrossOpenCapsAndJudgesTheSelectedOnes) {
  // Parts of an arch cut across its legs: 1 the bar, 2 and 3 the feet.
  const std::vector<std::pair<int32_t, int32_t>> arch = {{1, 2}, {1, 3}};
  const std::vector<MergeCase> cases = {
      {"arch, all closed", arch, 4, {1, 1}, false, {1, 1}, {0, 1, 2, 3}, {0, F, S, S}},
      {"arch, first leg open", arch, 4, {0, 1}, false, {0, 1}, {0, 1, 1, 2}, {0, F, S}},
      {"arch, both legs open", arch, 4, {0, 0}, false, {0, 0}, {0, 1, 1, 1}, {0, 0}},
      // A torus cut through its axis: both caps separate the same halves.
      {"ring, one cap open", {{1, 2}, {1, 2}}, 3, {0, 1}, false, {0, 0}, {0, 1, 1}, {0, 0}},
      // The smaller root wins: 3 joins 1, then 2 joins 1 through 3.
      {"unions towards the smaller root", {{3, 1}, {2, 3}}, 4, {0, 0}, false, {0, 0}, {0, 1, 1, 1}, {0, 0}},
      {"cap with both halves in one part", {{1, 1}}, 2, {1}, false, {0}, {0, 1}, {0, 0}},
      // By class: the feet (second sides only) become one part.
      {"arch, merged by class", arch, 4, {1, 1}, true, {1, 1}, {0, 1, 2, 2}, {0, F, S}},
      // Both parts hold a first and a second side: merged by class into one,
      // and the caps between them stay valid (validity is not recomputed).
      {"crossed caps, merged by class", {{1, 2}, {2, 1}}, 3, {1, 1}, true, {1, 1}, {0, 1, 1}, {0, F | S}},
      {"one part of class 0, merged by class", {{1, 1}}, 2, {1}, true, {0}, {0, 1}, {0, 0}},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    SliceMesh cut;
    makeCapsBetween(cut, c.capSides, c.partsCount);
    cut.SetForceMergeParts(c.forceMerge);
    ASSERT_TRUE(cut.SetCapsSelection(c.selection));
    cut.Update(SlicePlane());
    EXPECT_EQ(cut.work.slicings, 0);
    EXPECT_EQ(cut.work.halfFacePartBuilds, 0);
    EXPECT_EQ(cut.GetCapsValidity(), c.validity);
    EXPECT_EQ(cut.meshParts.mergedPartIds, c.mergedPartIds);
    EXPECT_EQ(cut.meshParts.mergedPartFlags, c.flags);
    EXPECT_EQ(cut.GetMergedPartsCount(), static_cast<int32_t>(c.flags.size()));
  }
}

TEST(SliceMeshTest, MergingByClassKeepsPartZeroAndNumbersClassesInOrder) {
  SliceMesh cut;
  MeshParts& parts = cut.meshParts;
  // Merged parts 1 to 4 of classes 1, 2, 1, 3.
  parts.mergedPartsCount = 5;
  parts.mergedPartFlags = {0, F, S, F, F | S};
  parts.mergedPartIds = {0, 1, 2, 3, 4, 3, 1, 4};
  cut.MergePartsByClass();
  EXPECT_EQ(parts.mergedPartsCount, 4);
  EXPECT_EQ(parts.mergedPartFlags, (std::vector<uint8_t>{0, F, S, F | S}));
  EXPECT_EQ(parts.mergedPartIds, (std::vector<int32_t>{0, 1, 2, 1, 3, 1, 1, 3}));

  // Only the reserved part: nothing changes.
  parts.mergedPartsCount = 1;
  parts.mergedPartFlags = {0};
  parts.mergedPartIds = {0};
  cut.MergePartsByClass();
  EXPECT_EQ(parts.mergedPartsCount, 1);
  EXPECT_EQ(parts.mergedPartIds, (std::vector<int32_t>{0}));
}

TEST(SliceMeshTest, ASelectionShorterThanTheCapsChangesNothing) {
  SliceMesh cut;
  makeCapsBetween(cut, {{1, 2}, {1, 3}}, 4);
  ASSERT_TRUE(cut.SetCapsSelection({0, 1}));
  cut.Update(SlicePlane());
  const std::vector<int32_t> merged = cut.meshParts.mergedPartIds;
  EXPECT_FALSE(cut.SetCapsSelection({1}));
  EXPECT_FALSE(cut.SetCapsSelection({}));
  EXPECT_EQ(cut.capStates, (std::vector<uint8_t>{0, 0, CapSelected | CapValid}));
  EXPECT_EQ(cut.meshParts.mergedPartIds, merged);
  // Extra entries are ignored.
  EXPECT_TRUE(cut.SetCapsSelection({1, 0, 0}));
  EXPECT_EQ(cut.capStates, (std::vector<uint8_t>{0, CapSelected, 0}));
}

// A real cut: a view of a mesh and a plane built from a plane mesh.
class SliceMeshUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override { Console::logEnabled = false; }
  void TearDown() override { Console::logEnabled = true; }

  void Cut(TestMesh& mesh, TestMesh& planeMesh) {
    view_ = mesh.View();
    cut_.Initialize(view_, MMat4fBase::s_identity);
    SetPlane(planeMesh);
  }
  void SetPlane(TestMesh& planeMesh) {
    plane_.BuildFromMesh(planeMesh.View());
    cut_.InvalidateSlicing();
  }
  // Update, then how much work it did at each level.
  SliceMeshWork UpdateWork() {
    const SliceMeshWork before = cut_.work;
    cut_.Update(plane_);
    return {cut_.work.slicings - before.slicings, cut_.work.halfFacePartBuilds - before.halfFacePartBuilds,
            cut_.work.mergings - before.mergings};
  }

  TempJSMesh view_;
  SliceMesh cut_;
  SlicePlane plane_;
};

void expectWork(const SliceMeshWork& work, int64_t slicings, int64_t builds, int64_t mergings) {
  EXPECT_EQ(work.slicings, slicings);
  EXPECT_EQ(work.halfFacePartBuilds, builds);
  EXPECT_EQ(work.mergings, mergings);
}

TEST_F(SliceMeshUpdateTest, EachChangeRedoesOnlyWhatItInvalidated) {
  // Two cubes side by side, both cut through their middle: two caps.
  TestMesh cubes = Box({0, 0, 0}, {10, 10, 10});
  cubes.Append(Box({20, 0, 0}, {30, 10, 10}));
  TestMesh plane = HorizontalSquare({15, 5, 5}, 50);
  Cut(cubes, plane);
  expectWork(UpdateWork(), 1, 1, 1);
  ASSERT_EQ(cut_.GetCapsCount(), 2);
  EXPECT_EQ(cut_.GetCapsValidity(), (std::vector<uint8_t>{1, 1}));
  // Nothing changed: only the emptiness tests.
  expectWork(UpdateWork(), 0, 0, 0);
  // A selection change merges again, never slices nor builds parts again.
  ASSERT_TRUE(cut_.SetCapsSelection({0, 1}));
  expectWork(UpdateWork(), 0, 0, 1);
  EXPECT_EQ(cut_.GetCapsValidity(), (std::vector<uint8_t>{0, 1}));
  // The same force-merge choice again still merges again.
  cut_.SetForceMergeParts(false);
  expectWork(UpdateWork(), 0, 0, 1);
  cut_.SetForceMergeParts(true);
  expectWork(UpdateWork(), 0, 0, 1);
  // A new plane slices again, every cap selected.
  SetPlane(plane);
  expectWork(UpdateWork(), 1, 1, 1);
  EXPECT_EQ(cut_.GetCapsValidity(), (std::vector<uint8_t>{1, 1}));
  // A selection stored before the caps are made is lost.
  SetPlane(plane);
  EXPECT_TRUE(cut_.SetCapsSelection({}));
  cut_.Update(plane_);
  EXPECT_EQ(cut_.capStates, (std::vector<uint8_t>{0, CapSelected | CapValid, CapSelected | CapValid}));
}

TEST_F(SliceMeshUpdateTest, APlaneMissingTheMeshLeavesNoCapAndSlicesAgainEachTime) {
  TestMesh cube = Box({0, 0, 0}, {10, 10, 10});
  TestMesh plane = HorizontalSquare({5, 5, 20}, 50);
  Cut(cube, plane);
  for (int update = 0; update < 2; ++update) {
    expectWork(UpdateWork(), 1, 0, 1);
    EXPECT_EQ(cut_.GetCapsCount(), 0);
    EXPECT_TRUE(cut_.capStates.empty());
    EXPECT_TRUE(cut_.GetCapsValidity().empty());
    EXPECT_EQ(cut_.GetMergedPartsCount(), 0);
  }
}

TEST_F(SliceMeshUpdateTest, ClearEmptiesEverythingButTheForceMergeChoice) {
  TestMesh cube = Box({0, 0, 0}, {10, 10, 10});
  TestMesh plane = HorizontalSquare({5, 5, 5}, 50);
  Cut(cube, plane);
  cut_.SetForceMergeParts(true);
  cut_.Update(plane_);
  ASSERT_EQ(cut_.GetCapsCount(), 1);
  cut_.Clear();
  EXPECT_EQ(cut_.inputMesh.triangleCount, 0);
  EXPECT_EQ(cut_.GetCapsCount(), 0);
  EXPECT_TRUE(cut_.capStates.empty());
  EXPECT_TRUE(cut_.meshParts.halfFaceParts.empty());
  EXPECT_TRUE(cut_.meshParts.mergedPartIds.empty());
  EXPECT_TRUE(cut_.meshParts.forceMergeParts);
}

}  // namespace
}  // namespace volcore
