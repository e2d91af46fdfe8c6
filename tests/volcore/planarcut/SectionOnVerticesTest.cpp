// Sections by planes that hold whole columns of a mesh's vertices, exactly or
// nearer than float rounding: every cap must survive, with the area of an
// independent section of the mesh computed here in double precision.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <utility>

#include "SectionTestMeshes.h"
#include "planarcut/Slices.h"

namespace volcore {
namespace {

using cut_test::PlaneSquare;
using cut_test::Section;
using cut_test::TestMesh;

// Twice the signed area of the section of a closed mesh by the plane
// n · p = offset, in the plane frame (radial, z) with radial = (−n.y, n.x, 0),
// from the segments in which the plane meets each triangle, each run along
// n × triangle normal. Returned per side of the z axis (radial < 0, radial > 0).
std::array<double, 2> twiceSectionAreaBySide(const TestMesh& mesh, const double n[2], double offset) {
  const auto point = [&](int32_t i) {
    return std::array<double, 3>{mesh.positions[3 * i], mesh.positions[3 * i + 1], mesh.positions[3 * i + 2]};
  };
  const auto height = [&](const std::array<double, 3>& p) { return n[0] * p[0] + n[1] * p[1] - offset; };
  std::array<double, 2> twice{0, 0};
  for (size_t t = 0; t < mesh.indices.size(); t += 3) {
    std::array<double, 3> corners[3];
    for (int k = 0; k < 3; ++k) corners[k] = point(mesh.indices[t + k]);
    // The meeting points in plane coordinates (radial, z).
    std::array<double, 2> meets[2];
    int count = 0;
    for (int k = 0; k < 3; ++k) {
      const auto& a = corners[k];
      const auto& b = corners[(k + 1) % 3];
      const double ha = height(a);
      const double hb = height(b);
      if ((ha >= 0) == (hb >= 0) || count == 2) continue;
      const double s = ha / (ha - hb);
      const double x = a[0] + s * (b[0] - a[0]), y = a[1] + s * (b[1] - a[1]), z = a[2] + s * (b[2] - a[2]);
      meets[count++] = {-n[1] * x + n[0] * y, z};
    }
    if (count != 2) continue;
    // The triangle's normal, and n × normal in the frame (radial, z).
    double e1[3], e2[3];
    for (int c = 0; c < 3; ++c) e1[c] = corners[1][c] - corners[0][c], e2[c] = corners[2][c] - corners[0][c];
    const double normal[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                              e1[0] * e2[1] - e1[1] * e2[0]};
    const double along[3] = {n[1] * normal[2], -n[0] * normal[2], n[0] * normal[1] - n[1] * normal[0]};
    const double alongRadial = -n[1] * along[0] + n[0] * along[1];
    const double direction = (meets[1][0] - meets[0][0]) * alongRadial + (meets[1][1] - meets[0][1]) * along[2];
    if (direction < 0) std::swap(meets[0], meets[1]);
    const int side = meets[0][0] + meets[1][0] > 0 ? 1 : 0;
    twice[side] += meets[0][0] * meets[1][1] - meets[1][0] * meets[0][1];
  }
  return twice;
}

// The radial coordinate of an outline's first vertex in model space.
double radialOf(const Section& section, int32_t outline, const double n[2]) {
  const MVec3f& p = section.slices.vertices[section.slices.outlines[outline].firstVertex].position;
  return -n[1] * p.x + n[0] * p.y;
}

TEST(SectionOnVertices, PlanesThroughATorusVertexColumnsKeepBothCaps) {
  // The planes through the axis of a torus of 64 columns, through columns
  // 0 and 32 (the first exactly in the plane), 16 and 48 (the plane x = 0),
  // and others; on them and just beside them.
  const int columns[] = {0, 3, 16, 45};
  const double offsets[] = {0, 1e-7, -1e-6};
  for (const int tubeSteps : {32, 33}) {
    const TestMesh torus = cut_test::Torus(64, tubeSteps, 30, 10);
    for (const int column : columns) {
      const double angle = 2 * std::numbers::pi * column / 64;
      const double n[2] = {-std::sin(angle), std::cos(angle)};
      for (const double offset : offsets) {
        std::ostringstream label;
        label << "torus of " << tubeSteps << " rows through column " << column << " moved by " << offset;
        const std::string name = label.str();
        const MVec3f normal{float(n[0]), float(n[1]), 0};
        const MVec3f radial{float(100 * std::cos(angle)), float(100 * std::sin(angle)), 0};
        const Section section(torus, PlaneSquare(normal * float(offset), radial, {0, 0, 100}));
        ASSERT_EQ(section.CapCount(), 2) << name;
        ASSERT_EQ(section.slices.outlines.size(), 2u) << name;
        const std::array<double, 2> expected = twiceSectionAreaBySide(torus, n, offset);
        for (int32_t o = 0; o < 2; ++o) {
          EXPECT_EQ(section.slices.outlines[o].outer, o) << name;
          const int side = radialOf(section, o, n) > 0 ? 1 : 0;
          EXPECT_LT(section.SignedArea(o), 0) << name << ": outer outlines run clockwise";
          EXPECT_NEAR(std::abs(section.SignedArea(o)), std::abs(expected[side]), 1e-5 * std::abs(expected[side]))
              << name << ", cap " << o;
        }
      }
    }
  }
}

}  // namespace
}  // namespace volcore
