// Hole frames read from prism-like marker meshes (the longest straight edge
// chains give the axis and the radii; a bend above about 1.8 degrees ends a
// chain; a marker without chains gives no frame), and the two drivers that
// run a whole drain-hole job on a cutter of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <set>
#include <vector>

#include "HolesFixtures.h"
#include "hollowing/HolesAlgo.h"

namespace volcore {
namespace {

using holesfixtures::GeometryMesh;
using holesfixtures::SoupMesh;

// A regular prism of `sides` around the z axis, radius r, from z = 0 to
// height, its walls split into `rows` rows (so that the wall edges, not the
// wall diagonals, make the longest straight chains), closed by fans.
SoupMesh markerPrism(int sides, float r, float height, int rows) {
  SoupMesh prism;
  for (int j = 0; j <= rows; ++j) {
    for (int s = 0; s < sides; ++s) {
      const double angle = 2 * std::numbers::pi * s / sides;
      prism.AddVertex(static_cast<float>(r * std::cos(angle)), static_cast<float>(r * std::sin(angle)),
                      height * j / rows);
    }
  }
  const int32_t bottom = prism.AddVertex(0, 0, 0), top = prism.AddVertex(0, 0, height);
  for (int s = 0; s < sides; ++s) {
    const int32_t next = (s + 1) % sides;
    for (int j = 0; j < rows; ++j) {
      const int32_t a = j * sides + s, b = j * sides + next;
      prism.AddTriangle(a, b, b + sides);
      prism.AddTriangle(a, b + sides, a + sides);
    }
    prism.AddTriangle(bottom, next, s);
    prism.AddTriangle(top, rows * sides + s, rows * sides + next);
  }
  return prism;
}

MVec3f markerColumn(const MOrthoMat4f& frame, int column) {
  return {frame[4 * column], frame[4 * column + 1], frame[4 * column + 2]};
}

TEST(HolesFromMesh, ARegularPrismGivesTheFrameOfItsAxisAndRadius) {
  for (const int sides : {12, 7}) {
    SoupMesh prism = markerPrism(sides, 3, 8, 4);
    MOrthoMat4f frame;
    int32_t count = 0;
    ASSERT_TRUE(HolesAlgo::CreateHoleFromMesh(frame, count, prism.View()));
    EXPECT_EQ(count, sides);
    const MVec3f X = markerColumn(frame, 0), Y = markerColumn(frame, 1), Z = markerColumn(frame, 2),
                 origin = markerColumn(frame, 3);
    // The axis runs from the centre of one end to the centre of the other.
    EXPECT_NEAR(std::fabs(Z.z), 8, 1e-4);
    EXPECT_NEAR(std::hypot(Z.x, Z.y), 0, 1e-4);
    const MVec3f otherEnd = origin + Z;
    EXPECT_NEAR(std::hypot(origin.x, origin.y), 0, 1e-4);
    EXPECT_NEAR(std::min(origin.z, otherEnd.z), 0, 1e-4);
    EXPECT_NEAR(std::max(origin.z, otherEnd.z), 8, 1e-4);
    // Both radii are the distance of the chain ends from that centre, the
    // section axes perpendicular to the axis and to each other.
    EXPECT_NEAR(X.Length(), 3, 1e-4);
    EXPECT_NEAR(Y.Length(), 3, 1e-4);
    EXPECT_NEAR(X.Dot(Y), 0, 1e-4);
    EXPECT_NEAR(X.Dot(Z), 0, 1e-3);
    EXPECT_NEAR(Y.Dot(Z), 0, 1e-3);
    EXPECT_EQ(frame[15], 1);
  }
}

// A closed beam of square section 1 x 1 and length 20 along x: four long
// edges of four edges each (the wall diagonals are shorter than two of
// them); the beam rises at `degrees` to the middle and falls again (a bend
// of twice that at the middle).
SoupMesh markerBeam(double degrees) {
  SoupMesh beam;
  const double slope = std::tan(degrees * std::numbers::pi / 180);
  const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int k = 0; k <= 4; ++k) {
    const float x = 5.0f * k;
    const auto lift = static_cast<float>(slope * std::min(x, 20 - x));
    for (const auto& [y, z] : corners) beam.AddVertex(x, y, z + lift);
  }
  for (int32_t k = 0; k < 4; ++k) {
    for (int32_t s = 0; s < 4; ++s) {
      const int32_t a = 4 * k + s, b = 4 * k + (s + 1) % 4;
      beam.AddTriangle(a, b, b + 4);
      beam.AddTriangle(a, b + 4, a + 4);
    }
  }
  beam.AddTriangle(0, 3, 2);
  beam.AddTriangle(0, 2, 1);
  beam.AddTriangle(16, 17, 18);
  beam.AddTriangle(16, 18, 19);
  return beam;
}

TEST(HolesFromMesh, ABendOfMoreThanAboutTwoDegreesEndsAChain) {
  const struct {
    double degrees;
    int32_t chains;
  } cases[] = {{0, 4}, {0.5, 4}, {1.5, 8}, {10, 8}};
  for (const auto& c : cases) {
    SoupMesh beam = markerBeam(c.degrees);
    MOrthoMat4f frame;
    int32_t count = 0;
    ASSERT_TRUE(HolesAlgo::CreateHoleFromMesh(frame, count, beam.View())) << c.degrees;
    EXPECT_EQ(count, c.chains) << "rising at " << c.degrees << " degrees";
  }
}

TEST(HolesFromMesh, AMarkerWithoutChainsGivesNoFrame) {
  SoupMesh empty;
  SoupMesh outOfRange = markerPrism(12, 3, 8, 4);
  outOfRange.indices[4] = 1000;
  for (SoupMesh* marker : {&empty, &outOfRange}) {
    MOrthoMat4f frame = MMat4fBase::s_identity;
    int32_t count = -1;
    EXPECT_FALSE(HolesAlgo::CreateHoleFromMesh(frame, count, marker->View()));
  }
}

// A hole down the z axis of the 20-cube through (x, y), of radius r: the
// frame's columns are the section axes, the axis and a point above the cube.
MOrthoMat4f markerHoleDown(float x, float y, float r) {
  const MVec3f columns[4] = {{r, 0, 0}, {0, r, 0}, {0, 0, -1}, {x, y, 20}};
  MOrthoMat4f frame = MMat4fBase::s_identity;
  for (int column = 0; column < 4; ++column) {
    for (int axis = 0; axis < 3; ++axis) frame[4 * column + axis] = columns[column][axis];
  }
  return frame;
}

TEST(HolesFromMesh, TheDriversRunAWholeJobOnACutterOfTheirOwn) {
  GeometryMesh cube(holesfixtures::Box(10, 10, 10));
  const std::vector<MOrthoMat4f> frames = {markerHoleDown(0.3f, 0.2f, 3), markerHoleDown(0.3f, 0.2f, 3),
                                           markerHoleDown(30, 0, 3), markerHoleDown(6, -5.5f, 2)};
  const HolesAlgo::HolesOptions options;

  std::vector<int32_t> results = {7};
  HolesAlgo::Example_TestHoles(results, &cube.view, nullptr, {}, options, HoleType::Round, 16, false);
  EXPECT_TRUE(results.empty());
  HolesAlgo::Example_TestHoles(results, &cube.view, nullptr, frames, options, HoleType::Round, 16, true);
  EXPECT_EQ(results, (std::vector<int32_t>{1, 0, 0, 1}));

  for (const bool withPlug : {false, true}) {
    MMesh result;
    std::vector<MMesh> plugs(3);
    HolesAlgo::Example_BuildHoles(result, plugs, &cube.view, nullptr, frames, options, HoleType::Square, 0, withPlug);
    // Two tunnels: a closed surface of genus 2.
    std::map<std::pair<int32_t, int32_t>, int> directed;
    std::set<int32_t> used;
    for (const MIndexedTriangle& t : result.triangles) {
      for (int k = 0; k < 3; ++k) {
        ++directed[{t[k], t[(k + 1) % 3]}];
        used.insert(t[k]);
      }
    }
    for (const auto& [edge, count] : directed) {
      EXPECT_EQ(count, 1);
      EXPECT_EQ(directed.count({edge.second, edge.first}), 1u);
    }
    EXPECT_EQ(static_cast<int64_t>(used.size()) - static_cast<int64_t>(directed.size() / 2) +
                  static_cast<int64_t>(result.triangles.size()),
              -2);
    EXPECT_EQ(used.size(), result.vertices.size());
    if (!withPlug) {
      EXPECT_TRUE(plugs.empty());
      continue;
    }
    ASSERT_EQ(plugs.size(), frames.size());
    for (const size_t cut : {0u, 3u}) {
      EXPECT_FALSE(plugs[cut].triangles.empty());
      for (const MVec3f& p : plugs[cut].vertices) EXPECT_LE(std::fabs(p.z), 10 + 1e-4);
    }
    for (const size_t failed : {1u, 2u}) {
      EXPECT_TRUE(plugs[failed].vertices.empty());
      EXPECT_TRUE(plugs[failed].triangles.empty());
    }
  }
}

}  // namespace
}  // namespace volcore
