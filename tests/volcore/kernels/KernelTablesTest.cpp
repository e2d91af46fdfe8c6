/*
 * Table-driven and randomized checks of the small geometric kernels: ray against triangle, mesh
 * and box, point-to-triangle distance, per-face normals, the mesh fingerprint and the triangle
 * crossing test. Each test builds inputs whose answer can be worked out by hand and compares the
 * kernel's results with it, exactly where the arithmetic is exact and within a stated tolerance
 * elsewhere. The ray-box tests share one fixed box and small helpers that place rays on its faces,
 * edges and corners. They also nudge those rays one float step outward, so each boundary case is
 * checked from both sides. The tests share only constants and depend on no call order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "TestMeshes.h"
#include "kernels/mesh_fingerprint.h"
#include "kernels/per_face_normals.h"
#include "kernels/point_triangle_squared_distance.h"
#include "kernels/ray_box_intersect.h"
#include "kernels/ray_mesh_intersect.h"
#include "kernels/ray_triangle_intersect.h"
#include "kernels/triangles_cross.h"

namespace volcore {

namespace {

// NaN serves three tests: poisoning ray inputs, changing a vertex for the fingerprint, and
// pre-filling a crossing point so that an unwritten point would fail the checks.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInfinityF = std::numeric_limits<float>::infinity();
// Passed as the far end t1 of the ray-box interval, so that only the near end 0 limits a meeting.
const float kBig = std::numeric_limits<float>::max();

// The expected t, u and v are read only when meets is true; the zeros in missing cases are never
// compared.
struct RayTriangleCase {
  const char* name;
  Eigen::Vector3d origin, dir;
  bool meets;
  double t, u, v;
};

}  // namespace

// Triangle (0,0,0) (1,0,0) (0,1,0) in the plane z = 0.
TEST(RayTriangleIntersect, Table) {
  // With this triangle a hit is v0 + u(v1 - v0) + v(v2 - v0): the ray through the corner (1,0,1)
  // gives u = 1, v = 0. In the slanted case, z = 1 - 2t reaches 0 at t = 0.5 and x = 0.5 * 0.5 =
  // 0.25, so t counts lengths of the unnormalized direction.
  const Eigen::Vector3d v0(0, 0, 0), v1(1, 0, 0), v2(0, 1, 0);
  const RayTriangleCase cases[] = {
      {"from above, front side", {0.25, 0.25, 2}, {0, 0, -1}, true, 2, 0.25, 0.25},
      {"from below, back side", {0.25, 0.5, -3}, {0, 0, 1}, true, 3, 0.25, 0.5},
      {"slanted direction, t in units of its length", {0, 0, 1}, {0.5, 0, -2}, true, 0.5, 0.25, 0},
      {"through a corner", {1, 0, 1}, {0, 0, -1}, true, 1, 1, 0},
      {"on the long edge", {0.5, 0.5, 1}, {0, 0, -1}, true, 1, 0.5, 0.5},
      {"outside, beyond the long edge", {0.6, 0.6, 1}, {0, 0, -1}, false, 0, 0, 0},
      {"outside, left of the triangle", {-0.1, 0.5, 1}, {0, 0, -1}, false, 0, 0, 0},
      {"behind the origin: meets at negative t", {0.2, 0.2, -1}, {0, 0, -1}, true, -1, 0.2, 0.2},
      {"parallel to the plane", {0.2, 0.2, 1}, {1, 0, 0}, false, 0, 0, 0},
      {"in the plane", {-1, 0.2, 0}, {1, 0, 0}, false, 0, 0, 0},
      {"zero direction", {0.2, 0.2, 1}, {0, 0, 0}, false, 0, 0, 0},
  };
  // ASSERT_EQ ends the whole test at the first case whose hit/miss answer is wrong, since its t, u
  // and v would mean nothing.
  for (const RayTriangleCase& c : cases) {
    double t = 0, u = 0, v = 0;
    ASSERT_EQ(kernels::ray_triangle_intersect(c.origin, c.dir, v0, v1, v2, t, u, v), c.meets) << c.name;
    // Outputs of a miss are left unchecked, so they may hold anything.
    if (!c.meets) continue;
    EXPECT_DOUBLE_EQ(t, c.t) << c.name;
    EXPECT_DOUBLE_EQ(u, c.u) << c.name;
    EXPECT_DOUBLE_EQ(v, c.v) << c.name;
  }
}

// A triangle whose corners lie on one line has no area. A ray lying in the line's plane and one
// dropping onto the segment at (0.5, 0, 0) must both be refused.
TEST(RayTriangleIntersect, CollinearCornersAreNeverMet) {
  double t = 0, u = 0, v = 0;
  EXPECT_FALSE(kernels::ray_triangle_intersect({0.5, 1, 0}, {0, -1, 0}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, t, u, v));
  EXPECT_FALSE(kernels::ray_triangle_intersect({0.5, 0, 1}, {0, 0, -1}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, t, u, v));
}

// The tolerance scales with the scene: a triangle and its ray scaled alike,
// from a model in metres to one in kilometres, meet at the same place; a ray
// within 1e-7 of the triangle's plane (relative to the sizes) never meets it,
// one 1e-5 off does, at every scale.
TEST(RayTriangleIntersect, AnswersAlikeAtEveryScale) {
  const Eigen::Vector3d v0(0, 0, 0), v1(1, 0, 0), v2(0, 1, 0);
  struct Ray {
    const char* name;
    Eigen::Vector3d origin, dir;
    bool meets;
  };
  // The grazing rays drop by their own height over one unit of x, so they reach z = 0 at t = 1 at
  // (0.25, 0.25), inside the triangle. Only how nearly parallel they are decides the answer: 1e-5
  // meets and 1e-7 does not.
  const Ray rays[] = {
      {"straight down", {0.25, 0.25, 2}, {0, 0, -1}, true},
      {"slanted", {0, 0, 1}, {0.5, 0, -2}, true},
      {"1e-5 off the plane", {-0.75, 0.25, 1e-5}, {1, 0, -1e-5}, true},
      {"1e-7 off the plane", {-0.75, 0.25, 1e-7}, {1, 0, -1e-7}, false},
  };
  for (const Ray& ray : rays) {
    double unscaledT = 0, unscaledU = 0, unscaledV = 0;
    ASSERT_EQ(kernels::ray_triangle_intersect(ray.origin, ray.dir, v0, v1, v2, unscaledT, unscaledU, unscaledV),
              ray.meets)
        << ray.name;
    // Scaling origin, direction and corners by one factor moves the hit point but keeps t, u and
    // v. Each scaled answer must therefore equal the unscaled one, from 1e-6 up to 1e6.
    for (const double scale : {1e-6, 1e-3, 1e3, 1e6}) {
      // The direction scaled too, as a direction carried through the inverse
      // of a placement that shrinks the scene is.
      double t = 0, u = 0, v = 0;
      ASSERT_EQ(kernels::ray_triangle_intersect(ray.origin * scale, ray.dir * scale, v0 * scale, v1 * scale, v2 * scale,
                                                t, u, v),
                ray.meets)
          << ray.name << " at x" << scale;
      if (!ray.meets) continue;
      // t is compared relative to its own size, while u and v are barycentric and compared in
      // absolute terms.
      EXPECT_NEAR(t, unscaledT, 1e-9 * unscaledT) << ray.name << " at x" << scale;
      EXPECT_NEAR(u, unscaledU, 1e-9) << ray.name << " at x" << scale;
      EXPECT_NEAR(v, unscaledV, 1e-9) << ray.name << " at x" << scale;
      // A unit direction meets the scaled triangle too.
      EXPECT_TRUE(kernels::ray_triangle_intersect(ray.origin * scale, ray.dir.normalized(), v0 * scale, v1 * scale,
                                                  v2 * scale, t, u, v))
          << ray.name << " at x" << scale << ", unit direction";
    }
  }
}

// The cube seen along +z through (0.5, 0.5): its bottom at t = 1, its top at
// t = 2, sorted; a ray starting on the bottom face does not meet it.
TEST(RayMeshIntersect, HitsAtPositiveTSortedByT) {
  // The unit cube spans [0,1] on each axis. Its faces 0 and 1 have the normal (0,0,-1), as the
  // normals test below shows.
  const testmeshes::TestMesh cube = testmeshes::unitCube();
  std::vector<kernels::Hit> hits;
  // From z = -1 along +z the ray crosses the bottom at t = 1 and the top at t = 2, and the hits
  // come back in that order.
  ASSERT_TRUE(kernels::ray_mesh_intersect({0.25f, 0.5f, -1}, {0, 0, 1}, cube.V, cube.F, hits));
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_FLOAT_EQ(hits[0].t, 1.0f);
  EXPECT_FLOAT_EQ(hits[1].t, 2.0f);
  // A gid of -1 is what a plain mesh query reports, with no group attached.
  EXPECT_LT(hits[0].id, 2);  // a z = 0 face
  EXPECT_EQ(hits[0].gid, -1);
  // Starting on the bottom face, the hit at t = 0 is left out and only the top at t = 1 remains.
  ASSERT_TRUE(kernels::ray_mesh_intersect({0.25f, 0.5f, 0}, {0, 0, 1}, cube.V, cube.F, hits));
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_FLOAT_EQ(hits[0].t, 1.0f);
  kernels::Hit nearest;
  // The single-hit overload answers false when the ray starts above the cube and points away from
  // it.
  EXPECT_FALSE(kernels::ray_mesh_intersect({0.25f, 0.5f, 3}, {0, 0, 1}, cube.V, cube.F, nearest));
  kernels::MatrixX3i bad = cube.F;
  // Vertex number 8 is one past the cube's 8 vertices, and the call must throw rather than read
  // beyond V.
  bad(3, 2) = 8;
  EXPECT_THROW(kernels::ray_mesh_intersect({0.25f, 0.5f, -1}, {0, 0, 1}, cube.V, bad, hits), std::out_of_range);
}

// Box [0,1] x [0,2] x [0,3]. Each query asks for a meeting within t in [0, t1] and reports the
// entry and exit parameters.
TEST(RayBoxIntersect, Table) {
  const Eigen::AlignedBox3f box(Eigen::Vector3f(0, 0, 0), Eigen::Vector3f(1, 2, 3));
  const float big = std::numeric_limits<float>::max();
  struct Case {
    const char* name;
    Eigen::RowVector3f origin, dir;
    float t1;
    bool meets;
    float tmin, tmax;
  };
  // Against x, the direction -2 from x = 3 reaches x = 1 at t = 1 and x = 0 at t = 1.5. Starting
  // inside at z = 1, the slab entry z = 0 lies behind the origin and is reported as -1, not
  // clipped to 0. The box beyond t1 is entered only at t = 1 > 0.5, so it is missed.
  const Case cases[] = {
      {"along x through the box", {-1, 1, 1}, {1, 0, 0}, big, true, 1, 2},
      {"against x through the box", {3, 1, 1}, {-2, 0, 0}, big, true, 1, 1.5f},
      {"diagonal", {-1, -1, -1}, {1, 1, 1}, big, true, 1, 2},
      {"beside the box", {-1, 5, 1}, {1, 0, 0}, big, false, 0, 0},
      {"pointing away", {-1, 1, 1}, {-1, 0, 0}, big, false, 0, 0},
      {"starting inside", {0.5f, 1, 1}, {0, 0, 1}, big, true, -1, 2},
      {"box beyond t1", {-1, 1, 1}, {1, 0, 0}, 0.5f, false, 0, 0},
  };
  for (const Case& c : cases) {
    float tmin = 0, tmax = 0;
    ASSERT_EQ(kernels::ray_box_intersect(c.origin, c.dir, box, 0.0f, c.t1, tmin, tmax), c.meets) << c.name;
    if (!c.meets) continue;
    EXPECT_FLOAT_EQ(tmin, c.tmin) << c.name;
    EXPECT_FLOAT_EQ(tmax, c.tmax) << c.name;
  }
  float tmin = 0, tmax = 0;
  // A default-constructed Eigen box is empty, with min above max. Every ray misses it, the zero
  // direction included.
  const Eigen::AlignedBox3f empty;
  EXPECT_FALSE(kernels::ray_box_intersect({0, 0, 0}, {1, 1, 1}, empty, 0.0f, big, tmin, tmax));
  EXPECT_FALSE(kernels::ray_box_intersect({0, 0, 0}, {0, 0, 0}, empty, 0.0f, big, tmin, tmax));
}

// Rays that meet the box [0,1] x [0,2] x [0,3] only on its boundary: in the
// plane of a face, along an edge, touching a corner, with zero direction
// components of both signs; each of them moved one float step off the box
// misses it.
namespace {

// Extents 1, 2 and 3 differ on each axis, so a wrong axis shows up in the expected exit parameter.
const Eigen::AlignedBox3f kBoundaryBox(Eigen::Vector3f(0, 0, 0), Eigen::Vector3f(1, 2, 3));

float boundOf(int axis, bool high) { return high ? kBoundaryBox.max()(axis) : kBoundaryBox.min()(axis); }
float middleOf(int axis) { return kBoundaryBox.center()(axis); }
// One float step away from the box, off the bound `high` of `axis`.
float outsideOf(int axis, bool high) {
  const float bound = boundOf(axis, high);
  return std::nextafter(bound, high ? kInfinityF : -kInfinityF);
}

// enter and leave are compared with EXPECT_EQ, so boundary answers must come out exact, not merely
// close.
struct BoundaryRay {
  std::string name;
  Eigen::RowVector3f origin, dir;
  float enter, leave;
};

void expectMeets(const BoundaryRay& ray) {
  float tmin = 0, tmax = 0;
  ASSERT_TRUE(kernels::ray_box_intersect(ray.origin, ray.dir, kBoundaryBox, 0.0f, kBig, tmin, tmax)) << ray.name;
  EXPECT_EQ(tmin, ray.enter) << ray.name;
  EXPECT_EQ(tmax, ray.leave) << ray.name;
}

void expectMisses(const std::string& name, const Eigen::RowVector3f& origin, const Eigen::RowVector3f& dir) {
  float tmin = 0, tmax = 0;
  EXPECT_FALSE(kernels::ray_box_intersect(origin, dir, kBoundaryBox, 0.0f, kBig, tmin, tmax)) << name;
}

// For example, axis 2 with high set gives "max z".
std::string sideName(int axis, bool high) { return std::string(high ? "max " : "min ") + "xyz"[axis]; }

}  // namespace

// Example: face x = 1 (a = 0, high), along +y (b = 1) with z at its middle 1.5. From y = -1 the
// ray enters at t = 1 and leaves y = 2 at t = 3 = 1 + boundOf(1, true). The zero direction
// components are tried as +0 and -0, since their sign can flip a division's infinity.
TEST(RayBoxIntersect, RaysInTheBoxsFacePlanesMeetItAndOneFloatOffMissIt) {
  for (const float zero : {0.0f, -0.0f}) {
    for (int a = 0; a < 3; ++a) {
      for (const bool high : {false, true}) {
        // Along axis b within the plane of face (a, high), from outside the box.
        for (const int b : {(a + 1) % 3, (a + 2) % 3}) {
          const int c = 3 - a - b;
          for (const float sense : {1.0f, -1.0f}) {
            Eigen::RowVector3f origin, dir;
            origin(a) = boundOf(a, high), origin(b) = sense > 0 ? -1.0f : boundOf(b, true) + 1, origin(c) = middleOf(c);
            dir(a) = zero, dir(b) = sense, dir(c) = zero;
            const std::string name = "in the plane of " + sideName(a, high) + " along " + "xyz"[b] +
                                     (sense > 0 ? "+" : "-") + (std::signbit(zero) ? ", -0" : ", +0");
            expectMeets({name, origin, dir, 1.0f, 1.0f + boundOf(b, true)});
            // Now parallel to the face plane but one float outside it, the ray must not meet the
            // box.
            origin(a) = outsideOf(a, high);
            expectMisses(name + ", one float off", origin, dir);
          }
        }
      }
    }
  }
}

// The ray runs along axis c with the other two coordinates on bounds. dir(b) gets the opposite
// zero sign to dir(a), so both signs meet in one ray.
TEST(RayBoxIntersect, RaysAlongTheBoxsEdgesMeetItAndOneFloatOffMissIt) {
  for (const float zero : {0.0f, -0.0f}) {
    for (int c = 0; c < 3; ++c) {
      const int a = (c + 1) % 3, b = (c + 2) % 3;
      for (const bool highA : {false, true}) {
        for (const bool highB : {false, true}) {
          for (const float sense : {1.0f, -1.0f}) {
            Eigen::RowVector3f origin, dir;
            origin(a) = boundOf(a, highA), origin(b) = boundOf(b, highB);
            origin(c) = sense > 0 ? -1.0f : boundOf(c, true) + 1;
            dir(a) = zero, dir(b) = -zero, dir(c) = sense;
            const std::string name =
                "along the edge " + sideName(a, highA) + ", " + sideName(b, highB) + (sense > 0 ? " +" : " -");
            expectMeets({name, origin, dir, 1.0f, 1.0f + boundOf(c, true)});
            // Moving either fixed coordinate one float outward takes the ray off the edge, and it
            // must then miss.
            for (const int off : {a, b}) {
              Eigen::RowVector3f moved = origin;
              moved(off) = outsideOf(off, off == a ? highA : highB);
              expectMisses(name + ", one float off in " + "xyz"[off], moved, dir);
            }
          }
        }
      }
    }
  }
}

TEST(RayBoxIntersect, RaysThroughTheBoxsCornersMeetItAndOneFloatOffMissIt) {
  for (int k = 0; k < 8; ++k) {
    // Bit i of k picks the high or low bound on axis i, covering all 8 corners.
    const bool high[3] = {(k & 1) != 0, (k & 2) != 0, (k & 4) != 0};
    const Eigen::RowVector3f corner(boundOf(0, high[0]), boundOf(1, high[1]), boundOf(2, high[2]));
    const std::string cornerName = "corner " + std::to_string(k);
    // Into the box along its diagonal: entering at the corner.
    Eigen::RowVector3f inward;
    // inward points from the corner into the box on every axis; the ray from corner - inward
    // reaches the corner at t = 1.
    for (int axis = 0; axis < 3; ++axis) inward(axis) = high[axis] ? -1.0f : 1.0f;
    float tmin = 0, tmax = 0;
    ASSERT_TRUE(kernels::ray_box_intersect(corner - inward, inward, kBoundaryBox, 0.0f, kBig, tmin, tmax));
    EXPECT_EQ(tmin, 1.0f) << cornerName;
    // Touching the corner alone: inward along one axis, outward along the
    // others (2, 3 and 5 units, so that no two axes are alike).
    const float lengths[3] = {2, 3, 5};
    // Example: corner 0 with in = 0 gives dir (2, -3, -5) and origin (-2, 3, 5). Before t = 1, x <
    // 0; after it, y < 0. So the box is touched only at t = 1, and enter and leave both equal 1.
    for (int in = 0; in < 3; ++in) {
      Eigen::RowVector3f dir;
      for (int axis = 0; axis < 3; ++axis) dir(axis) = (axis == in ? 1.0f : -1.0f) * inward(axis) * lengths[axis];
      const BoundaryRay ray{cornerName + " touched, inward along " + "xyz"[in], corner - dir, dir, 1.0f, 1.0f};
      expectMeets(ray);
      for (int off = 0; off < 3; ++off) {
        Eigen::RowVector3f moved = ray.origin;
        // Moving the origin one float outward on any axis shifts the whole ray off the corner, so
        // it must miss.
        moved(off) = std::nextafter(moved(off), high[off] ? kInfinityF : -kInfinityF);
        expectMisses(ray.name + ", one float off in " + "xyz"[off], moved, dir);
      }
    }
  }
}

// A ray through a point of the closed box meets it there: points on faces,
// edges and corners of boxes on a half-unit grid, reached exactly (small
// integer directions and distances) from every side, zero components
// included.
TEST(RayBoxIntersect, ARayThroughAPointOfTheBoxMeetsItThere) {
  // Bounds lie on a half-unit grid in [-4, 4]. Point, direction and distance are small numbers, so
  // origin = point - t * dir is exact in float.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> grid(-8, 8), step(-3, 3), distance(1, 9), pick(0, 2);
  int tested = 0;
  for (int k = 0; k < 20000; ++k) {
    Eigen::Vector3f low, high;
    for (int axis = 0; axis < 3; ++axis) {
      const float a = 0.5f * grid(random), b = 0.5f * grid(random);
      // Equal draws give a box flat on that axis, which must still be met.
      low(axis) = std::min(a, b), high(axis) = std::max(a, b);
    }
    const Eigen::AlignedBox3f box(low, high);
    // On a bound of each axis, or at the middle (a face or edge point then).
    Eigen::RowVector3f point;
    for (int axis = 0; axis < 3; ++axis) {
      const int which = pick(random);
      point(axis) = which == 0 ? low(axis) : which == 1 ? high(axis) : 0.5f * (low(axis) + high(axis));
    }
    const Eigen::RowVector3f dir(step(random), step(random), step(random));
    // A zero direction is skipped. That happens about once in 343 draws, which the final count of
    // more than 19000 allows for.
    if (dir.squaredNorm() == 0) continue;
    const float t = distance(random);
    const Eigen::RowVector3f origin = point - t * dir;
    float tmin = 0, tmax = 0;
    ASSERT_TRUE(kernels::ray_box_intersect(origin, dir, box, 0.0f, kBig, tmin, tmax))
        << "box " << low.transpose() << " .. " << high.transpose() << ", point " << point << ", dir " << dir;
    // Only that the reported interval contains t is checked, since the point may be one end of a
    // longer crossing.
    EXPECT_LE(tmin, t);
    EXPECT_GE(tmax, t);
    ++tested;
  }
  EXPECT_GT(tested, 19000);
}

TEST(RayBoxIntersect, NaNRaysMissEveryBox) {
  float tmin = 0, tmax = 0;
  // Of the four origin and direction pairs, the all-finite one is skipped, leaving a NaN origin, a
  // NaN direction, and both.
  for (const Eigen::RowVector3f& origin : {Eigen::RowVector3f(kNaN, 1, 1), Eigen::RowVector3f(0.5f, 1, 1)}) {
    for (const Eigen::RowVector3f& dir : {Eigen::RowVector3f(1, 0, 0), Eigen::RowVector3f(kNaN, 0, 1)}) {
      if (origin.allFinite() && dir.allFinite()) continue;
      EXPECT_FALSE(kernels::ray_box_intersect(origin, dir, kBoundaryBox, 0.0f, kBig, tmin, tmax));
    }
  }
}

// A right triangle with legs of 2 along x and y. Each case lies in a different Voronoi region of
// its corners, edges and face.
TEST(PointTriangleSquaredDistance, Regions) {
  const Eigen::RowVector3f a(0, 0, 0), b(2, 0, 0), c(0, 2, 0);
  struct Case {
    const char* name;
    Eigen::RowVector3f p, closest;
  };
  const Case cases[] = {
      {"above the face", {0.5f, 0.5f, 3}, {0.5f, 0.5f, 0}},
      {"beyond corner a", {-1, -1, 1}, {0, 0, 0}},
      {"beyond corner b", {3, -1, 0}, {2, 0, 0}},
      {"beyond corner c", {-1, 3, 0}, {0, 2, 0}},
      {"beyond edge ab", {1, -2, 0}, {1, 0, 0}},
      {"beyond edge ac", {-2, 1, 1}, {0, 1, 0}},
      {"beyond edge bc", {2, 2, 0}, {1, 1, 0}},
      {"on the face", {0.25f, 0.25f, 0}, {0.25f, 0.25f, 0}},
  };
  for (const Case& k : cases) {
    Eigen::RowVector3f closest;
    const float d = kernels::point_triangle_squared_distance(k.p, a, b, c, closest);
    // Eigen's isApprox is relative, so it fails for a zero expected vector unless the result is
    // exactly zero; the corner-a case needs the second test.
    EXPECT_TRUE(closest.isApprox(k.closest, 1e-6f) || closest.isZero() && k.closest.isZero()) << k.name;
    // The distance is checked against the expected closest point, so a wrong closest point cannot
    // hide a right distance.
    EXPECT_NEAR(d, (k.p - k.closest).squaredNorm(), 1e-5f) << k.name;
  }
}

// For a flat triangle the nearest point of its segment is used: (0.5, 0, 0) at squared distance 1.
// With three equal corners, p - (1,1,1) = (-0.5, 0, -1), giving 0.25 + 1 = 1.25.
TEST(PointTriangleSquaredDistance, FlatTrianglesGiveTheirNearestEdgeOrCorner) {
  Eigen::RowVector3f closest;
  const Eigen::RowVector3f p(0.5f, 1, 0);
  EXPECT_FLOAT_EQ(kernels::point_triangle_squared_distance(p, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, closest), 1.0f);
  EXPECT_TRUE(closest.isApprox(Eigen::RowVector3f(0.5f, 0, 0)));
  EXPECT_FLOAT_EQ(kernels::point_triangle_squared_distance(p, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, closest), 1.25f);
  EXPECT_EQ(closest, Eigen::RowVector3f(1, 1, 1));
}

TEST(PerFaceNormals, UnitNormalsAndZeroForFlatFaces) {
  testmeshes::TestMesh cube = testmeshes::unitCube();
  // Two equal corners give a zero-area face, whose normal must be all zeros rather than NaN.
  cube.F.row(11) << 0, 1, 1;  // degenerate
  kernels::MatrixX3f N;
  kernels::per_face_normals(cube.V, cube.F, N);
  ASSERT_EQ(N.rows(), 12);
  // Axis-aligned cube faces are compared exactly, so the unit normals must come out with no
  // rounding.
  EXPECT_EQ(N.row(0), Eigen::RowVector3f(0, 0, -1));
  EXPECT_EQ(N.row(2), Eigen::RowVector3f(0, 0, 1));
  EXPECT_EQ(N.row(10), Eigen::RowVector3f(1, 0, 0));
  EXPECT_EQ(N.row(11), Eigen::RowVector3f(0, 0, 0));
  const testmeshes::TestMesh random = testmeshes::randomMesh(50, 4);
  kernels::per_face_normals(random.V, random.F, N);
  for (int f = 0; f < 50; ++f) EXPECT_NEAR(N.row(f).norm(), 1.0f, 1e-6f);
}

// The fingerprint must stay the same for equal content and change with a vertex value, the corner
// order of a face, or the face count.
TEST(MeshFingerprint, FollowsTheContent) {
  const testmeshes::TestMesh mesh = testmeshes::randomMesh(100000, 8);
  const uint64_t original = kernels::mesh_fingerprint(mesh.V, mesh.F);
  // Temporary copies live at other addresses, so an equal result shows that only the content is
  // hashed.
  EXPECT_EQ(kernels::mesh_fingerprint(testmeshes::TestMesh(mesh).V, testmeshes::TestMesh(mesh).F), original);
  testmeshes::TestMesh changed = mesh;
  changed.V(changed.V.rows() - 1, 1) = kNaN;  // the last row is always sampled
  EXPECT_NE(kernels::mesh_fingerprint(changed.V, changed.F), original);
  changed = mesh;
  changed.F.row(0) << mesh.F(0, 1), mesh.F(0, 0), mesh.F(0, 2);
  EXPECT_NE(kernels::mesh_fingerprint(changed.V, changed.F), original);
  EXPECT_NE(kernels::mesh_fingerprint(mesh.V, mesh.F.topRows(99999)), original);
  // Two meshes with no vertices still differ when one has a face row and the other has none.
  EXPECT_NE(kernels::mesh_fingerprint(kernels::MatrixX3f(0, 3), kernels::MatrixX3i(0, 3)),
            kernels::mesh_fingerprint(kernels::MatrixX3f(0, 3), mesh.F.topRows(1)));
}

namespace {

struct CrossingCase {
  const char* name;
  kernels::TriangleCorners other;
  bool cross;
};

}  // namespace

// Against the triangle (0,0,0) (4,0,0) (0,4,0): triangles that pass through
// it cross it, whatever their corners' order; triangles that only touch it
// (in its plane, along its edge, at a corner, resting on it within the
// tolerance) or pass beside it do not. A crossing's point lies on both.
TEST(TrianglesCross, Table) {
  using V = Eigen::Vector3d;
  // The reference triangle lies in z = 0. A reported crossing point must lie in that plane, inside
  // it, and in the other triangle's plane.
  const kernels::TriangleCorners flat{V(0, 0, 0), V(4, 0, 0), V(0, 4, 0)};
  const double tolerance = 1e-6;
  const CrossingCase cases[] = {
      {"upright, through its middle", {V(1, 1, -1), V(1, 1, 1), V(2, 0.5, 0)}, true},
      {"tilted, through it near an edge", {V(0.2, 0.1, -1), V(0.2, 0.3, 1), V(3, 0.2, 0.5)}, true},
      {"upright, beside it", {V(5, 5, -1), V(5, 5, 1), V(6, 5, 0)}, false},
      {"piercing its plane outside it", {V(3, 3, -1), V(3, 3, 1), V(5, 1, 0)}, false},
      {"in its plane, overlapping it", {V(1, 1, 0), V(5, 1, 0), V(1, 5, 0)}, false},
      {"standing on it", {V(1, 1, 0), V(2, 1, 0), V(1.5, 1, 2)}, false},
      {"standing on it within the tolerance", {V(1, 1, 1e-7), V(2, 1, -1e-7), V(1.5, 1, 2)}, false},
      {"hanging from its edge", {V(1, 0, 0), V(2, 0, 0), V(1.5, 0, -2)}, false},
      {"touching it at a corner", {V(0, 0, 0), V(-1, -1, 1), V(-1, -1, -1)}, false},
      {"its edge through a corner of it", {V(-1, 1e-9, 0), V(-1, 1e-9, 2), V(1, 0, -2)}, false},
      {"of no area", {V(1, 1, -1), V(1, 1, 1), V(1, 1, 0)}, false},
  };
  for (const CrossingCase& c : cases) {
    for (const bool reversed : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (reversed ? ", corners reversed" : ""));
      kernels::TriangleCorners other = c.other;
      // Swapping two corners reverses the other triangle's orientation, which must not change the
      // answer.
      if (reversed) std::swap(other[1], other[2]);
      // Both argument orders are tried, so the test is checked to be symmetric.
      for (const bool flatFirst : {true, false}) {
        // Pre-filled with NaN so that a crossing reported without writing the point fails the
        // checks below.
        Eigen::Vector3d point(kNaN, kNaN, kNaN);
        const bool crosses = flatFirst ? kernels::triangles_cross(flat, other, tolerance, point)
                                       : kernels::triangles_cross(other, flat, tolerance, point);
        EXPECT_EQ(crosses, c.cross);
        if (!crosses) continue;
        EXPECT_NEAR(point.z(), 0, 1e-12);
        EXPECT_TRUE(point.x() >= 0 && point.y() >= 0 && point.x() + point.y() <= 4) << point.transpose();
        // The other triangle's unit normal checks that the point lies on that triangle's plane as
        // well.
        const Eigen::Vector3d normal = (other[1] - other[0]).cross(other[2] - other[0]).normalized();
        EXPECT_NEAR(normal.dot(point - other[0]), 0, 1e-12);
      }
    }
  }
}

}  // namespace volcore
