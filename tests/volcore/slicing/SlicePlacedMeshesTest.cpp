#include <gtest/gtest.h>
#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../kernels/TestMeshes.h"
#include "frame/except.h"
#include "math/TPolygon.h"
#include "mesh/IndicesInRange.h"
#include "mesh/Mesh.h"
#include "slicing/CacheSlices.h"
#include "slicing/slicePlacedMeshes.h"

namespace volcore {

namespace {

using ::Tarvo3D::Libraries::Math::Point2D;

// The world box a placed model covers: x and y footprint, z extent.
struct WorldBox {
  double x0, x1, y0, y1, z0, z1;
};

// The mesh, as the job's own copy of its buffers, tied to `state` (the
// Geometry's Mesh, where the query tree goes).
PlacedMesh placedMesh(Mesh& state, testmeshes::TestMesh mesh, const MOrthoMat4f& matrix) {
  auto view = std::make_unique<TempJSMesh>();
  view->mesh = &state;
  view->positions = mesh.V.data();
  view->floatCount = static_cast<uint64_t>(mesh.V.size());
  view->indices = mesh.F.data();
  view->intCount = static_cast<uint64_t>(mesh.F.size());
  view->indicesInRange = IndicesInRange(view->indices, view->intCount, view->VertexCount());
  view->OwnCopies();
  return {std::move(view), matrix};
}

// The unit cube scaled to sx × sy × sz.
PlacedMesh placedBox(Mesh& state, float sx, float sy, float sz, const MOrthoMat4f& matrix) {
  testmeshes::TestMesh cube = testmeshes::unitCube();
  for (Eigen::Index v = 0; v < cube.V.rows(); ++v) cube.V.row(v).array() *= Eigen::Array3f(sx, sy, sz).transpose();
  return placedMesh(state, std::move(cube), matrix);
}

MOrthoMat4f translation(float x, float y, float z) {
  MOrthoMat4f matrix = MMat4fBase::s_identity;
  matrix[12] = x, matrix[13] = y, matrix[14] = z;
  return matrix;
}

// Object y becomes world z and object z world -y (a quarter turn about x),
// then the translation.
MOrthoMat4f quarterTurnAboutX(float x, float y, float z) {
  MOrthoMat4f matrix = translation(x, y, z);
  matrix[5] = 0, matrix[6] = 1, matrix[9] = -1, matrix[10] = 0;
  return matrix;
}

// The cut of a box is its footprint: one polygon without holes, clockwise
// with Y up, whose points all lie on the footprint's outline and include its
// four corners.
void expectFootprint(const CacheSlices::Polygon& polygon, const WorldBox& box) {
  const double eps = 1e-5;
  EXPECT_TRUE(polygon.inners.empty());
  EXPECT_NEAR(polygon.Area(true), 2 * (box.x1 - box.x0) * (box.y1 - box.y0), 1e-4);
  const auto near = [eps](double a, double b) { return std::fabs(a - b) < eps; };
  for (const Point2D& p : polygon.outline) {
    const bool onSide = near(p.x(), box.x0) || near(p.x(), box.x1) || near(p.y(), box.y0) || near(p.y(), box.y1);
    EXPECT_TRUE(onSide && p.x() > box.x0 - eps && p.x() < box.x1 + eps && p.y() > box.y0 - eps && p.y() < box.y1 + eps)
        << p.x() << ", " << p.y();
  }
  for (const Point2D corner :
       {Point2D(box.x0, box.y0), Point2D(box.x0, box.y1), Point2D(box.x1, box.y0), Point2D(box.x1, box.y1)}) {
    EXPECT_TRUE(std::any_of(polygon.outline.begin(), polygon.outline.end(),
                            [&](const Point2D& p) { return near(p.x(), corner.x()) && near(p.y(), corner.y()); }))
        << "corner " << corner.x() << ", " << corner.y();
  }
}

// Two boxes, one moved and one turned: at each height, the layer holds the
// footprint of each box that the height passes through, and nothing else.
TEST(SlicePlacedMeshes, EachLayerHoldsTheFootprintsOfTheBoxesItCrosses) {
  Mesh first, second;
  std::vector<PlacedMesh> placed;
  placed.push_back(placedBox(first, 2, 3, 4, translation(10, 20, 0)));       // x 10..12, y 20..23, z 0..4
  placed.push_back(placedBox(second, 1, 2, 5, quarterTurnAboutX(0, 0, 1)));  // x 0..1, y -5..0, z 1..3
  const WorldBox firstBox{10, 12, 20, 23, 0, 4}, secondBox{0, 1, -5, 0, 1, 3};
  const std::vector<float> heights{-0.5f, 0.5f, 1.5f, 2.5f, 3.5f, 4.5f};
  slicePlacedMeshes(placed, heights);

  const auto layers = CacheSlices::GetInstance()->GetSlices();
  ASSERT_EQ(layers->size(), heights.size());
  for (size_t i = 0; i < heights.size(); ++i) {
    SCOPED_TRACE("height " + std::to_string(heights[i]));
    std::vector<WorldBox> crossed;
    for (const WorldBox& box : {firstBox, secondBox})
      if (heights[i] > box.z0 && heights[i] < box.z1) crossed.push_back(box);
    const CacheSlices::Layer& layer = (*layers)[i];
    ASSERT_EQ(layer.size(), crossed.size());
    // Each model's polygons follow those of the models before it.
    for (size_t k = 0; k < crossed.size(); ++k) expectFootprint(*layer[k], crossed[k]);
  }
  EXPECT_TRUE(first.queryTree && second.queryTree) << "each model keeps the tree it was cut through";
}

// The unit cube with each face stored twice, the second time with its
// corners turned (the same face, the same facing).
testmeshes::TestMesh cubeWithRepeatedFaces() {
  testmeshes::TestMesh cube = testmeshes::unitCube();
  const Eigen::Index faces = cube.F.rows();
  cube.F.conservativeResize(2 * faces, 3);
  for (Eigen::Index f = 0; f < faces; ++f) {
    cube.F.row(faces + f) << cube.F(f, 1), cube.F(f, 2), cube.F(f, 0);
  }
  return cube;
}

// A body stored twice in place and welded into one mesh is cut as the body:
// the copies of its faces are left out, not nested as each other's holes.
TEST(SlicePlacedMeshes, FacesRepeatedInPlaceAreCutOnce) {
  Mesh state;
  std::vector<PlacedMesh> placed;
  placed.push_back(placedMesh(state, cubeWithRepeatedFaces(), translation(0, 0, 0)));
  slicePlacedMeshes(placed, {0.5f});
  const CacheSlices::Layer& layer = (*CacheSlices::GetInstance()->GetSlices())[0];
  ASSERT_EQ(layer.size(), 1u);
  expectFootprint(*layer[0], {0, 1, 0, 1, 0, 1});
}

// The boxes from lo to hi, in one mesh; those marked inward face into
// themselves (cavities).
struct BoxSpec {
  Eigen::Vector3f lo, hi;
  bool inward = false;
};

testmeshes::TestMesh boxesInOneMesh(const std::vector<BoxSpec>& boxes) {
  testmeshes::TestMesh mesh;
  mesh.V.resize(static_cast<Eigen::Index>(8 * boxes.size()), 3);
  mesh.F.resize(static_cast<Eigen::Index>(12 * boxes.size()), 3);
  const testmeshes::TestMesh cube = testmeshes::unitCube();
  for (size_t b = 0; b < boxes.size(); ++b) {
    const auto base = static_cast<Eigen::Index>(8 * b), faceBase = static_cast<Eigen::Index>(12 * b);
    for (Eigen::Index v = 0; v < 8; ++v) {
      const Eigen::Array3f unit = cube.V.row(v).transpose().array();
      mesh.V.row(base + v) = (boxes[b].lo.array() + unit * (boxes[b].hi - boxes[b].lo).array()).transpose();
    }
    for (Eigen::Index f = 0; f < 12; ++f) {
      mesh.F.row(faceBase + f) = cube.F.row(f).array() + static_cast<int32_t>(base);
      if (boxes[b].inward) std::swap(mesh.F(faceBase + f, 0), mesh.F(faceBase + f, 1));
    }
  }
  return mesh;
}

// The area a layer cures: its outlines and holes, which may overlap from
// polygon to polygon, filled by the non-zero rule as the rasteriser fills
// them (outlines and holes run opposite ways), united by Clipper.
double layerArea(const CacheSlices::Layer& layer) {
  constexpr double kScale = 1 << 16;
  ClipperLib::Clipper clipper;
  const auto add = [&](const CacheSlices::Polygon& ring) {
    ClipperLib::Path path;
    for (const Point2D& p : ring.outline) path.emplace_back(std::llround(p.x() * kScale), std::llround(p.y() * kScale));
    clipper.AddPath(path, ClipperLib::ptSubject, true);
  };
  for (const auto& polygon : layer) {
    add(*polygon);
    for (const auto& hole : polygon->inners) add(*hole);
  }
  ClipperLib::Paths united;
  clipper.Execute(ClipperLib::ctUnion, united, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  double area = 0;
  for (const ClipperLib::Path& path : united) area += ClipperLib::Area(path);
  return area / (kScale * kScale);
}

// Two overlapping boxes hollowed as one (the cavity reaches into both) cure
// their union less the cavity at every height, also exactly on the heights
// of their vertices and faces (a body counts from just above its bottom up
// to its top), whether placed as they are or mirrored; scaled tiny, or huge
// far from the origin, between their faces.
TEST(SlicePlacedMeshes, BodiesHollowedAsOneCureTheirUnionLessTheCavity) {
  const testmeshes::TestMesh model = boxesInOneMesh({
      {{0, 0, 0}, {2, 2, 2}},
      {{1, 1, 0}, {3, 3, 2}},
      {{0.5f, 1.25f, 0.5f}, {2.5f, 1.75f, 1.5f}, true},
  });
  // Heights 0, 0.5, 1.5 and 2 lie on faces; under a scale the plane of such
  // a height passes just above or below them, by the rounding of floats.
  const std::vector<float> heights{0, 0.25f, 0.5f, 1, 1.5f, 1.75f, 2, 2.5f};
  const std::vector<double> areas{0, 7, 7, 6, 6, 7, 7, 0};
  const std::vector<bool> onFace{true, false, true, false, true, false, true, false};
  struct Placement {
    const char* name;
    float scale;
    MOrthoMat4f matrix;
  };
  MOrthoMat4f mirrored = translation(-4, 1, 0);
  mirrored[0] = -1;
  const auto scaled = [](float scale, float x, float y) {
    MOrthoMat4f matrix = translation(x, y, 0);
    matrix[0] = matrix[5] = matrix[10] = scale;
    return matrix;
  };
  const Placement placements[] = {
      {"as it is", 1, translation(0, 0, 0)},
      {"mirrored in x", 1, mirrored},
      {"a thousandth", 1e-3f, scaled(1e-3f, 0.25f, -0.5f)},
      {"a thousand times, far out", 1e3f, scaled(1e3f, 2e5f, -1e5f)},
  };
  for (const Placement& placement : placements) {
    SCOPED_TRACE(placement.name);
    Mesh state;
    std::vector<PlacedMesh> placed;
    placed.push_back(placedMesh(state, model, placement.matrix));
    std::vector<float> placedHeights;
    for (const float h : heights) placedHeights.push_back(h * placement.scale);
    slicePlacedMeshes(placed, placedHeights);
    const auto layers = CacheSlices::GetInstance()->GetSlices();
    for (size_t i = 0; i < heights.size(); ++i) {
      if (onFace[i] && placement.scale != 1) continue;
      const double expected = areas[i] * placement.scale * placement.scale;
      EXPECT_NEAR(layerArea((*layers)[i]), expected, 1e-5 * std::max(expected, 1.0)) << "height " << heights[i];
    }
  }
}

// A triangle index outside the vertices fails the whole slicing with the
// user's message and leaves the cache as the slicing before left it.
TEST(SlicePlacedMeshes, IndexOutOfRangeFailsAndPublishesNothing) {
  Mesh state;
  std::vector<PlacedMesh> placed;
  placed.push_back(placedBox(state, 1, 1, 1, translation(0, 0, 0)));
  slicePlacedMeshes(placed, {0.5f});
  const auto before = CacheSlices::GetInstance()->GetSlices();

  placed.push_back(placedBox(state, 1, 1, 1, translation(5, 0, 0)));
  placed.back().mesh->indicesInRange = false;
  try {
    slicePlacedMeshes(placed, {0.25f, 0.75f});
    FAIL() << "no error";
  } catch (const OperationError& error) {
    EXPECT_STREQ(error.what(), "triangle index out of range");
  }
  EXPECT_EQ(CacheSlices::GetInstance()->GetSlices(), before);
}

}  // namespace

}  // namespace volcore
