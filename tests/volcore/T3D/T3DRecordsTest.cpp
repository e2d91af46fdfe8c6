// The math and mesh records: boxes, ids, transforms, mesh checks and views.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "T3D/MDebugMesh.h"
#include "T3D/MTopoCache.h"
#include "T3D/T3D.h"
#include "frame/except.h"
#include "mesh/IndicesInRange.h"
#include "mesh/JSMeshWrapper.h"
#include "mesh/TempJSMesh.h"

namespace volcore {

namespace {

// Checks each component with an absolute tolerance. Tolerance 0 is used where the float arithmetic
// is exact.
void expectNear(const MVec3f& a, const MVec3f& b, float tolerance) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

// The empty box has min (1,1,1) above max (0,0,0), which is what makes it invalid. The first Add
// must replace those corners rather than merge with them, giving a box that is a single point.
TEST(BoundingBox, EmptyMeshBoxIsInvalidAndOnePointMakesAPointBox) {
  const MMesh empty;
  MBoundingBox3f box = empty.ComputeBoundingBox();
  EXPECT_EQ(box.min, (MVec3f{1, 1, 1}));
  EXPECT_EQ(box.max, (MVec3f{0, 0, 0}));
  EXPECT_FALSE(box.IsValid());
  box.Add(MVec3f{2, -3, 4});
  EXPECT_TRUE(box.IsValid());
  EXPECT_EQ(box.min, (MVec3f{2, -3, 4}));
  EXPECT_EQ(box.max, (MVec3f{2, -3, 4}));
}

// Adding an invalid box changes nothing, and adding a valid box to an invalid one copies it whole.
// Worked union: min of (0,0,0) and (-1,1,1) is (-1,0,0), and max of (1,2,3) and (0.5,5,1) is
// (1,5,3).
TEST(BoundingBox, UnionIgnoresAnInvalidOperandAndTakesAValidOneWhole) {
  MBoundingBox3f box = MBoundingBox3f::s_invalidBoundingBox;
  box.Add(MBoundingBox3f::s_invalidBoundingBox);
  EXPECT_FALSE(box.IsValid());
  const MBoundingBox3f a{{0, 0, 0}, {1, 2, 3}};
  box.Add(a);
  EXPECT_EQ(box.min, a.min);
  EXPECT_EQ(box.max, a.max);
  box.Add(MBoundingBox3f{{-1, 1, 1}, {0.5f, 5, 1}});
  EXPECT_EQ(box.min, (MVec3f{-1, 0, 0}));
  EXPECT_EQ(box.max, (MVec3f{1, 5, 3}));
  EXPECT_FALSE(MBoundingBox2f::s_invalidBoundingBox.IsValid());
}

// Each axis is taken separately over all vertices. x ranges over 1, -1 and 2, giving -1..2, and y
// over 1, 3 and -5, giving -5..3.
TEST(BoundingBox, MeshBoxCoversAllVertices) {
  MMesh mesh;
  mesh.vertices = {{1, 1, 1}, {-1, 3, 0}, {2, -5, 9}};
  const MBoundingBox3f box = mesh.ComputeBoundingBox();
  EXPECT_EQ(box.min, (MVec3f{-1, -5, 0}));
  EXPECT_EQ(box.max, (MVec3f{2, 3, 9}));
}

// One mesh, with the verdict VerifyMesh must give for it.
struct VerifyCase {
  std::string name;
  std::vector<MVec3f> vertices;
  std::vector<MIndexedTriangle> triangles;
  bool valid;
};

class VerifyMeshTest : public ::testing::TestWithParam<VerifyCase> {};

// The owning mesh and the view returned by Reference() must reach the same verdict.
TEST_P(VerifyMeshTest, OwnedAndBorrowedFormsAgree) {
  MMesh mesh;
  mesh.vertices = GetParam().vertices;
  mesh.triangles = GetParam().triangles;
  EXPECT_EQ(mesh.VerifyMesh(), GetParam().valid);
  EXPECT_EQ(mesh.Reference().VerifyMesh(), GetParam().valid);
}

const std::vector<MVec3f> kGoodVertices = {{1, 1, 1}, {2, 1, 1}, {1, 2, 1}};
const float kInf = std::numeric_limits<float>::infinity();

// An empty mesh passes. Refused cases are a vertex exactly at the origin, a subnormal or infinite
// coordinate, index -1, and an index equal to the vertex count (3). The name lambda turns each
// case name into its test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, VerifyMeshTest,
    ::testing::Values(VerifyCase{"empty", {}, {}, true}, VerifyCase{"good", kGoodVertices, {{{0, 1, 2}}}, true},
                      VerifyCase{"vertexAtOrigin", {{0, 0, 0}, {2, 1, 1}, {1, 2, 1}}, {{{0, 1, 2}}}, false},
                      VerifyCase{"subnormal", {{1e-40f, 1, 1}, {2, 1, 1}, {1, 2, 1}}, {{{0, 1, 2}}}, false},
                      VerifyCase{"infinite", {{kInf, 1, 1}, {2, 1, 1}, {1, 2, 1}}, {{{0, 1, 2}}}, false},
                      VerifyCase{"indexMinusOne", kGoodVertices, {{{0, -1, 2}}}, false},
                      VerifyCase{"indexEqualToCount", kGoodVertices, {{{0, 1, 3}}}, false}),
    [](const auto& info) { return info.param.name; });

// Toggling replaces each index i with ~i, so 0 becomes -1 and 2 becomes -3. A second toggle
// restores the indices, and the mark works even when index 0 is used.
TEST(IndexedTriangle, DeletionIsReadFromTheFirstIndexAndUndone) {
  MIndexedTriangle triangle{{0, 1, 2}};
  EXPECT_FALSE(triangle.IsDeleted());
  triangle.ToggleDeleted();
  EXPECT_TRUE(triangle.IsDeleted());
  EXPECT_EQ(triangle[0], -1);
  EXPECT_EQ(triangle[2], -3);
  triangle.ToggleDeleted();
  EXPECT_EQ(triangle[1], 1);
}

// Id 0 is included, and its reversed form must still report reversed while keeping index 0.
TEST(OrientedId, IndexOfBothForms) {
  for (int32_t id : {0, 1, 7, 123456}) {
    const MOrientedId forward{id};
    EXPECT_EQ(forward.Index(), id);
    EXPECT_FALSE(forward.IsReversed());
    EXPECT_EQ(forward.Reversed().Index(), id);
    EXPECT_TRUE(forward.Reversed().IsReversed());
  }
}

// A frame with axes of length 2, 3 and 0.5, rotated about z, and a
// translation.
MOrthoMat4f scaledFrame() {
  // Storage is by column: slots 0-2 hold the x axis, 4-6 the y axis, 8-10 the z axis and 12-14 the
  // translation. With c = 0.6 and s = 0.8, x = (1.2, 1.6, 0) has length 2 and y = (-2.4, 1.8, 0)
  // has length 3. Their dot product is -2.88 + 2.88 = 0.
  MOrthoMat4f m = MMat4fBase::s_identity;
  const float c = 0.6f, s = 0.8f;
  const float x[3] = {2 * c, 2 * s, 0}, y[3] = {-3 * s, 3 * c, 0}, z[3] = {0, 0, 0.5f};
  for (int r = 0; r < 3; ++r) {
    m[r] = x[r];
    m[4 + r] = y[r];
    m[8 + r] = z[r];
  }
  m[12] = 1;
  m[13] = -2;
  m[14] = 3;
  return m;
}

// The axes have length 2, so the inverse must scale by one quarter as well as transpose the axes.
// The image is X·px + Y·py + Z·pz + T = (5 - 2py, 6 + 2px, 7 + 2pz).
TEST(OrthoMat4f, InverseMapsTheImageBackForAxesOfLengthTwo) {
  MOrthoMat4f m = MMat4fBase::s_identity;
  m[0] = 0;
  m[1] = 2;  // X axis (0, 2, 0)
  m[4] = -2;
  m[5] = 0;   // Y axis (-2, 0, 0)
  m[10] = 2;  // Z axis (0, 0, 2)
  m[12] = 5;
  m[13] = 6;
  m[14] = 7;
  const MOrthoMat4f inverse = m.Inverse();
  for (const MVec3f& p : {MVec3f{0, 0, 0}, MVec3f{1, 2, 3}, MVec3f{-4.5f, 0.25f, 10}}) {
    expectNear(m.Apply(p), MVec3f{5 - 2 * p.y, 6 + 2 * p.x, 7 + 2 * p.z}, 1e-5f);
    expectNear(inverse.Apply(m.Apply(p)), p, 1e-5f);
    expectNear(m.Apply(inverse.Apply(p)), p, 1e-5f);
  }
  // The inverse keeps the affine bottom row 0, 0, 0, 1.
  EXPECT_EQ(inverse[3], 0);
  EXPECT_EQ(inverse[7], 0);
  EXPECT_EQ(inverse[11], 0);
  EXPECT_EQ(inverse[15], 1);
}

TEST(OrthoMat4f, InverseOfAFrameWithUnequalAxes) {
  const MOrthoMat4f m = scaledFrame();
  const MOrthoMat4f inverse = m.Inverse();
  // Unequal axis lengths (2, 3, 0.5) mean one common scale factor cannot undo the frame.
  for (const MVec3f& p : {MVec3f{1, 1, 1}, MVec3f{-3, 7, 0.5f}}) expectNear(inverse.Apply(m.Apply(p)), p, 1e-5f);
}

// Apply reads only slots 0-2, 4-6, 8-10 and 12-14. Setting slots 3, 7, 11 and 15 to 9 leaves the
// result unchanged.
TEST(OrthoMat4f, ApplyIgnoresTheProjectiveRow) {
  MOrthoMat4f m = scaledFrame();
  const MVec3f before = m.Apply({1, 2, 3});
  m[3] = 9;
  m[7] = 9;
  m[11] = 9;
  m[15] = 9;
  EXPECT_EQ(m.Apply({1, 2, 3}), before);
}

// Placements of every kind: the inverse they get maps every placed point
// back, bit for bit the orthogonal inverse where the axes are orthogonal;
// mirrors are told by their sign alone.
TEST(OrthoMat4f, PlacementInverseOfEveryKindOfPlacement) {
  const float c = std::cos(0.7f), s = std::sin(0.7f);
  // orthogonal says whether HasOrthogonalAxes must hold, and mirrors whether Mirrors must. The
  // scaled-in-x case has axis dot product -4cs + cs, which is not zero. The sheared case has axes
  // (1,0,0) and (0.5,-1,0), dot product 0.5, and determinant -1.
  struct Case {
    const char* name;
    MOrthoMat4f m;
    bool orthogonal;
    bool mirrors;
  };
  const Case cases[] = {
      {"turned about z and moved", {{{c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 4, -2, 9, 1}}}, true, false},
      {"scaled along the axes", scaledFrame(), true, false},
      {"mirrored in x", {{{-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1}}}, true, true},
      {"turned, then mirrored in z", {{{c, s, 0, 0, -s, c, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}}}, true, true},
      {"turned, then scaled 2 in x", {{{2 * c, s, 0, 0, -2 * s, c, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}}}, false, false},
      {"sheared, mirrored in y", {{{1, 0, 0, 0, 0.5f, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}}, false, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // A null fault means the matrix is accepted as a placement.
    EXPECT_EQ(PlacementFault(k.m), nullptr);
    EXPECT_EQ(k.m.HasOrthogonalAxes(), k.orthogonal);
    EXPECT_EQ(k.m.Mirrors(), k.mirrors);
    const MOrthoMat4f inverse = k.m.PlacementInverse();
    // memcmp demands the same bits as Inverse, not just closeness.
    if (k.orthogonal) EXPECT_EQ(std::memcmp(inverse.m, k.m.Inverse().m, sizeof inverse.m), 0);
    for (const MVec3f& p : {MVec3f{0, 0, 0}, MVec3f{1, 2, 3}, MVec3f{-4.5f, 0.25f, 10}})
      expectNear(inverse.Apply(k.m.Apply(p)), p, 1e-5f);
  }
}

TEST(OrthoMat4f, PlacementFaultNamesWhatCannotPlaceAModel) {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  constexpr float inf = std::numeric_limits<float>::infinity();
  const std::string notFinite = "the placement matrix holds a value that is not a finite number";
  const std::string noInverse =
      "the placement matrix has no inverse: an axis of zero length, or three axes in one plane";
  // The cases are axes x, x, z; a zero y axis; a z axis of (1,1,1e-7), which is almost in the xy
  // plane; and the all-zero matrix. Then come NaN or infinity, including a NaN in slot 3, which
  // Apply never reads. A tiny 1e-30 x axis gets its own message.
  const std::pair<MOrthoMat4f, std::string> cases[] = {
      {{{{1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}}, noInverse},      // axes x, x, z
      {{{{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}}, noInverse},      // a zero axis
      {{{{1, 0, 0, 0, 0, 1, 0, 0, 1, 1, 1e-7f, 0, 0, 0, 0, 1}}}, noInverse},  // nearly flat
      {{}, noInverse},                                                        // all zero
      {{{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, nan, 0, 1}}}, notFinite},
      {{{{inf, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}}, notFinite},
      {{{{1, 0, 0, nan, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}}, notFinite},  // even in the unread row
      {{{{1e-30f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}}, "the placement matrix has no inverse in float range"},
  };
  // Every fault message must also make RequirePlacement throw OperationError.
  for (const auto& [m, message] : cases) {
    const char* fault = PlacementFault(m);
    ASSERT_NE(fault, nullptr) << message;
    EXPECT_EQ(std::string(fault), message);
    EXPECT_THROW(RequirePlacement(m), OperationError);
  }
}

// This general matrix divides by w. Slot 11 = 1 and slot 15 = 0 give w = z = 2, so (2,4,2) maps to
// (1,2,1). With slot 15 = 2, w = 4 and the result is (0.5,1,0.5). Both are exact, hence tolerance
// 0.
TEST(Mat4f, ApplyDividesByW) {
  MMat4f m{MMat4fBase::s_identity};
  m[11] = 1;  // w = z
  m[15] = 0;
  expectNear(m.Apply({2, 4, 2}), MVec3f{1, 2, 1}, 0);
  m[15] = 2;  // w = z + 2
  expectNear(m.Apply({2, 4, 2}), MVec3f{0.5f, 1, 0.5f}, 0);
}

TEST(Mat4f, ProductAppliesTheRightOperandFirst) {
  MMat4f translate{MMat4fBase::s_identity};
  translate[12] = 1;
  MMat4f scale{MMat4fBase::s_identity};
  scale[0] = scale[5] = scale[10] = 2;
  // The right operand acts first. With scale first, (1,1,1) goes to (2,2,2) and then to (3,2,2).
  // With translate first, it goes to (2,1,1) and then to (4,2,2).
  expectNear((translate * scale).Apply({1, 1, 1}), MVec3f{3, 2, 2}, 0);
  expectNear((scale * translate).Apply({1, 1, 1}), MVec3f{4, 2, 2}, 0);
  // The frame's bottom row is 0, 0, 0, 1, so w = 1 and the general Apply matches the orthogonal
  // one.
  MMat4f orthoAsProjective{scaledFrame()};
  expectNear(orthoAsProjective.Apply({1, 2, 3}), scaledFrame().Apply({1, 2, 3}), 1e-6f);
}

TEST(MeshNormals, FaceAndVertexNormalsOfATent) {
  // Two triangles folded along the y axis, both facing up and outwards.
  MMesh mesh;
  mesh.vertices = {{0, 0, 1}, {0, 1, 1}, {1, 0, 0}, {-1, 0, 0}};
  mesh.triangles = {{{0, 2, 1}}, {{0, 1, 3}}};
  const float h = 1 / std::sqrt(2.0f);
  // For triangle 0, the edges are (1,0,-1) and (0,1,0). Their cross product is (1,0,1), which
  // normalises to (h,0,h).
  expectNear(mesh.ComputeFaceNormal(0), MVec3f{h, 0, h}, 1e-6f);
  expectNear(mesh.ComputeFaceNormal(1), MVec3f{-h, 0, h}, 1e-6f);
  MPackedInds corners;
  // Each vertex's list starts with its count, followed by corners numbered triangle·3 + slot.
  // Vertex 0 has count 2 with corners 0 and 3. Vertex 1 has 2 with corners 2 and 4. Vertex 2 has 1
  // with corner 1, and vertex 3 has 1 with corner 5.
  corners.offsets = {0, 3, 6, 8};
  corners.data = {2, 0, 3, 2, 2, 4, 1, 1, 1, 5};  // vertex 0: corners 0, 3; vertex 1: 2, 4; ...
  // Vertex 0 lies on both faces: (h,0,h) plus (-h,0,h) normalises to (0,0,1). Vertex 2 lies only
  // on face 0, so it keeps that face's normal.
  expectNear(mesh.ComputeVertexNormal(0, corners), MVec3f{0, 0, 1}, 1e-6f);
  expectNear(mesh.Reference().ComputeVertexNormal(2, corners), MVec3f{h, 0, h}, 1e-6f);
}

TEST(SimpleLinkedListVector, PushFrontBuildsNewestFirstLists) {
  // Three lists are created. A head of -1 means an empty list.
  MSimpleLinkedListVector<MOrientedId> lists(3, 0);
  EXPECT_EQ(lists.heads, (std::vector<int32_t>{-1, -1, -1}));
  lists.PushFront(1, {5});
  lists.PushFront(1, {~6});
  lists.PushFront(0, {7});
  std::vector<int32_t> walked;
  // Items link through next until -1. List 1 reads newest first, giving ~6 and then 5.
  for (int32_t item = lists.heads[1]; item != -1; item = lists.items[item].next)
    walked.push_back(lists.items[item].value.id);
  EXPECT_EQ(walked, (std::vector<int32_t>{~6, 5}));
  EXPECT_EQ(lists.heads[2], -1);
  // No item has been freed, so the free list is empty.
  EXPECT_EQ(lists.freeHead, -1);
}

TEST(TopoCache, FreshAndResetCachesAreEmpty) {
  MTopoCache cache;
  EXPECT_TRUE(cache.IsEmpty());
  EXPECT_EQ(cache.borderCount, 0);
  EXPECT_EQ(cache.nonManifoldCount, 0);
  cache.cornerLists.offsets = {1, 2};
  cache.oppositeHalfEdges = {~0};
  cache.largestValence = 4;
  cache.holeCount = 2;
  // Reset empties the lists and the opposite half-edges. It puts largestValence back to -1, not 0,
  // and zeroes holeCount.
  cache.Reset();
  EXPECT_TRUE(cache.IsEmpty());
  EXPECT_EQ(cache.largestValence, -1);
  EXPECT_EQ(cache.holeCount, 0);
}

struct IndexRangeCase {
  std::string name;
  std::vector<int32_t> indices;
  uint64_t vertexCount;
  bool inRange;
};

class IndicesInRangeTest : public ::testing::TestWithParam<IndexRangeCase> {};

TEST_P(IndicesInRangeTest, ChecksEveryIndexOfTheWholeTriangles) {
  const IndexRangeCase& c = GetParam();
  // The range check must agree with the TempJSMesh flag, and RequireValidIndices must throw
  // std::out_of_range exactly when the flag is false.
  EXPECT_EQ(IndicesInRange(c.indices.data(), c.indices.size(), c.vertexCount), c.inRange);
  TempJSMesh view;
  view.indicesInRange = IndicesInRange(c.indices.data(), c.indices.size(), c.vertexCount);
  if (c.inRange) {
    EXPECT_NO_THROW(view.RequireValidIndices());
  } else {
    EXPECT_THROW(view.RequireValidIndices(), std::out_of_range);
  }
}

// Only whole triangles are checked, so the fourth index 99 is ignored. With no vertices, even
// index 0 fails, and 2147483647 fails against a count of 3.
INSTANTIATE_TEST_SUITE_P(Cases, IndicesInRangeTest,
                         ::testing::Values(IndexRangeCase{"empty", {}, 0, true},
                                           IndexRangeCase{"valid", {0, 1, 2, 2, 1, 0}, 3, true},
                                           IndexRangeCase{"negative", {0, 1, 2, 0, -1, 2}, 3, false},
                                           IndexRangeCase{"equalToVertexCount", {0, 1, 3}, 3, false},
                                           IndexRangeCase{"largest", {0, 1, 2147483647}, 3, false},
                                           IndexRangeCase{"noVertices", {0, 0, 0}, 0, false},
                                           IndexRangeCase{"partialTriangleIgnored", {0, 1, 2, 99}, 3, true}),
                         [](const auto& info) { return info.param.name; });

TEST(JSMeshWrapper, CountsOfTheBorrowedArrays) {
  float positions[9] = {};
  int32_t indices[9] = {};
  uint8_t flags[3] = {};
  const JSMeshWrapper plain(positions, 9, indices, 9, nullptr);
  // Vertex count is the float count divided by 3, rounded down. The 10 floats in the next case
  // also give 3.
  EXPECT_EQ(plain.getVertexCount(), 3u);
  EXPECT_EQ(plain.getIndexCount(), 9u);
  // Without a flags array, the data pointer is null and its count is 0.
  EXPECT_EQ(plain.vertexDataArray(), nullptr);
  EXPECT_EQ(plain.getVertexDataCount(), 0u);
  const JSMeshWrapper withFlags(positions, 10, indices, 9, flags, 3, nullptr);
  EXPECT_EQ(withFlags.getVertexCount(), 3u);
  EXPECT_EQ(withFlags.vertexDataArray(), flags);
  EXPECT_EQ(withFlags.getVertexDataCount(), 3u);
}

TEST(JSMeshWrapper, PrintStats) {
  float positions[9] = {};
  int32_t indices[6] = {};
  const JSMeshWrapper view(positions, 9, indices, 6, nullptr);
  testing::internal::CaptureStdout();
  view.printStats();
  // The raw array sizes print first, then the counts derived from them: 9 floats give 3 vertices.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Mesh statistics\n\nVertex array size (float) : 9\nIndex array size (int) : 6\n"
            "Vertex data array size (uint8_t) : 0\n\nVertex count : 3\nIndex count : 6\nVertex data count : 0\n\n\n");
}

class DebugMeshFile : public ::testing::Test {
 protected:
  // The random seed and the test name make the file path distinct for each test. TearDown removes
  // the file.
  std::string path = (std::filesystem::temp_directory_path() /
                      ("debug_mesh_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                         .string();
  void TearDown() override { std::filesystem::remove(path); }
  // Writes the 4-byte words in native byte order, so tests can build arbitrary headers.
  void writeRaw(const std::vector<int32_t>& words) {
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(words.data(), 4, words.size(), file);
    std::fclose(file);
  }
};

TEST_F(DebugMeshFile, RoundTrip) {
  const std::vector<float> floats = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const std::vector<int32_t> ints = {0, 1, 2};
  // Exports 9 floats and 3 indices, and the import must return them unchanged.
  ASSERT_TRUE(mDebugExportMesh(path.c_str(), 9, floats.data(), 3, ints.data()));
  std::vector<float> readFloats;
  std::vector<int32_t> readInts;
  ASSERT_TRUE(mDebugImportMesh(path.c_str(), readFloats, readInts));
  EXPECT_EQ(readFloats, floats);
  EXPECT_EQ(readInts, ints);
}

TEST_F(DebugMeshFile, RefusedHeadersLeaveTheVectorsUntouched) {
  // Zero counts, negative counts, and counts that claim more than the file holds.
  for (const std::vector<int32_t>& words : {std::vector<int32_t>{3, 0, 0, 0, 0}, std::vector<int32_t>{-3, 1, 0},
                                            std::vector<int32_t>{2147483647, 2147483647, 0, 0},
                                            std::vector<int32_t>{3, 3, 0, 0, 0}, std::vector<int32_t>{1}}) {
    // The last word list is too short to hold both counts.
    writeRaw(words);
    std::vector<float> floats = {42};
    std::vector<int32_t> ints = {43};
    // After a refusal, the sentinel contents 42 and 43 must still be in place.
    EXPECT_FALSE(mDebugImportMesh(path.c_str(), floats, ints));
    EXPECT_EQ(floats, std::vector<float>{42});
    EXPECT_EQ(ints, std::vector<int32_t>{43});
  }
}

TEST_F(DebugMeshFile, MissingFile) {
  std::vector<float> floats;
  std::vector<int32_t> ints;
  // path is a file or absent, so nothing under it can exist. Export fails there even with zero
  // counts and null arrays.
  EXPECT_FALSE(mDebugImportMesh((path + "/missing").c_str(), floats, ints));
  EXPECT_FALSE(mDebugExportMesh((path + "/missing/file").c_str(), 0, nullptr, 0, nullptr));
}

}  // namespace

}  // namespace volcore
