// The drain-hole cutter's state from load to output: the working mesh in
// working space, the output compacted back to input space, the plug, the
// topology taken over from the Geometry only when it describes the mesh, the
// ray cast through the Geometries' query trees, and holes that cannot be cut
// leaving the mesh as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "HolesFixtures.h"
#include "analysis/analyzeMesh.h"
#include "frame/except.h"
#include "hollowing/HolesAlgo.h"
#include "hollowing/ShareHeartbeat.h"
#include "hollowing/uniteOverlappingBodies.h"
#include "hollowing/wholeBodyUnion.h"
#include "kernels/AABB.h"
#include "mesh/QueryTree.h"

namespace volcore {
namespace {

using holesfixtures::EulerCharacteristic;
using holesfixtures::ExpectOppositesMatchTriangles;
using holesfixtures::GeometryMesh;
using holesfixtures::SignedVolume;
using holesfixtures::SoupMesh;

// Orthogonal axes of lengths 2, 2 and 0.5, turned a quarter about z and moved.
MOrthoMat4f lifeCycleMatrix() { return {{{0, 2, 0, 0, -2, 0, 0, 0, 0, 0, 0.5f, 0, 1, 2, 3, 1}}}; }

MVec3f lifeCycleApply(const MOrthoMat4f& m, const MVec3f& p) {
  const double x = p.x, y = p.y, z = p.z;
  return {static_cast<float>(m[0] * x + m[4] * y + m[8] * z + m[12]),
          static_cast<float>(m[1] * x + m[5] * y + m[9] * z + m[13]),
          static_cast<float>(m[2] * x + m[6] * y + m[10] * z + m[14])};
}

void lifeCycleExpectNear(const MVec3f& a, const MVec3f& b, float tolerance) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(HolesLifeCycle, LoadMovesToWorkingSpaceAndFinalizeGivesTheInputBackCompacted) {
  for (const bool withSecond : {false, true}) {
    SCOPED_TRACE(withSecond ? "with a second shell" : "one mesh");
    // The outer box with an unused vertex among its own, and an inner wall.
    SoupMesh outer = holesfixtures::Box(10, 10, 10);
    outer.AddVertex(50, 50, 50);
    outer.AddTriangle(0, 2, 1);  // a duplicate face keeps its place
    SoupMesh inner = holesfixtures::Reversed(holesfixtures::Box(8, 8, 8));
    TempJSMesh outerView = outer.View(), innerView = inner.View();
    HolesAlgo holes;
    holes.Initialize(lifeCycleMatrix(), &outerView, withSecond ? &innerView : nullptr);
    ASSERT_EQ(holes.state, HolesAlgo::State::Ready);

    // The joined input: the inner wall's vertices after the outer ones.
    std::vector<MVec3f> input;
    std::vector<int32_t> inputTriangles(outer.indices);
    for (size_t i = 0; i < outer.positions.size(); i += 3)
      input.push_back({outer.positions[i], outer.positions[i + 1], outer.positions[i + 2]});
    if (withSecond) {
      for (size_t i = 0; i < inner.positions.size(); i += 3)
        input.push_back({inner.positions[i], inner.positions[i + 1], inner.positions[i + 2]});
      for (const int32_t index : inner.indices) inputTriangles.push_back(index + 9);
    }
    ASSERT_EQ(holes.vertices.size(), input.size());
    for (size_t v = 0; v < input.size(); ++v)
      lifeCycleExpectNear(holes.vertices[v], lifeCycleApply(lifeCycleMatrix(), input[v]), 1e-5f);
    EXPECT_EQ(holes.triangles, inputTriangles);
    holesfixtures::ExpectOppositesMatchTriangles(holes);
    for (int32_t t = 0; t < static_cast<int32_t>(holes.nextPiece.size()); ++t) EXPECT_EQ(holes.nextPiece[t], t);
    ASSERT_EQ(holes.nextPiece.size(), inputTriangles.size() / 3);

    EXPECT_TRUE(holes.Finalize());
    EXPECT_EQ(holes.state, HolesAlgo::State::Finalized);
    // The compacted mesh has no topology: no hole may be cut into it.
    const std::vector<int32_t> finalized = holes.triangles;
    EXPECT_THROW(holes.DoHole(MMat4fBase::s_identity, HoleType::Round, 8, nullptr), OperationError);
    EXPECT_EQ(holes.triangles, finalized);
    // Every triangle in order, each corner at its input position; the unused
    // vertex is gone.
    ASSERT_EQ(holes.triangles.size(), inputTriangles.size());
    EXPECT_EQ(holes.vertices.size(), input.size() - 1);
    for (size_t c = 0; c < inputTriangles.size(); ++c)
      lifeCycleExpectNear(holes.vertices[holes.triangles[c]], input[inputTriangles[c]], 1e-5f);

    holes.Clear();
    EXPECT_EQ(holes.state, HolesAlgo::State::Empty);
    EXPECT_EQ(holes.mesh, nullptr);
    EXPECT_EQ(holes.secondMesh, nullptr);
    EXPECT_TRUE(holes.vertices.empty() && holes.triangles.empty() && holes.nextPiece.empty());
    EXPECT_TRUE(holes.topology.IsEmpty());
    EXPECT_EQ(holes.topology.largestValence, -1);
  }
}

TEST(HolesLifeCycle, LoadWithoutAMeshOrWithBadIndicesLeavesTheStateEmpty) {
  SoupMesh box = holesfixtures::Box(1, 1, 1);
  TempJSMesh good = box.View();
  struct Case {
    const char* name;
    int32_t badIndex;
    bool badInSecond;
  };
  for (const Case c : {Case{"index past the vertices", 8, false}, Case{"negative index", -1, false},
                       Case{"bad index in the second shell", 8, true}}) {
    SCOPED_TRACE(c.name);
    SoupMesh bad = holesfixtures::Box(1, 1, 1);
    bad.indices[13] = c.badIndex;
    TempJSMesh badView = bad.View();
    HolesAlgo holes;
    holes.Initialize(MMat4fBase::s_identity, &good, nullptr);
    try {
      holes.Initialize(MMat4fBase::s_identity, c.badInSecond ? &good : &badView, c.badInSecond ? &badView : nullptr);
      ADD_FAILURE() << "loaded";
    } catch (const OperationError& error) {
      EXPECT_EQ(error.message(), "triangle index out of range");
    }
    EXPECT_EQ(holes.state, HolesAlgo::State::Empty);
    EXPECT_EQ(holes.mesh, nullptr);
    EXPECT_TRUE(holes.vertices.empty() && holes.triangles.empty());
    EXPECT_THROW(holes.DoHole(MMat4fBase::s_identity, HoleType::Round, 8, nullptr), OperationError);
  }
  HolesAlgo holes;
  holes.Initialize(lifeCycleMatrix(), nullptr, nullptr);
  EXPECT_EQ(holes.state, HolesAlgo::State::Empty);
  EXPECT_EQ(0, std::memcmp(holes.matrix.m, lifeCycleMatrix().m, sizeof holes.matrix.m));
  EXPECT_TRUE(holes.vertices.empty());
  EXPECT_TRUE(holes.Finalize());
  EXPECT_TRUE(holes.vertices.empty() && holes.triangles.empty());
}

TEST(HolesLifeCycle, TheGeometrysTopologyIsTakenOnlyWhenBuiltFromTheseBuffers) {
  // The Geometry's cache carries a mark (a border count the mesh does not
  // have) that shows whether it was taken over.
  struct Case {
    const char* name;
    bool cacheOfOtherMesh;
    bool sourceRecorded;
    bool taken;
  };
  for (const Case c :
       {Case{"built from these buffers", false, true, true}, Case{"built from another mesh", true, true, false},
        Case{"source unknown", false, false, false}}) {
    SCOPED_TRACE(c.name);
    GeometryMesh sphere(holesfixtures::UvSphere(6, 8, 5), false);
    SoupMesh other = holesfixtures::Grid(6, 5);
    SoupMesh& cacheSource = c.cacheOfOtherMesh ? other : sphere.soup;
    TempJSMesh cacheView = cacheSource.View();
    MTopoCache& cache = sphere.record.topoCache;
    const auto vertexCount = static_cast<int32_t>(cacheView.VertexCount());
    const auto cornerCount = static_cast<int32_t>(cacheView.intCount);
    cache.BuildVertexOccurencies(vertexCount, cornerCount, cacheView.indices);
    cache.BuildOppositeIndices(vertexCount, cornerCount, cacheView.indices);
    cache.borderCount = 77;
    if (c.sourceRecorded) sphere.record.topoCacheSource = topologySourceOf(cacheView);
    HolesAlgo holes;
    holes.Initialize(MMat4fBase::s_identity, &sphere.view, nullptr);
    EXPECT_EQ(holes.topology.borderCount == 77, c.taken);
    holesfixtures::ExpectOppositesMatchTriangles(holes);
    ASSERT_EQ(holes.topology.cornerLists.offsets.size(), sphere.view.VertexCount() + 1);
    for (int32_t v = 0; v < static_cast<int32_t>(sphere.view.VertexCount()); ++v) {
      for (int32_t i = 0; i < holes.topology.cornerLists.Count(v); ++i)
        EXPECT_EQ(holes.triangles[holes.topology.cornerLists.Items(v)[i]], v);
    }
  }
}

TEST(HolesLifeCycle, FinalizePlugMeshCompactsThePlugIntoInputSpace) {
  SoupMesh box = holesfixtures::Box(3, 4, 5);
  TempJSMesh view = box.View();
  HolesAlgo holes;
  holes.Initialize(lifeCycleMatrix(), &view, nullptr);
  EXPECT_FALSE(holes.FinalizePlugMesh());
  MMesh plug;
  plug.triangles = {{{6, 2, 7}}, {{7, 2, 3}}};
  holes.plug = &plug;
  EXPECT_TRUE(holes.FinalizePlugMesh());
  holes.plug = nullptr;
  // Vertices 2, 3, 6, 7 in working order become 0 .. 3.
  ASSERT_EQ(plug.vertices.size(), 4u);
  const int32_t used[4] = {2, 3, 6, 7};
  for (int i = 0; i < 4; ++i) {
    lifeCycleExpectNear(plug.vertices[i],
                        {box.positions[3 * used[i]], box.positions[3 * used[i] + 1], box.positions[3 * used[i] + 2]},
                        1e-5f);
  }
  EXPECT_EQ(plug.triangles[0][0], 2);
  EXPECT_EQ(plug.triangles[0][1], 0);
  EXPECT_EQ(plug.triangles[0][2], 3);
  EXPECT_EQ(plug.triangles[1][0], 3);
  EXPECT_EQ(plug.triangles[1][1], 0);
  EXPECT_EQ(plug.triangles[1][2], 1);
}

// A hole frame: a point, the drilling axis, the radii and an up vector as
// the DoHole call builds it from JS.
MOrthoMat4f lifeCycleHoleFrame(MVec3f position, MVec3f axis, MVec3f up, float r0, float r1) {
  const auto unit = [](const MVec3f& v) { return v * (1 / v.Length()); };
  const MVec3f x = unit(axis.Cross(up)) * r0, y = unit(up) * r1, z = unit(axis);
  return {{{x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, z.x, z.y, z.z, 0, position.x, position.y, position.z, 1}}};
}

TEST(HolesLifeCycle, TheHoleFrameIsNormalisedAndItsSectionHasTheCornersOfItsType) {
  struct Case {
    HoleType type;
    int32_t segments;
    size_t corners;
  };
  const Case cases[] = {{HoleType::Round, 0, 4},  {HoleType::Round, 1, 4},   {HoleType::Round, 2, 4},
                        {HoleType::Round, 3, 4},  {HoleType::Round, -1, 4},  {HoleType::Round, 5, 4},
                        {HoleType::Round, 7, 6},  {HoleType::Round, 32, 32}, {HoleType::Square, 7, 4},
                        {HoleType::Square, 32, 4}};
  const MVec3f position{1, -2, 3}, axis{0, 0.6f, 0.8f}, up{0, 0.8f, -0.6f};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << static_cast<int>(c.type) << " segments " << c.segments);
    HolesAlgo::WorkHole hole;
    hole.Initialize(lifeCycleHoleFrame(position, axis, up, 2, 3), c.type, c.segments);
    ASSERT_EQ(hole.section.size(), c.corners);
    for (size_t i = 0; i < c.corners; ++i) {
      if (c.type == HoleType::Square) {
        const MVec2f square[4] = {{1, -1}, {1, 1}, {-1, 1}, {-1, -1}};
        EXPECT_TRUE(hole.section[i] == square[i]) << i;
        continue;
      }
      const double angle = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(c.corners);
      EXPECT_NEAR(hole.section[i].x, std::cos(angle), 1e-7) << i;
      EXPECT_NEAR(hole.section[i].y, std::sin(angle), 1e-7) << i;
    }
    EXPECT_FLOAT_EQ(hole.radii[0], 2);
    EXPECT_FLOAT_EQ(hole.radii[1], 3);
    EXPECT_FLOAT_EQ(hole.radii[2], 1);
    // The inverse takes the position to the origin and the unit axes to the
    // hole space axes.
    const MVec3f xAxis = axis.Cross(up);
    lifeCycleExpectNear(hole.inverse.Apply(position), {0, 0, 0}, 1e-6f);
    lifeCycleExpectNear(hole.inverse.Apply(position + xAxis), {1, 0, 0}, 1e-6f);
    lifeCycleExpectNear(hole.inverse.Apply(position + up), {0, 1, 0}, 1e-6f);
    lifeCycleExpectNear(hole.inverse.Apply(position + axis), {0, 0, 1}, 1e-6f);
  }
}

TEST(HolesLifeCycle, RaycastFindsWhereTheAxisEntersAndLeavesTheWall) {
  struct Case {
    const char* name;
    bool withInnerWall;
    float workingScale;     // working space = input space times this
    MVec3f position, axis;  // in input space
    bool found;
    float frontT, backT;
    bool backOnInnerWall;
  };
  const Case cases[] = {
      {"through a box", false, 1, {0, 0, 20}, {0, 0, -1}, true, 10, 30, false},
      {"working space twice as large", false, 2, {0, 0, 20}, {0, 0, -1}, true, 20, 60, false},
      {"into the wall of a hollow box", true, 1, {0, 0, 20}, {0, 0, -1}, true, 10, 12, true},
      {"out of the cavity", true, 1, {1, 2, 0}, {0, 0, 1}, true, 8, 10, false},
      {"beside the cavity", true, 1, {9, 0, 20}, {0, 0, -1}, false, 0, 0, false},
      {"a miss", false, 1, {30, 0, 20}, {0, 0, -1}, false, 0, 0, false},
      {"pointing away", false, 1, {0, 0, 20}, {0, 0, 1}, false, 0, 0, false},
  };
  GeometryMesh outer(holesfixtures::Box(10, 10, 10));
  GeometryMesh inner(holesfixtures::Reversed(holesfixtures::Box(8, 8, 8)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MOrthoMat4f scale = MMat4fBase::s_identity;
    scale[0] = scale[5] = scale[10] = c.workingScale;
    HolesAlgo holes;
    holes.Initialize(scale, &outer.view, c.withInnerWall ? &inner.view : nullptr);
    const MVec3f up = std::abs(c.axis.x) < 0.5f ? MVec3f{1, 0, 0} : MVec3f{0, 1, 0};
    holes.workHole.Initialize(lifeCycleHoleFrame(c.position * c.workingScale, c.axis, up, 1, 1), HoleType::Round, 8);
    ASSERT_EQ(holes.RaycastWorkingHole(), c.found);
    if (!c.found) continue;
    EXPECT_FLOAT_EQ(holes.frontHit.t, c.frontT);
    EXPECT_FLOAT_EQ(holes.backHit.t, c.backT);
    EXPECT_EQ(holes.frontHit.kind, 0);
    EXPECT_EQ(holes.backHit.kind, 0);
    // The hits' triangles are numbered in the joined input and lie where
    // the ray meets them.
    EXPECT_EQ(holes.backHit.index >= 12, c.backOnInnerWall);
    for (const HolesAlgo::HitInfo& hit : {holes.frontHit, holes.backHit}) {
      // The axis is a unit vector in working space.
      const MVec3f expected = c.position * c.workingScale + c.axis * hit.t;
      const MVec3f a = holes.vertices[holes.triangles[3 * hit.index]],
                   b = holes.vertices[holes.triangles[3 * hit.index + 1]],
                   d = holes.vertices[holes.triangles[3 * hit.index + 2]];
      lifeCycleExpectNear(a * (1 - hit.u - hit.v) + b * hit.u + d * hit.v, expected, 1e-4f);
    }
  }
}

TEST(HolesLifeCycle, HolesThatCannotBeCutLeaveTheMeshAsItWas) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    MOrthoMat4f frame;
  };
  const Case cases[] = {
      {"a miss", lifeCycleHoleFrame({30, 0, 20}, {0, 0, -1}, {1, 0, 0}, 3, 3)},
      {"radius 0", lifeCycleHoleFrame({0, 0, 20}, {0, 0, -1}, {1, 0, 0}, 0, 0)},
      {"zero axis", lifeCycleHoleFrame({0, 0, 20}, {0, 0, 0}, {1, 0, 0}, 3, 3)},
      {"up along the axis", lifeCycleHoleFrame({0, 0, 20}, {0, 0, -1}, {0, 0, 1}, 3, 3)},
      {"NaN position", lifeCycleHoleFrame({nan, 0, 20}, {0, 0, -1}, {1, 0, 0}, 3, 3)},
      {"NaN axis", lifeCycleHoleFrame({0, 0, 20}, {nan, 0, -1}, {1, 0, 0}, 3, 3)},
      {"more sides than an outline holds", lifeCycleHoleFrame({0, 0, 20}, {0, 0, -1}, {1, 0, 0}, 3, 3)},
  };
  GeometryMesh box(holesfixtures::Box(10, 10, 10));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HolesAlgo holes;
    holes.Initialize(MMat4fBase::s_identity, &box.view, nullptr);
    const std::vector<MVec3f> vertices = holes.vertices;
    const std::vector<int32_t> triangles = holes.triangles, opposite = holes.topology.oppositeHalfEdges,
                               nextPiece = holes.nextPiece;
    MMesh plug;
    const int32_t segments = std::string(c.name) == "more sides than an outline holds" ? 1 << 20 : 32;
    EXPECT_EQ(holes.DoHole(c.frame, HoleType::Round, segments, &plug), 0);
    EXPECT_EQ(0, std::memcmp(holes.vertices.data(), vertices.data(), vertices.size() * sizeof(MVec3f)));
    EXPECT_EQ(holes.vertices.size(), vertices.size());
    EXPECT_EQ(holes.triangles, triangles);
    EXPECT_EQ(holes.topology.oppositeHalfEdges, opposite);
    EXPECT_EQ(holes.nextPiece, nextPiece);
    EXPECT_TRUE(holes.deletedFaces.empty());
    EXPECT_TRUE(plug.vertices.empty() && plug.triangles.empty());
    EXPECT_EQ(holes.plug, nullptr);
  }
}

TEST(HolesLifeCycle, AHoleRefusesATreeThatWasNotBuiltFromItsBuffers) {
  struct Case {
    const char* name;
    bool treeOfOtherMesh;  // else no tree at all
    bool onSecond;
  };
  for (const Case c : {Case{"tree of another mesh", true, false}, Case{"no tree", false, false},
                       Case{"second shell's tree of another mesh", true, true}}) {
    SCOPED_TRACE(c.name);
    // The other mesh's tree is built without a tree of its own first.
    GeometryMesh outer(holesfixtures::Box(10, 10, 10), c.onSecond);
    GeometryMesh inner(holesfixtures::Reversed(holesfixtures::Box(8, 8, 8)), !c.onSecond);
    GeometryMesh& stale = c.onSecond ? inner : outer;
    if (c.treeOfOtherMesh) {
      const SoupMesh other = holesfixtures::Box(10, 10, 10.5f);
      QueryTreeOf(stale.record, kernels::MapVertices(other.positions.data(), 8),
                  kernels::MapFaces(other.indices.data(), 12));
    }
    HolesAlgo holes;
    holes.Initialize(MMat4fBase::s_identity, &outer.view, c.onSecond ? &inner.view : nullptr);
    const std::vector<int32_t> triangles = holes.triangles;
    try {
      holes.DoHole(lifeCycleHoleFrame({0, 0, 20}, {0, 0, -1}, {1, 0, 0}, 3, 3), HoleType::Round, 32, nullptr);
      ADD_FAILURE() << "cut";
    } catch (const OperationError& error) {
      EXPECT_EQ(error.message(), kernels::AABB::kBuiltFromAnotherMesh);
    }
    EXPECT_EQ(holes.triangles, triangles);
    EXPECT_EQ(holes.state, HolesAlgo::State::Ready);
  }
  // A view with no Geometry record behind it has no tree either.
  SoupMesh box = holesfixtures::Box(10, 10, 10);
  TempJSMesh view = box.View();
  HolesAlgo holes;
  holes.Initialize(MMat4fBase::s_identity, &view, nullptr);
  EXPECT_THROW(holes.DoHole(lifeCycleHoleFrame({0, 0, 20}, {0, 0, -1}, {1, 0, 0}, 3, 3), HoleType::Round, 32, nullptr),
               OperationError);
}

// Adds the part to the mesh, moved by the offset; returns the faces it
// takes there.
std::vector<int32_t> lifeCycleAddMoved(SoupMesh& mesh, const SoupMesh& part, const std::array<float, 3>& offset) {
  const auto first = static_cast<int32_t>(mesh.positions.size() / 3);
  for (size_t i = 0; i < part.positions.size(); i += 3) {
    mesh.AddVertex(part.positions[i] + offset[0], part.positions[i + 1] + offset[1], part.positions[i + 2] + offset[2]);
  }
  std::vector<int32_t> faces;
  for (size_t i = 0; i < part.indices.size(); i += 3) {
    faces.push_back(static_cast<int32_t>(mesh.indices.size() / 3));
    mesh.AddTriangle(first + part.indices[i], first + part.indices[i + 1], first + part.indices[i + 2]);
  }
  return faces;
}

// A box of 4 mm with a bar of 2 x 2 x 6 mm through its top and bottom faces,
// off its centre; no faces of the two lie in one plane. Their union holds
// 64 + 8 mm^3.
SoupMesh lifeCycleBoxWithBar() {
  SoupMesh mesh = holesfixtures::Box(2, 2, 2);
  lifeCycleAddMoved(mesh, holesfixtures::Box(1, 1, 3), {0.5f, 0.3f, 0.7f});
  return mesh;
}

// Lays the union of the model's overlapping bodies over the loaded model.
void lifeCycleLayUnion(HolesAlgo& holes, GeometryMesh& model) {
  const FaceComponents components = holes.ModelComponents();
  ASSERT_GE(components.Count(), 2u);
  const std::shared_ptr<const kernels::AABB> tree = StoredQueryTreeOf(model.record, model.Vertices(), model.Faces());
  ASSERT_TRUE(tree);
  const UnitedBodies united =
      uniteOverlappingBodies(model.soup.positions.data(), model.soup.positions.size() / 3, model.soup.indices.data(),
                             model.soup.indices.size() / 3, components, holes.ModelAdjacency(), *tree, [](int) {});
  ASSERT_TRUE(united.Unites());
  ASSERT_TRUE(united.PiecesKnowTheirFaces());
  ASSERT_TRUE(holes.LayUnion(united.unions));
}

TEST(HolesLifeCycle, AUnionLaidOverTheModelIsClosedAndHoldsTheUnionsVolume) {
  GeometryMesh model(lifeCycleBoxWithBar());
  MOrthoMat4f mirror = MMat4fBase::s_identity;
  mirror[0] = -1;
  for (const auto& [name, matrix] : {std::pair{"as given", MMat4fBase::s_identity}, std::pair{"mirrored", mirror}}) {
    SCOPED_TRACE(name);
    HolesAlgo holes;
    holes.Initialize(matrix, &model.view, nullptr);
    lifeCycleLayUnion(holes, model);
    ExpectOppositesMatchTriangles(holes);
    for (size_t h = 0; h < holes.triangles.size(); ++h) {
      if (holes.triangles[h - h % 3] >= 0) ASSERT_GE(holes.topology.oppositeHalfEdges[h], 0) << "half-edge " << h;
    }
    EXPECT_EQ(EulerCharacteristic(holes), 2);
    EXPECT_NEAR(SignedVolume(holes), 72, 1e-4);
    holes.Finalize();
    EXPECT_EQ(holes.state, HolesAlgo::State::Finalized);
  }
}

// A hole down the bar passes the box's buried top and bottom faces: the
// rays take it through the union's solid, 6 mm from the bar's top to its
// bottom.
TEST(HolesLifeCycle, AHoleThroughALaidUnionSkipsTheBuriedFaces) {
  GeometryMesh model(lifeCycleBoxWithBar());
  HolesAlgo holes;
  holes.Initialize(MMat4fBase::s_identity, &model.view, nullptr);
  lifeCycleLayUnion(holes, model);
  const double before = SignedVolume(holes);
  const float r = 0.4f;
  ASSERT_EQ(
      holes.DoHole(lifeCycleHoleFrame({0.5f, 0.3f, 10}, {0, 0, -1}, {0, 1, 0}, r, r), HoleType::Round, 16, nullptr), 1);
  const double section = 8 * r * r * std::sin(std::numbers::pi / 8);
  EXPECT_NEAR(before - SignedVolume(holes), 6 * section, 1e-4);
  ExpectOppositesMatchTriangles(holes);
  EXPECT_EQ(EulerCharacteristic(holes), 0);
}

// The volume enclosed by a union's pieces, whose corners are all points it
// adds from firstNewVertex on.
double lifeCycleUnionVolume(const GroupUnion& united, int32_t firstNewVertex) {
  const auto corner = [&](int32_t v) {
    const double* p = &united.addedPoints[3 * static_cast<size_t>(v - firstNewVertex)];
    return std::array<double, 3>{p[0], p[1], p[2]};
  };
  double volume = 0;
  for (size_t t = 0; t < united.pieces.size(); t += 3) {
    const auto a = corner(united.pieces[t]), b = corner(united.pieces[t + 1]), c = corner(united.pieces[t + 2]);
    volume +=
        (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0])) /
        6;
  }
  return volume;
}

// The union of all the bodies from their whole surfaces, numbering its
// points after the model's vertices, and the shares of progress it reported.
struct WholeUnionWithShares {
  std::optional<WholeBodiesUnion> whole;
  std::vector<double> shares;
};

WholeUnionWithShares uniteAllWholeBodies(const FaceSoup& model, const std::vector<std::vector<int32_t>>& bodies,
                                         const std::vector<std::pair<size_t, size_t>>& meetings) {
  WholeUnionWithShares result;
  result.whole = uniteWholeBodies(model, bodies, meetings, static_cast<int32_t>(model.vertexCount),
                                  [&](double share) { result.shares.push_back(share); });
  return result;
}

// The union of the box and the bar from their whole bodies reports rising
// shares, some while CGAL still corefines the pair; a progress that throws
// there ends the union with its exception, before the pair is done (the
// sanitizer build checks that the stop leaves no memory behind).
TEST(HolesLifeCycle, AUnionOfWholeBodiesStopsWithinAPairWhenItsProgressThrows) {
  const SoupMesh mesh = lifeCycleBoxWithBar();
  const FaceSoup model{mesh.positions.data(), mesh.positions.size() / 3, mesh.indices.data(), mesh.indices.size() / 3};
  const std::vector<std::vector<int32_t>> bodies = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
                                                    {12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}};
  const std::vector<std::pair<size_t, size_t>> meetings = {{0, 1}};
  const auto firstNewVertex = static_cast<int32_t>(model.vertexCount);
  const auto [whole, shares] = uniteAllWholeBodies(model, bodies, meetings);
  ASSERT_TRUE(whole);
  EXPECT_TRUE(whole->leftOut.empty());
  EXPECT_NEAR(lifeCycleUnionVolume(whole->united, firstNewVertex), 72, 1e-4);
  ASSERT_GE(shares.size(), 2u);
  EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
  EXPECT_LT(shares.front(), 1);
  EXPECT_EQ(shares.back(), 1);

  // Nothing is reported once the union has ended: the heartbeat of the
  // stage under way ends with it.
  struct Stop {};
  std::atomic<int> reports = 0;
  EXPECT_THROW(uniteWholeBodies(model, bodies, meetings, firstNewVertex,
                                [&](double share) {
                                  ++reports;
                                  if (share < 1) throw Stop{};
                                }),
               Stop);
  const int reported = reports;
  std::this_thread::sleep_for(3 * ShareHeartbeat::kInterval);
  EXPECT_EQ(reports, reported);
}

// A raft under 64 posts (each standing 0.5 in it) and a bar through two of
// the posts: the raft meets many bodies, so the posts and the bar are
// united apart from it and the raft joins them at the end. The union holds
// the raft, the posts above it and the bar outside the posts, and every edge
// of it is used once each way.
TEST(HolesLifeCycle, AUnionOfWholeBodiesTakesABodyMeetingManyOthersLast) {
  SoupMesh mesh;
  std::vector<std::vector<int32_t>> bodies;
  const auto addBox = [&](float hx, float hy, float hz, float x, float y, float z) {
    bodies.push_back(lifeCycleAddMoved(mesh, holesfixtures::Box(hx, hy, hz), {x, y, z}));
    return bodies.size() - 1;
  };
  std::vector<std::pair<size_t, size_t>> meetings;
  const size_t raft = addBox(10, 10, 0.5f, 0, 0, 0.5f);
  std::vector<size_t> posts;
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) {
      const float x = -7 + 2.f * static_cast<float>(i), y = -7 + 2.f * static_cast<float>(j);
      posts.push_back(addBox(0.5f, 0.5f, 2.25f, x, y, 2.75f));
      meetings.emplace_back(raft, posts.back());
    }
  }
  // Through the posts at x = -7 and x = -5 on the row y = -7.
  const size_t bar = addBox(2, 0.5f, 0.5f, -6, -7, 3);
  meetings.emplace_back(posts[0], bar);
  meetings.emplace_back(posts[8], bar);
  const FaceSoup model{mesh.positions.data(), mesh.positions.size() / 3, mesh.indices.data(), mesh.indices.size() / 3};
  const auto firstNewVertex = static_cast<int32_t>(model.vertexCount);
  const auto [whole, shares] = uniteAllWholeBodies(model, bodies, meetings);
  ASSERT_TRUE(whole);
  EXPECT_TRUE(whole->leftOut.empty());
  const GroupUnion& united = whole->united;
  EXPECT_NEAR(lifeCycleUnionVolume(united, firstNewVertex), 400 + 64 * 4 + 2, 1e-4);
  std::map<std::pair<int32_t, int32_t>, int> edgeUses;
  for (size_t t = 0; t < united.pieces.size(); t += 3) {
    for (size_t k = 0; k < 3; ++k) ++edgeUses[{united.pieces[t + k], united.pieces[t + (k + 1) % 3]}];
  }
  for (const auto& [edge, uses] : edgeUses) {
    EXPECT_EQ(uses, 1);
    EXPECT_EQ(edgeUses.count({edge.second, edge.first}), 1u);
  }
  EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
  EXPECT_EQ(shares.back(), 1);
}

// Three balls sunk into one another, every two of them meeting, which two
// colours cannot tell apart: their union is worked out where they meet all
// the same (its pieces known by the faces they were cut from), laid over the
// model closed, and holds what the union of their whole bodies holds.
TEST(HolesLifeCycle, ThreeBodiesMeetingOneAnotherAreUnitedWhereTheyMeet) {
  SoupMesh balls;
  std::vector<std::vector<int32_t>> bodies;
  for (const std::array<float, 3>& centre : {std::array<float, 3>{0, 0, 0}, {6, 0, 0.3f}, {3, 5, 0.6f}}) {
    bodies.push_back(lifeCycleAddMoved(balls, holesfixtures::UvSphere(32, 64, 5), centre));
  }
  GeometryMesh model(std::move(balls));
  const FaceSoup soup{model.soup.positions.data(), model.soup.positions.size() / 3, model.soup.indices.data(),
                      model.soup.indices.size() / 3};
  const auto [whole, shares] = uniteAllWholeBodies(soup, bodies, {{0, 1}, {0, 2}, {1, 2}});
  ASSERT_TRUE(whole);
  ASSERT_TRUE(whole->leftOut.empty());
  const double unionVolume = lifeCycleUnionVolume(whole->united, static_cast<int32_t>(soup.vertexCount));

  HolesAlgo holes;
  holes.Initialize(MMat4fBase::s_identity, &model.view, nullptr);
  lifeCycleLayUnion(holes, model);
  ExpectOppositesMatchTriangles(holes);
  EXPECT_EQ(EulerCharacteristic(holes), 2);
  EXPECT_NEAR(SignedVolume(holes), unionVolume, 1e-5 * unionVolume);

  // The refinement reports each of its steps with the percentage reached
  // before it; a progress that throws there ends the union.
  HolesAlgo loaded;
  loaded.Initialize(MMat4fBase::s_identity, &model.view, nullptr);
  const std::shared_ptr<const kernels::AABB> tree = StoredQueryTreeOf(model.record, model.Vertices(), model.Faces());
  ASSERT_TRUE(tree);
  struct Stop {};
  int reported = -1;
  EXPECT_THROW(uniteOverlappingBodies(soup.positions, soup.vertexCount, soup.indices, soup.triangleCount,
                                      loaded.ModelComponents(), loaded.ModelAdjacency(), *tree,
                                      [&](int percent) {
                                        if (percent == reported) throw Stop{};
                                        reported = percent;
                                      }),
               Stop);
}

}  // namespace
}  // namespace volcore
