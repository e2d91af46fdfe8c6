// The cap previews: the inner fill (every section vertex once, the cap's
// area, facing along the plane normal, bounded by the outlines) and the
// border tube (rings of the section at the radius around every outline
// vertex, closed by index, no NaN where the outline repeats a point), the cap
// index and size checks, and the shared unit circle table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "CutStateFixture.h"
#include "SectionTestMeshes.h"
#include "frame/except.h"
#include "planarcut/CapPreviews.h"

namespace volcore {
namespace {

using namespace cut_test;

// A cut model, its single cap's area, and the model-space height of the cut.
struct PreviewCase {
  std::string name;
  TestMesh model;
  MOrthoMat4f matrix;
  double area;
  float modelZ;
};

std::vector<PreviewCase> PreviewCases() {
  return {
      {"box", Box({-2, -2, -1}, {2, 2, 1}), MMat4fBase::s_identity, 16, 0},
      {"tube with a hole", Tube(2, 4, -1, 1, 24), MMat4fBase::s_identity,
       RegularPolygonArea(24, 4) - RegularPolygonArea(24, 2), 0},
      // Every outline point is cut twice at the same place.
      {"ring on the plane", RingedPrism(12, 3, {-1, 0, 1}), MMat4fBase::s_identity, RegularPolygonArea(12, 3), 0},
      {"moved model", Box({-2, -2, -1}, {2, 2, 1}), Translation(0, 0, 0.5f), 16, -0.5f},
  };
}

// Twice the area of a triangle list, and whether every triangle with area
// faces along `normal`.
std::pair<double, bool> AreaAndFacing(const MMesh& mesh, const MVec3f& normal) {
  double area = 0;
  bool facing = true;
  for (const MIndexedTriangle& t : mesh.triangles) {
    const MVec3f n = TriangleNormal(mesh.vertices, t);
    area += n.Length();
    if (n.Length() > 1e-6f && n.Dot(normal) <= 0) facing = false;
  }
  return {area / 2, facing};
}

TEST(CapPreviewsTest, InnerMeshFillsTheCapFacingAlongThePlaneNormal) {
  for (PreviewCase& test : PreviewCases()) {
    SCOPED_TRACE(test.name);
    CutState state(std::move(test.model), HorizontalPlane(0), test.matrix);
    ASSERT_EQ(state.cut.GetCapsCount(), 1);
    const Slices& slices = state.cut.slices;
    const int32_t v = slices.GetVertexCountInGroup(1);
    MMesh inner;
    FillCapInnerMesh(state.cut, inner, 0, state.plane.transform, MMat4fBase::s_identity);
    ASSERT_EQ(static_cast<int32_t>(inner.vertices.size()), v);
    for (int32_t j = 0; j < v; ++j) {
      EXPECT_NEAR(inner.vertices[j].z, test.modelZ, 1e-6);
      // Without any matrix the vertices are the section's, bit for bit.
      if (IsIdentity(test.matrix)) EXPECT_EQ(inner.vertices[j], slices.vertices[j].position);
    }
    const auto [area, facing] = AreaAndFacing(inner, state.plane.normal);
    EXPECT_NEAR(area, test.area, 1e-4 * test.area);
    EXPECT_TRUE(facing);
    // No triangle is left without area, not even at the points cut twice.
    for (const MIndexedTriangle& t : inner.triangles) EXPECT_GT(TriangleNormal(inner.vertices, t).Length(), 0);
    // Bounded by the outlines: each outline edge is used once, in one
    // direction, every other edge once each way. Equal points in a row along
    // an outline are one vertex, the first of the row: the edges between
    // them have no length and are no edges.
    auto edges = DirectedEdges(inner.triangles);
    for (int32_t o = slices.groups[1].firstOutline; o < slices.groups[1].endOutline; ++o) {
      const SliceOutline& outline = slices.outlines[o];
      const auto previous = [&](int32_t j) { return j > outline.firstVertex ? j - 1 : outline.endVertex - 1; };
      const auto firstOfRow = [&](int32_t j) {
        for (int32_t k = j, step = outline.firstVertex; step < outline.endVertex; ++step, k = previous(k)) {
          if (!(slices.vertices[previous(k)].planePoint == slices.vertices[k].planePoint)) return k;
        }
        return outline.firstVertex;
      };
      for (int32_t j = outline.firstVertex; j < outline.endVertex; ++j) {
        const int32_t from = firstOfRow(j);
        const int32_t to = firstOfRow(j + 1 < outline.endVertex ? j + 1 : outline.firstVertex);
        if (from == to) continue;
        const int forward = edges[{from, to}], backward = edges[{to, from}];
        EXPECT_EQ(forward + backward, 1) << "outline edge " << from << " " << to;
        edges.erase({from, to});
        edges.erase({to, from});
      }
    }
    for (const auto& [edge, count] : edges) {
      if (count == 0) continue;
      const auto reverse = edges.find({edge.second, edge.first});
      EXPECT_TRUE(count == 1 && reverse != edges.end() && reverse->second == 1)
          << "inner edge " << edge.first << " " << edge.second;
    }
  }
}

TEST(CapPreviewsTest, BorderMeshIsAClosedTubeOfSectionRingsAtTheRadius) {
  const float radius = 0.125f;
  const std::vector<MVec2f> section = *UnitCircleSection(12);
  const auto k = static_cast<int32_t>(section.size());
  for (PreviewCase& test : PreviewCases()) {
    SCOPED_TRACE(test.name);
    CutState state(std::move(test.model), HorizontalPlane(0), test.matrix);
    const Slices& slices = state.cut.slices;
    const int32_t v = slices.GetVertexCountInGroup(1);
    MMesh border;
    FillCapBorderMesh(state.cut, border, 0, section, radius, state.plane.transform, MMat4fBase::s_identity);
    ASSERT_EQ(static_cast<int32_t>(border.vertices.size()), v * k);
    ASSERT_EQ(static_cast<int32_t>(border.triangles.size()), 2 * v * k);
    EXPECT_TRUE(ClosedByIndex(border.triangles));
    // The model matrices here only translate along z: a section vertex in
    // model space is its position moved by the matrix's inverse.
    const MVec3f shift{0, 0, test.modelZ};
    for (int32_t j = 0; j < v; ++j) {
      const MVec3f center = slices.vertices[j].position;
      ASSERT_NEAR(center.z, shift.z, 1e-6);
      for (int32_t p = 0; p < k; ++p) {
        const MVec3f point = border.vertices[j * k + p];
        ASSERT_TRUE(std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.z));
        EXPECT_NEAR((point - center).Length(), radius, 1e-5) << "ring " << j << " point " << p;
      }
      // Section point (1, 0) lies in the plane, (0, 1) along its normal.
      EXPECT_NEAR(border.vertices[j * k].z, center.z, 1e-6);
      EXPECT_NEAR(border.vertices[j * k + k / 4].z, center.z + radius, 1e-6);
    }
  }
}

TEST(CapPreviewsTest, PreviewsAppendAfterWhatTheMeshHolds) {
  CutState state(Tube(2, 4, -1, 1, 16), HorizontalPlane(0));
  const std::vector<MVec2f> section = *UnitCircleSection(6);
  const Transform& plane = state.plane.transform;
  MMesh inner, border, both;
  FillCapInnerMesh(state.cut, inner, 0, plane, MMat4fBase::s_identity);
  FillCapBorderMesh(state.cut, border, 0, section, 0.5f, plane, MMat4fBase::s_identity);
  FillCapInnerMesh(state.cut, both, 0, plane, MMat4fBase::s_identity);
  FillCapBorderMesh(state.cut, both, 0, section, 0.5f, plane, MMat4fBase::s_identity);
  // The border goes after the inner mesh, its indices moved past its vertices.
  ASSERT_EQ(both.vertices.size(), inner.vertices.size() + border.vertices.size());
  ASSERT_EQ(both.triangles.size(), inner.triangles.size() + border.triangles.size());
  const auto shift = static_cast<int32_t>(inner.vertices.size());
  for (size_t i = 0; i < inner.vertices.size(); ++i) EXPECT_EQ(both.vertices[i], inner.vertices[i]);
  for (size_t i = 0; i < border.vertices.size(); ++i) EXPECT_EQ(both.vertices[shift + i], border.vertices[i]);
  for (size_t i = 0; i < both.triangles.size(); ++i) {
    const bool ofBorder = i >= inner.triangles.size();
    const MIndexedTriangle& expected = ofBorder ? border.triangles[i - inner.triangles.size()] : inner.triangles[i];
    for (int c = 0; c < 3; ++c) EXPECT_EQ(both.triangles[i][c], expected[c] + (ofBorder ? shift : 0));
  }
  // An empty section adds nothing.
  FillCapBorderMesh(state.cut, both, 0, {}, 0.5f, plane, MMat4fBase::s_identity);
  EXPECT_EQ(both.vertices.size(), inner.vertices.size() + border.vertices.size());
  EXPECT_EQ(both.triangles.size(), inner.triangles.size() + border.triangles.size());
}

TEST(CapPreviewsTest, RefusesCapIndicesOutsideTheCapsAndTubesPastTheMemoryBudget) {
  CutState state(Box({-2, -2, -1}, {2, 2, 1}), HorizontalPlane(0));
  ASSERT_EQ(state.cut.GetCapsCount(), 1);
  for (const int32_t index : {-1, 1, 2, INT32_MAX, INT32_MIN}) {
    EXPECT_THROW(RequireCapIndex(state.cut, index), OperationError) << index;
  }
  EXPECT_NO_THROW(RequireCapIndex(state.cut, 0));
  try {
    RequireCapIndex(state.cut, 3);
  } catch (const OperationError& error) {
    EXPECT_EQ(error.message(), "cap index 3 is out of range: the cut has 1 caps");
  }
  // A box cut across its four sides has 8 section vertices: a tube of 8·K
  // vertices and 16·K triangles, 1 GiB from K = 2^30 / (8 · 36) on.
  ASSERT_EQ(state.cut.slices.GetVertexCountInGroup(1), 8);
  MMesh empty;
  const int64_t largest = (int64_t{1} << 30) / (8 * (12 + 2 * 12));
  EXPECT_NO_THROW(RequireBorderFits(state.cut, empty, 0, largest));
  EXPECT_THROW(RequireBorderFits(state.cut, empty, 0, largest + 1), OperationError);
  EXPECT_THROW(RequireBorderFits(state.cut, empty, 0, INT32_MAX), OperationError);
  // What the mesh already holds counts.
  MMesh holding;
  holding.vertices.resize(8);
  EXPECT_THROW(RequireBorderFits(state.cut, holding, 0, largest), OperationError);
}

TEST(CapPreviewsTest, UnitCircleTableIsSharedAndRebuiltOnlyForANewSize) {
  const auto sixteen = UnitCircleSection(16);
  EXPECT_EQ(UnitCircleSection(16).get(), sixteen.get());
  ASSERT_EQ(sixteen->size(), 16u);
  EXPECT_EQ((*sixteen)[0], (MVec2f{1, 0}));
  for (int i = 0; i < 16; ++i) {
    const double angle = 2 * std::numbers::pi * i / 16;
    EXPECT_NEAR((*sixteen)[i].x, std::cos(angle), 1e-6);
    EXPECT_NEAR((*sixteen)[i].y, std::sin(angle), 1e-6);
  }
  const auto seven = UnitCircleSection(7);
  EXPECT_NE(seven.get(), sixteen.get());
  EXPECT_EQ(seven->size(), 7u);
  // The former snapshot stays as it was.
  EXPECT_EQ(sixteen->size(), 16u);
  EXPECT_THROW(UnitCircleSection(-1), std::length_error);
  EXPECT_EQ(UnitCircleSection(7).get(), seven.get());
  EXPECT_TRUE(UnitCircleSection(0)->empty());
}

TEST(CapPreviewsTest, UnitCircleTableServesConcurrentCallsOfDifferentSizes) {
  std::vector<std::thread> threads;
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &wrong] {
      const int32_t size = 5 + t;
      for (int round = 0; round < 2000; ++round) {
        const auto table = UnitCircleSection(size);
        const MVec2f last = (*table)[size - 1];
        const double angle = 2 * std::numbers::pi * (size - 1) / size;
        if (static_cast<int32_t>(table->size()) != size || std::fabs(last.x - std::cos(angle)) > 1e-6) ++wrong[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(wrong[t], 0) << "size " << 5 + t;
}

}  // namespace
}  // namespace volcore
