// The bounded cut plane built from a plane mesh: normal, offset, the
// left-handed frame and the border outline in plane coordinates.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "CutTestMeshes.h"
#include "frame/except.h"
#include "frame/log.h"
#include "planarcut/SlicePlane.h"

namespace volcore {
namespace {

using cut_test::HorizontalSquare;
using cut_test::TestMesh;

MVec3f column(const MOrthoMat4f& m, int c) { return {m[4 * c], m[4 * c + 1], m[4 * c + 2]}; }

void expectNear(const MVec3f& actual, const MVec3f& expected, const char* what) {
  for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(actual[axis], expected[axis], 1e-6) << what << " axis " << axis;
}

// Twice the signed area (shoelace): negative for a clockwise loop.
double signedArea2(const std::vector<MVec2f>& loop) {
  double area = 0;
  for (size_t i = 0; i < loop.size(); ++i) {
    const MVec2f& a = loop[i];
    const MVec2f& b = loop[(i + 1) % loop.size()];
    area += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
  }
  return area;
}

SlicePlane planeOf(TestMesh& mesh) {
  SlicePlane plane;
  plane.BuildFromMesh(mesh.View());
  return plane;
}

// The frame is orthonormal and left-handed, and the inverse maps model space
// to plane coordinates whose z is the signed distance along the normal.
void expectLeftHandedFrame(const SlicePlane& plane) {
  const MVec3f x = column(plane.transform.matrix, 0), y = column(plane.transform.matrix, 1);
  EXPECT_NEAR(x.Length(), 1, 1e-6);
  EXPECT_NEAR(y.Length(), 1, 1e-6);
  EXPECT_NEAR(x.Dot(y), 0, 1e-6);
  expectNear(x.Cross(y), -plane.normal, "x × y");
  const MVec3f p{0.3f, -2, 7};
  const MVec3f local = plane.transform.inverse.Apply(p);
  EXPECT_NEAR(local.z, plane.normal.Dot(p) - plane.distance, 1e-5);
  expectNear(plane.transform.matrix.Apply(local), p, "round trip");
}

TEST(SlicePlaneTest, SquareBothWays) {
  const MVec3f center{1, 2, 5};
  TestMesh square = HorizontalSquare(center, 3);
  const struct {
    TestMesh mesh;
    MVec3f normal, xAxis, yAxis;
    float distance;
  } cases[] = {
      {square, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}, 5},
      {square.Flipped(), {0, 0, -1}, {0, -1, 0}, {1, 0, 0}, -5},
  };
  for (auto c : cases) {
    SlicePlane plane = planeOf(c.mesh);
    expectNear(plane.normal, c.normal, "normal");
    EXPECT_FLOAT_EQ(plane.distance, c.distance);
    expectNear(column(plane.transform.matrix, 0), c.xAxis, "x axis");
    expectNear(column(plane.transform.matrix, 1), c.yAxis, "y axis");
    expectNear(column(plane.transform.matrix, 3), center, "origin");
    expectLeftHandedFrame(plane);
    // The border: the four corners in plane coordinates, clockwise there.
    ASSERT_EQ(plane.outline.size(), 4u);
    EXPECT_LT(signedArea2(plane.outline), 0);
    EXPECT_NEAR(std::fabs(signedArea2(plane.outline)), 2 * 36, 1e-4);
    for (const MVec2f& point : plane.outline) {
      EXPECT_FLOAT_EQ(std::fabs(point.x), 3);
      EXPECT_FLOAT_EQ(std::fabs(point.y), 3);
    }
  }
}

// A normal whose x and y components tie: x counts as the largest, so the x
// axis is n × y = (0, 0, 1) up to sign.
TEST(SlicePlaneTest, TieBetweenNormalComponentsGoesToTheLowerAxis) {
  TestMesh tilted;
  const MVec3f u{-1, 1, 0}, w{0, 0, 1};
  for (const MVec3f& p : {MVec3f::s_zero, u, u + w, w}) tilted.AddVertex(p);
  tilted.AddTriangle(0, 1, 2);
  tilted.AddTriangle(0, 2, 3);
  SlicePlane plane = planeOf(tilted);
  const float r = std::sqrt(0.5f);
  expectNear(plane.normal, {r, r, 0}, "normal");
  expectNear(column(plane.transform.matrix, 0), {0, 0, 1}, "x axis");
  expectNear(column(plane.transform.matrix, 1), {-r, r, 0}, "y axis");
  expectLeftHandedFrame(plane);
  EXPECT_LT(signedArea2(plane.outline), 0);
}

// Random tilted squares facing their normals: the frame is always
// left-handed and the outline clockwise.
TEST(SlicePlaneTest, FramesOfTiltedSquares) {
  for (int k = 0; k < 24; ++k) {
    const float a = 0.7f * k, b = 0.3f + 0.45f * k;
    const MVec3f n{std::cos(a) * std::sin(b), std::sin(a) * std::sin(b), std::cos(b)};
    const MVec3f helper = std::fabs(n.z) < 0.9f ? MVec3f::s_unitZ : MVec3f::s_unitX;
    const MVec3f u = n.Cross(helper) * (1 / n.Cross(helper).Length()), v = n.Cross(u);
    TestMesh square;
    const MVec3f origin{1, -2, 3};
    for (const auto& [s, t] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) square.AddVertex(origin + u * s + v * t);
    square.AddTriangle(0, 1, 2);
    square.AddTriangle(0, 2, 3);
    SlicePlane plane = planeOf(square);
    expectNear(plane.normal, n, "normal");
    expectLeftHandedFrame(plane);
    ASSERT_EQ(plane.outline.size(), 4u);
    EXPECT_LT(signedArea2(plane.outline), 0);
  }
}

// Origin and normal come from both squares, the outline from the square
// holding the lowest border half-edge only.
TEST(SlicePlaneTest, TwoSquaresGiveTheOutlineOfTheFirst) {
  TestMesh squares = HorizontalSquare({10, 0, 1}, 1);
  squares.Append(HorizontalSquare({-10, 0, 1}, 1));
  SlicePlane plane = planeOf(squares);
  expectNear(column(plane.transform.matrix, 3), {0, 0, 1}, "origin");
  ASSERT_EQ(plane.outline.size(), 4u);
  // Plane y is model x: every point lies around the first square's x.
  for (const MVec2f& point : plane.outline) EXPECT_NEAR(point.y, 10, 1 + 1e-5);
}

// A square split into a fan of 8 triangles around its centre: the border
// has 8 points, the inner vertex none.
TEST(SlicePlaneTest, OutlineFollowsTheBorderAroundInnerVertices) {
  TestMesh fan;
  const int32_t centre = fan.AddVertex({0, 0, 2});
  for (int k = 0; k < 8; ++k) {
    const float angle = static_cast<float>(k) * 0.785398163f;
    fan.AddVertex({std::cos(angle), std::sin(angle), 2});
  }
  for (int k = 0; k < 8; ++k) fan.AddTriangle(centre, 1 + k, 1 + (k + 1) % 8);
  SlicePlane plane = planeOf(fan);
  ASSERT_EQ(plane.outline.size(), 8u);
  EXPECT_LT(signedArea2(plane.outline), 0);
  for (const MVec2f& point : plane.outline) EXPECT_NEAR(std::hypot(point.x, point.y), 1, 1e-5);
}

// A closed plane mesh has no border: the plane is unbounded.
TEST(SlicePlaneTest, ClosedPlaneMeshHasNoOutline) {
  TestMesh closed = cut_test::Box({0, 0, 0}, {1, 1, 1});
  SlicePlane plane;
  plane.outline.push_back({1, 1});
  plane.BuildFromMesh(closed.View());
  EXPECT_TRUE(plane.outline.empty());
}

TEST(SlicePlaneTest, IndexCountIsTakenDownToWholeTriangles) {
  TestMesh square = HorizontalSquare({0, 0, 4}, 1);
  square.indices.push_back(99);
  SlicePlane plane = planeOf(square);
  expectNear(plane.normal, {0, 0, 1}, "normal");
  EXPECT_EQ(plane.outline.size(), 4u);
}

TEST(SlicePlaneTest, IndexPastTheVerticesIsRefusedAndThePlaneKept) {
  TestMesh square = HorizontalSquare({0, 0, 4}, 1);
  SlicePlane plane = planeOf(square);
  square.indices[4] = 4;
  try {
    plane.BuildFromMesh(square.View());
    FAIL() << "no error";
  } catch (const OperationError& error) {
    EXPECT_EQ(error.message(), "triangle index out of range");
  }
  EXPECT_FLOAT_EQ(plane.distance, 4);
  EXPECT_EQ(plane.outline.size(), 4u);
}

// A plane mesh without area or vertices gives a non-finite frame, no crash.
TEST(SlicePlaneTest, DegeneratePlaneMeshes) {
  TestMesh empty;
  TestMesh flat;
  for (int k = 0; k < 3; ++k) flat.AddVertex({static_cast<float>(k), 0, 0});
  flat.AddTriangle(0, 1, 2);
  for (TestMesh* mesh : {&empty, &flat}) {
    SlicePlane plane = planeOf(*mesh);
    EXPECT_FALSE(std::isfinite(plane.transform.inverse[0]));
  }
}

TEST(SlicePlaneTest, LogsOriginAndNormal) {
  TestMesh square = HorizontalSquare({1, 2, 5}, 1);
  testing::internal::CaptureStdout();
  planeOf(square);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("origin 1.000000 2.000000 5.000000\n"), std::string::npos) << out;
  EXPECT_NE(out.find("normal 0.000000 0.000000 1.000000\n"), std::string::npos) << out;
}

TEST(SlicePlaneTest, ClearGivesTheUnboundedPlaneZ0) {
  TestMesh square = HorizontalSquare({1, 2, 5}, 1);
  SlicePlane plane = planeOf(square);
  plane.Clear();
  EXPECT_EQ(plane.normal, MVec3f::s_unitZ);
  EXPECT_EQ(plane.distance, 0);
  EXPECT_TRUE(IsIdentity(plane.transform.matrix));
  EXPECT_TRUE(IsIdentity(plane.transform.inverse));
  EXPECT_TRUE(plane.outline.empty());
}

}  // namespace
}  // namespace volcore
