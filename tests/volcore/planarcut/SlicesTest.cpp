// The section of a cut: outlines chained through the mesh, their orientation
// in the plane's left-handed frame, holes and cap groups, the outlines
// dropped for leaving the bounded plane or staying open, and the sections of
// overlapping bodies, capped apart or refused.
#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <map>
#include <numbers>
#include <random>
#include <set>
#include <string>

#include "SectionTestMeshes.h"
#include "frame/except.h"
#include "planarcut/Slices.h"

namespace volcore {
namespace {

using cut_test::Box;
using cut_test::HorizontalSquare;
using cut_test::PlaneSquare;
using cut_test::Section;
using cut_test::TestMesh;

// What every section must satisfy: consecutive vertices of an outline are
// joined through the mesh (the exit half-edge of one is opposite the entry of
// the next, the last joined to the first); every cut point lies on its entry
// half-edge, which runs from the first side to the second, and on the plane;
// the face marks name exactly the triangles of the outlines' vertices.
void expectWellFormed(const Section& section, float modelSize) {
  const Slices& slices = section.slices;
  const std::vector<int32_t>& opposite = section.input.topology->oppositeHalfEdges;
  const auto corner = [&](int32_t h, int step) { return section.input.indices[h - h % 3 + (h % 3 + step) % 3]; };
  std::vector<uint8_t> crossed(slices.faceCodes.size(), 0);
  for (const SliceOutline& outline : slices.outlines) {
    ASSERT_GE(outline.group, 1);
    for (int32_t v = outline.firstVertex; v < outline.endVertex; ++v) {
      const SliceVertex& vertex = slices.vertices[v];
      const SliceVertex& next = slices.vertices[v + 1 < outline.endVertex ? v + 1 : outline.firstVertex];
      // The next entry runs back along the exit's edge: its opposite, or one
      // of the ring of an edge of more than two triangles.
      EXPECT_TRUE(corner(next.entryHalfEdge, 0) == corner(vertex.exitHalfEdge, 1) &&
                  corner(next.entryHalfEdge, 1) == corner(vertex.exitHalfEdge, 0))
          << "outline not closed at vertex " << v;
      if (opposite[vertex.exitHalfEdge] >= 0) EXPECT_EQ(opposite[vertex.exitHalfEdge], next.entryHalfEdge);
      EXPECT_EQ(vertex.entryHalfEdge / 3, vertex.exitHalfEdge / 3);
      const MVec3f& a = section.input.Position(corner(vertex.entryHalfEdge, 0));
      const MVec3f& b = section.input.Position(corner(vertex.entryHalfEdge, 1));
      const float heightA = section.plane.normal.Dot(a) - section.plane.distance;
      const float heightB = section.plane.normal.Dot(b) - section.plane.distance;
      EXPECT_TRUE(heightA >= -1e-6f * modelSize && heightB < 1e-6f * modelSize) << "entry runs to the first side";
      EXPECT_LE(std::abs(section.plane.normal.Dot(vertex.position) - section.plane.distance), 1e-5f * modelSize);
      // On the segment a–b: the distances to its ends add up to its length.
      const float along = (vertex.position - a).Length() + (b - vertex.position).Length();
      EXPECT_NEAR(along, (b - a).Length(), 1e-5f * modelSize);
      crossed[vertex.entryHalfEdge / 3] = 1;
    }
  }
  for (size_t t = 0; t < crossed.size(); ++t) {
    const uint8_t code = slices.faceCodes[t];
    EXPECT_EQ((code & FaceCrossedByOutline) != 0, crossed[t] != 0) << "triangle " << t;
    EXPECT_EQ((code >> 3) & 1, code & 1) << "triangle " << t;
  }
}

// The centre of an outline's vertices, in the model space.
MVec3f outlineCentre(const Slices& slices, int32_t outline) {
  MVec3f sum;
  const SliceOutline& range = slices.outlines[outline];
  for (int32_t v = range.firstVertex; v < range.endVertex; ++v) sum += slices.vertices[v].position;
  return sum * (1.0f / float(range.endVertex - range.firstVertex));
}

TEST(Slices, CubeCutThroughItsMiddleGivesOneClockwiseOutlineOfEightVertices) {
  // The plane square facing +z and facing −z: outer outlines run clockwise in
  // plane coordinates either way.
  for (const bool flipped : {false, true}) {
    SCOPED_TRACE(flipped ? "plane facing -z" : "plane facing +z");
    const TestMesh plane = HorizontalSquare({0, 0, 0.25f}, 5);
    const Section section(Box({-1, -1, -1}, {1, 1, 1}), flipped ? plane.Flipped() : plane);
    const Slices& slices = section.slices;
    ASSERT_EQ(slices.groups.size(), 2u);
    EXPECT_EQ(slices.groups[1].firstOutline, 0);
    EXPECT_EQ(slices.groups[1].endOutline, 1);
    ASSERT_EQ(slices.outlines.size(), 1u);
    EXPECT_EQ(slices.outlines[0].outer, 0);
    EXPECT_EQ(slices.outlines[0].group, 1);
    EXPECT_EQ(slices.GetVertexCountInGroup(1), 8);
    EXPECT_LT(section.SignedArea(0), 0);
    for (const SliceVertex& vertex : slices.vertices) EXPECT_FLOAT_EQ(vertex.position.z, 0.25f);
    expectWellFormed(section, 2);
  }
}

TEST(Slices, HolesFollowTheirOuterOutlineInOneGroupAndRunCounterClockwise) {
  // A cube with a square hole through it (a thick frame), and a torus cut
  // across its ring: an outer outline and its hole each.
  struct Case {
    const char* name;
    TestMesh model;
    float outerRadius;
    float holeRadius;
  };
  const Case cases[] = {{"thick frame", cut_test::Tube(1, 2, -1, 1, 4), 2, 1},
                        {"torus", cut_test::Torus(48, 24, 3, 1), 4, 2}};
  for (const Case& c : cases) {
    for (const bool flipped : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (flipped ? ", plane facing -z" : ", plane facing +z"));
      const TestMesh plane = HorizontalSquare({0, 0, 0.1f}, 10);
      const Section section(c.model, flipped ? plane.Flipped() : plane);
      const Slices& slices = section.slices;
      ASSERT_EQ(slices.groups.size(), 2u);
      ASSERT_EQ(slices.outlines.size(), 2u);
      EXPECT_EQ(slices.groups[1].firstOutline, 0);
      EXPECT_EQ(slices.groups[1].endOutline, 2);
      EXPECT_EQ(slices.outlines[1].outer, 0);
      EXPECT_LT(section.SignedArea(0), 0);
      EXPECT_GT(section.SignedArea(1), 0);
      for (int32_t o = 0; o < 2; ++o) {
        const float expected = o == 0 ? c.outerRadius : c.holeRadius;
        for (int32_t v = slices.outlines[o].firstVertex; v < slices.outlines[o].endVertex; ++v) {
          const MVec3f& p = slices.vertices[v].position;
          EXPECT_NEAR(std::hypot(p.x, p.y), expected, 0.3f * expected) << "outline " << o;
        }
      }
      expectWellFormed(section, 8);
    }
  }
}

TEST(Slices, GroupsAreNumberedByTheirFirstOutlineInChainingOrder) {
  // A thick frame whose inner wall comes first, then a cube, then the rest of
  // the frame: the frame's hole is chained first, so the frame is group 1
  // although its outer outline is chained after the cube's.
  const TestMesh frame = cut_test::Tube(1, 2, -1, 1, 4);
  const TestMesh cube = Box({5, -1, -1}, {6, 1, 1});
  TestMesh model;
  model.positions = frame.positions;
  model.positions.insert(model.positions.end(), cube.positions.begin(), cube.positions.end());
  const auto frameTriangles = [&](bool innerWall) {
    for (size_t t = 0; t < frame.indices.size() / 3; ++t) {
      const bool isInnerWall = t % 8 == 2 || t % 8 == 3;
      if (isInnerWall == innerWall)
        model.AddTriangle(frame.indices[3 * t], frame.indices[3 * t + 1], frame.indices[3 * t + 2]);
    }
  };
  frameTriangles(true);
  const int32_t cubeBase = static_cast<int32_t>(frame.positions.size() / 3);
  for (size_t i = 0; i + 2 < cube.indices.size(); i += 3)
    model.AddTriangle(cube.indices[i] + cubeBase, cube.indices[i + 1] + cubeBase, cube.indices[i + 2] + cubeBase);
  frameTriangles(false);

  const Section section(model, HorizontalSquare({0, 0, 0}, 10));
  const Slices& slices = section.slices;
  ASSERT_EQ(slices.groups.size(), 3u);
  EXPECT_EQ(slices.groups[1].endOutline - slices.groups[1].firstOutline, 2);
  EXPECT_LT(std::abs(outlineCentre(slices, slices.groups[1].firstOutline).x), 0.5f) << "the frame is group 1";
  EXPECT_NEAR(outlineCentre(slices, slices.groups[2].firstOutline).x, 5.5f, 1e-4f) << "the cube is group 2";
  expectWellFormed(section, 8);

  // Two cubes: the one whose triangles come first is group 1.
  for (const float firstX : {-3.0f, 3.0f}) {
    TestMesh cubes = Box({firstX - 1, -1, -1}, {firstX + 1, 1, 1});
    cubes.Append(Box({-firstX - 1, -1, -1}, {-firstX + 1, 1, 1}));
    const Section two(cubes, HorizontalSquare({0, 0, 0}, 10));
    ASSERT_EQ(two.slices.groups.size(), 3u);
    EXPECT_NEAR(outlineCentre(two.slices, 0).x, firstX, 1e-4f);
    EXPECT_NEAR(outlineCentre(two.slices, 1).x, -firstX, 1e-4f);
  }
}

TEST(Slices, TorusCutThroughItsAxisGivesTwoCaps) {
  const Section section(cut_test::Torus(48, 24, 3, 1), PlaneSquare({0.1f, 0, 0}, {0, 10, 0}, {0, 0, 10}));
  const Slices& slices = section.slices;
  ASSERT_EQ(slices.groups.size(), 3u);
  ASSERT_EQ(slices.outlines.size(), 2u);
  for (int32_t o = 0; o < 2; ++o) {
    EXPECT_EQ(slices.outlines[o].outer, o);
    EXPECT_LT(section.SignedArea(o), 0);
    EXPECT_NEAR(std::abs(outlineCentre(slices, o).y), 3, 0.1f);
  }
  EXPECT_LT(outlineCentre(slices, 0).y * outlineCentre(slices, 1).y, 0) << "one cap on each side of the axis";
  expectWellFormed(section, 8);
}

TEST(Slices, MeshVerticesOnThePlaneLieOnTheFirstSide) {
  // An octahedron whose lowest corner touches the plane: every corner is on
  // the first side, nothing is crossed, nothing is sliced.
  const Section touching(cut_test::Octahedron({0, 0, 1}, 1), HorizontalSquare({0, 0, 0}, 5));
  EXPECT_EQ(touching.slices.groups.size(), 1u);
  EXPECT_TRUE(touching.slices.outlines.empty());
  for (const uint8_t code : touching.slices.faceCodes) EXPECT_EQ(code, 0);

  // Its equator on the plane: the four lower faces are crossed, and the cut
  // points are exactly the equator corners, each once (no point merged away).
  const TestMesh octahedron = cut_test::Octahedron({0, 0, 0}, 1);
  const Section equator(octahedron, HorizontalSquare({0, 0, 0}, 5));
  const Slices& slices = equator.slices;
  ASSERT_EQ(slices.groups.size(), 2u);
  ASSERT_EQ(slices.vertices.size(), 4u);
  EXPECT_LT(equator.SignedArea(0), 0);
  std::vector<int> seen(4, 0);
  for (const SliceVertex& vertex : slices.vertices) {
    for (int corner = 0; corner < 4; ++corner) {
      const MVec3f p{octahedron.positions[3 * corner], octahedron.positions[3 * corner + 1],
                     octahedron.positions[3 * corner + 2]};
      if (vertex.position == p) seen[corner] += 1;
    }
  }
  EXPECT_EQ(seen, std::vector<int>(4, 1));
  for (size_t t = 0; t < slices.faceCodes.size(); ++t) {
    const int sides = slices.faceCodes[t] & FaceCornersOnSecondSide;
    EXPECT_EQ(sides != 0, t % 2 == 1) << "only the lower faces have a corner on the second side";
  }
  expectWellFormed(equator, 2);
}

// Planes lying on a face of the model, touching it along an edge or at a
// vertex, or nearer to such a plane than float rounding: the model touches
// the plane without crossing it, and the section has no cap (a cap there
// would close a piece of no volume). Planes that do cross, through vertices
// or just inside, keep theirs; the tangent plane at a torus's saddle gives
// the two lobes of its section (touching at the saddle), each outer.
TEST(Slices, PlanesTouchingTheModelGiveNoCap) {
  const float slant = std::sqrt(0.5f);
  struct Case {
    const char* name;
    TestMesh model;
    TestMesh plane;
    int32_t caps;
  };
  const std::vector<Case> cases{
      {"the top face, the box below", Box({0, 0, 0}, {1, 1, 1}), HorizontalSquare({0.5f, 0.5f, 1}, 5), 0},
      {"the bottom face, the box above", Box({0, 0, 0}, {1, 1, 1}), HorizontalSquare({0.5f, 0.5f, 0}, 5), 0},
      {"2e-7 above the top face", Box({0, 0, 0}, {1, 1, 1}), HorizontalSquare({0.5f, 0.5f, 1.0000002f}, 5), 0},
      {"2e-7 under the top face", Box({0, 0, 0}, {1, 1, 1}), HorizontalSquare({0.5f, 0.5f, 0.9999998f}, 5), 0},
      {"1e-4 under the top face", Box({0, 0, 0}, {1, 1, 1}), HorizontalSquare({0.5f, 0.5f, 0.9999f}, 5), 1},
      {"along an edge", Box({0, 0, 0}, {1, 1, 1}), PlaneSquare({1, 0.5f, 1}, {slant * 5, 0, -slant * 5}, {0, 5, 0}), 0},
      {"at the top corner", cut_test::Octahedron({0, 0, 0}, 1), HorizontalSquare({0, 0, 1}, 5), 0},
      {"through the equator corners", cut_test::Octahedron({0, 0, 0}, 1), HorizontalSquare({0, 0, 0}, 5), 1},
      {"at the torus's top row", cut_test::Torus(48, 24, 3, 1), HorizontalSquare({0, 0, 1}, 10), 0},
      {"at the torus's inner saddle", cut_test::Torus(48, 24, 3, 1), PlaneSquare({2, 0, 0}, {0, 10, 0}, {0, 0, 10}), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Section section(c.model, c.plane);
    EXPECT_EQ(section.CapCount(), c.caps);
    EXPECT_EQ(section.slices.outlines.size(), static_cast<size_t>(c.caps));
    expectWellFormed(section, 4);
  }
}

// The plane square of half side 20 through `center`, tilted from the
// horizontal by `tilt` toward the azimuth `azimuth`.
TestMesh TiltedSquare(const MVec3f& center, double tilt, double azimuth) {
  const auto f = [](double value) { return static_cast<float>(20 * value); };
  const MVec3f u{f(std::cos(tilt) * std::cos(azimuth)), f(std::cos(tilt) * std::sin(azimuth)), f(-std::sin(tilt))};
  const MVec3f v{f(-std::sin(azimuth)), f(std::cos(azimuth)), 0};
  return PlaneSquare(center, u, v);
}

// The height of a model vertex above the section's plane, in double from
// the plane's frame.
double exactHeight(const Section& section, int32_t vertex) {
  const float* m = section.plane.transform.matrix.m;
  const MVec3f& p = section.input.Position(vertex);
  const double nx = m[8], ny = m[9], nz = m[10];
  const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
  return (nx * (double(p.x) - m[12]) + ny * (double(p.y) - m[13]) + nz * (double(p.z) - m[14])) / length;
}

// A block's base (an exactly flat face) cut 1e-6 rad off its plane through
// its middle keeps its corners' own heights, though they lie nearer the
// plane than rounding: put on it, they would move the base's line of section
// by tenths of a millimetre. The same base touched at a corner by a plane
// 1e-5 rad off it, the corner below by less than a float step: the corner
// lies on the plane, and nothing is cut.
TEST(Slices, ShallowFlatFacesKeepTheirHeightsAndThinTouchesLieOnThePlane) {
  const TestMesh block = Box({5, 8, 20}, {15, 12, 21});
  const Section shallow(block, TiltedSquare({10, 10, 20}, 1e-6, 0.3));
  ASSERT_LT(std::fabs(exactHeight(shallow, 0)), shallow.slices.roundingLength);
  for (int32_t corner = 0; corner < 4; ++corner) {
    SCOPED_TRACE(corner);
    EXPECT_NE(shallow.planePositions[corner].z, 0);
    EXPECT_FLOAT_EQ(shallow.planePositions[corner].z, static_cast<float>(exactHeight(shallow, corner)));
  }
  EXPECT_EQ(shallow.CapCount(), 1);
  expectWellFormed(shallow, 25);

  const Section touched(block, TiltedSquare({5, 8, std::nextafter(20.0f, 21.0f)}, 1e-5, std::atan2(1.0, 1.0)));
  ASSERT_LT(exactHeight(touched, 0), 0);
  for (int32_t corner = 1; corner < 4; ++corner) ASSERT_GT(exactHeight(touched, corner), 0);
  EXPECT_EQ(touched.planePositions[0].z, 0);
  EXPECT_EQ(touched.CapCount(), 0);
}

// A flat face 0.2 wide and 2 long tilted 8e-7 rad from the plane through
// it: across its width its corners lie level with the plane to a float step
// of their positions, as rounding leaves a face stored in floats, so it lies
// on the plane whole and nothing is cut; along its length they rise by
// thirteen float steps, a tilt of the face itself, which is cut along its
// line of section.
TEST(Slices, FlatFacesLevelWithThePlaneToAFloatStepLieOnIt) {
  const TestMesh slab = Box({0, 0, 0}, {0.2f, 2, 1});
  const MVec3f topCentre{0.1f, 1, 1};
  const Section across(slab, TiltedSquare(topCentre, 8e-7, 0));
  for (int32_t corner = 0; corner < 8; ++corner) {
    if (slab.positions[3 * corner + 2] != 1) continue;
    SCOPED_TRACE(corner);
    ASSERT_LT(std::fabs(exactHeight(across, corner)), across.slices.roundingLength);
    // On the plane, on the slab's side of it (a height of ±0 or the least
    // float below).
    EXPECT_LE(std::fabs(across.planePositions[corner].z), FLT_MIN);
  }
  EXPECT_EQ(across.CapCount(), 0);

  const Section along(slab, TiltedSquare(topCentre, 8e-7, std::numbers::pi / 2));
  EXPECT_EQ(along.CapCount(), 1);
  expectWellFormed(along, 2);
}

TEST(Slices, OutlinesThatCannotBoundACapAreDropped) {
  TestMesh open = Box({-1, -1, -1}, {1, 1, 1});
  open.indices.resize(open.indices.size() - 6);  // without its side x = 1
  TestMesh interpenetrating = Box({-1, -1, -1}, {1, 1, 1});
  interpenetrating.Append(Box({0.3f, 0.4f, -1}, {2, 2, 1}));
  interpenetrating.Append(Box({5, 5, -1}, {6, 6, 1}));
  TestMesh insideOut = Box({-1, -1, -1}, {1, 1, 1}).Flipped();
  // A hollow cube whose outer shell crosses another cube: the hole stays
  // with the outer shell that does not cross it.
  TestMesh crossedHollow = Box({-2, -2, -1}, {2, 2, 1});
  crossedHollow.Append(Box({-1, -1, -1}, {1, 1, 1}).Flipped());
  crossedHollow.Append(Box({1.5f, -0.5f, -1}, {3, 0.5f, 1}));
  struct Case {
    const char* name;
    TestMesh model;
    TestMesh plane;
    size_t caps;
  };
  const Case cases[] = {
      {"covering plane", Box({-1, -1, -1}, {1, 1, 1}), HorizontalSquare({0, 0, 0}, 5), 1},
      {"open surface", open, HorizontalSquare({0, 0, 0}, 5), 0},
      {"plane border across the section", Box({-1, -1, -1}, {1, 1, 1}), HorizontalSquare({1, 1, 0}, 0.5f), 0},
      {"plane border inside the section", Box({-1, -1, -1}, {1, 1, 1}), HorizontalSquare({0, 0, 0}, 0.5f), 0},
      {"section outside the plane border", Box({-1, -1, -1}, {1, 1, 1}), HorizontalSquare({5, 0, 0}, 1), 0},
      {"interpenetrating solids beside a third, each capped", interpenetrating, HorizontalSquare({0, 0, 0}, 10), 3},
      {"inside-out cube", insideOut, HorizontalSquare({0, 0, 0}, 5), 0},
      {"hollow cube crossing another cube", crossedHollow, HorizontalSquare({0, 0, 0}, 10), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Section section(c.model, c.plane);
    EXPECT_EQ(section.slices.groups.size() - 1, c.caps);
    expectWellFormed(section, 4);
  }
  // Without a plane border (a plane mesh with no border edge) nothing is
  // dropped for its place.
  Section unbounded(Box({-1, -1, -1}, {1, 1, 1}), HorizontalSquare({5, 0, 0}, 1));
  unbounded.plane.outline.clear();
  unbounded.slices.Clear();
  unbounded.slices.Update(unbounded.input, unbounded.plane, unbounded.planePositions);
  EXPECT_EQ(unbounded.slices.groups.size(), 2u);
}

// Outlines of overlapping bodies cross: each body is capped on its own, but
// a cap cannot hold two outlines that cross, so a section that would need
// one is refused, leaving no cap.
TEST(Slices, CrossingOutlinesSharingACapAreRefused) {
  TestMesh crossingHoles = Box({-3, -3, -1}, {3, 3, 1});
  crossingHoles.Append(Box({-2, -1, -1}, {1, 1, 1}).Flipped());
  crossingHoles.Append(Box({-1, -2, -1}, {1.5f, 2, 1}).Flipped());
  // A hole inside two outer outlines that cross: which body it hollows, the
  // section cannot tell.
  TestMesh holeInTwoBodies = Box({-3, -3, -1}, {1, 3, 1});
  holeInTwoBodies.Append(Box({-1.3f, -3.5f, -1}, {3, 3.5f, 1}));
  holeInTwoBodies.Append(Box({-0.5f, -0.5f, -1}, {0.5f, 0.5f, 1}).Flipped());
  for (auto [name, model] : {std::pair{"two holes of one body crossing", crossingHoles},
                             std::pair{"a hole in two crossing bodies", holeInTwoBodies}}) {
    SCOPED_TRACE(name);
    InputMesh input;
    input.Initialize(model.View(), MMat4fBase::s_identity);
    SlicePlane plane;
    TestMesh planeMesh = HorizontalSquare({0, 0, 0}, 10);
    plane.BuildFromMesh(planeMesh.View());
    Slices slices;
    std::vector<MVec3f> planePositions;
    EXPECT_THROW(slices.Update(input, plane, planePositions), OperationError);
    EXPECT_EQ(slices.groups.size(), 1u);
  }
}

// A cavity that no body's outline can hold as a hole, because it crosses
// the outlines of bodies (across crossing bodies, or coming out of its own)
// or lies in another cavity (one reaching across its body's wall), bounds a
// cap of its own: the cap's
// single outline is a hole, marked inward, and no point lies on that cap.
TEST(Slices, CavitiesNoBodyCanHoldBoundCapsOfTheirOwn) {
  TestMesh crossingBodies = Box({-3, -3, -1}, {1, 3, 1});
  crossingBodies.Append(Box({-1, -2, -1}, {3, 2, 1}));
  crossingBodies.Append(Box({-2.5f, -1, -1}, {2.5f, 1, 1}).Flipped());
  // A tube from radius 7 to 13 hollowed by a tube from 5.6 to 10.4: the
  // cavity's inner side lies beyond the body's inner wall, and the body's
  // hole (radius 7) lies in the cavity's inside.
  TestMesh wallCrossed = cut_test::Tube(7, 13, -1, 1, 32);
  wallCrossed.Append(cut_test::Tube(5.6f, 10.4f, -1, 1, 32).Flipped());
  TestMesh pierced = Box({0, 0, -1}, {10, 10, 1});
  pierced.Append(Box({-2.5f, 2.5f, -1}, {7.5f, 7.5f, 1}).Flipped());
  struct Case {
    const char* name;
    TestMesh model;
    size_t caps;
    // The radius of the cavity cap's outline around the z axis (its
    // vertices' largest distance from it).
    float cavityRadius;
  };
  const Case cases[] = {{"a cavity crossing two bodies", crossingBodies, 3, std::hypot(2.5f, 1.0f)},
                        {"a body's hole inside a cavity crossing its wall", wallCrossed, 3, 7},
                        {"a cavity coming out of its body", pierced, 2, std::hypot(7.5f, 7.5f)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Section section(c.model, HorizontalSquare({0, 0, 0.2f}, 20));
    const Slices& slices = section.slices;
    ASSERT_EQ(slices.groups.size() - 1, c.caps);
    int cavityCaps = 0;
    for (int32_t g = 1; g < static_cast<int32_t>(slices.groups.size()); ++g) {
      if (!slices.IsCavityCap(g)) continue;
      ++cavityCaps;
      ASSERT_EQ(slices.groups[g].endOutline - slices.groups[g].firstOutline, 1);
      EXPECT_GT(section.SignedArea(slices.groups[g].firstOutline), 0) << "a hole's turning";
      float radius = 0;
      const SliceOutline& outline = slices.outlines[slices.groups[g].firstOutline];
      for (int32_t v = outline.firstVertex; v < outline.endVertex; ++v)
        radius = std::max(radius, std::hypot(slices.vertices[v].position.x, slices.vertices[v].position.y));
      EXPECT_NEAR(radius, c.cavityRadius, 1e-3f * c.cavityRadius);
    }
    EXPECT_EQ(cavityCaps, 1);
    // The cavity's inside lies on a body's cap or on none, never on the
    // cavity's.
    std::vector<int32_t> caps;
    slices.FindUnderlyingCaps(caps, {{0, 0}, {0, 6.2f}, {0, 12}});
    for (const int32_t cap : caps) EXPECT_FALSE(slices.IsCavityCap(cap));
    expectWellFormed(section, 26);
  }
}

TEST(Slices, EachHoleJoinsTheInnermostOuterOutlineAroundIt) {
  // Two concentric tubes: outer A (radius 4) with hole B (3), island C (2)
  // with hole D (1). Whatever the triangle order, D belongs to C's cap.
  const float radii[4] = {4, 3, 2, 1};
  TestMesh tubes = cut_test::Tube(3, 4, -1, 1, 16);
  tubes.Append(cut_test::Tube(1, 2, -1, 1, 16));
  std::mt19937 random(22);
  for (int order = 0; order < 20; ++order) {
    SCOPED_TRACE("order " + std::to_string(order));
    const Section section(cut_test::ShuffledTriangles(tubes, random), HorizontalSquare({0, 0, 0.3f}, 10));
    const Slices& slices = section.slices;
    ASSERT_EQ(slices.groups.size(), 3u);
    std::vector<std::vector<float>> capRadii;
    for (size_t g = 1; g < slices.groups.size(); ++g) {
      capRadii.emplace_back();
      for (int32_t o = slices.groups[g].firstOutline; o < slices.groups[g].endOutline; ++o) {
        const MVec3f p = slices.vertices[slices.outlines[o].firstVertex].position;
        capRadii.back().push_back(std::hypot(p.x, p.y));
      }
    }
    for (const std::vector<float>& cap : capRadii) {
      ASSERT_EQ(cap.size(), 2u);
      // An outer outline and the hole just inside it.
      const int outer = cap[0] > 2.5f ? 0 : 2;
      EXPECT_NEAR(cap[0], radii[outer], 0.1f * radii[outer]);
      EXPECT_NEAR(cap[1], radii[outer + 1], 0.1f * radii[outer + 1]);
    }
    expectWellFormed(section, 8);
  }
}

TEST(Slices, TiltedCutsOfATorusAreWellFormed) {
  const MVec3f normals[] = {{0, 0, 1}, {0.3f, 0.1f, 1}, {1, 1, 0.2f}, {1, 0, 0}, {0.2f, 1, 0.7f}};
  const TestMesh torus = cut_test::Torus(60, 30, 3, 1);
  for (const MVec3f& direction : normals) {
    const MVec3f n = direction * (1 / direction.Length());
    // Two axes of the plane square, orthogonal to n and to each other.
    const MVec3f helper = std::abs(n.x) < 0.9f ? MVec3f{1, 0, 0} : MVec3f{0, 1, 0};
    const MVec3f u = n.Cross(helper) * (10 / n.Cross(helper).Length());
    const MVec3f v = n.Cross(u);
    const Section section(torus, PlaneSquare(n * 0.37f, u, v));
    EXPECT_GE(section.slices.groups.size(), 2u);
    expectWellFormed(section, 8);
  }
}

TEST(Slices, UpdateAfterASlicingChangesNothing) {
  Section section(Box({-1, -1, -1}, {1, 1, 1}), HorizontalSquare({0, 0, 0}, 5));
  const size_t vertexCount = section.slices.vertices.size();
  SlicePlane elsewhere;
  std::vector<MVec3f> untouched;
  section.slices.Update(section.input, elsewhere, untouched);
  EXPECT_TRUE(untouched.empty());
  EXPECT_EQ(section.slices.groups.size(), 2u);
  EXPECT_EQ(section.slices.vertices.size(), vertexCount);
}

TEST(Slices, SegmentsCrossOnlyThroughEachOthersInside) {
  struct Case {
    MVec2f a, b, p, q;
    bool cross;
  };
  const Case cases[] = {
      {{0, 0}, {2, 0}, {1, -1}, {1, 1}, true},        // an X
      {{0, 0}, {2, 0}, {3, -1}, {3, 1}, false},       // beyond the end of a→b
      {{0, 0}, {2, 0}, {0, 0}, {1, 1}, false},        // sharing an end point
      {{0, 0}, {2, 0}, {1, 1}, {1, 2}, false},        // on one side
      {{0, 0}, {2, 0}, {0.5f, 0}, {1.5f, 0}, false},  // collinear
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SegmentsCross(c.a, c.b, c.p, c.q), c.cross)
        << c.a.x << "," << c.a.y << " " << c.b.x << "," << c.b.y << " vs " << c.p.x << "," << c.p.y;
  }
  // Segments that touch within a tolerance of 1e-5 (overlapping along a line
  // up to rounding, or one ending on the other) do not cross; without the
  // tolerance the rounding decides.
  struct TouchingCase {
    const char* name;
    MVec2f a, b, p, q;
    bool crossWithout, crossWithin;
  };
  const TouchingCase touching[] = {
      {"overlapping, a rounding step apart", {0, 0}, {20, 0}, {8, -4e-6f}, {12, 3e-6f}, true, false},
      {"overlapping the other way", {8, 3e-6f}, {12, -4e-6f}, {0, 0}, {20, 0}, true, false},
      {"ending on the other", {0, 0}, {20, 0}, {8, -4e-6f}, {8, 1}, true, false},
      {"an X", {0, 0}, {20, 0}, {8, -1}, {8, 1}, true, true},
      {"apart", {0, 0}, {20, 0}, {8, 1e-3f}, {12, 1e-3f}, false, false},
  };
  for (const TouchingCase& c : touching) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SegmentsCross(c.a, c.b, c.p, c.q), c.crossWithout);
    EXPECT_EQ(SegmentsCross(c.a, c.b, c.p, c.q, 1e-5f), c.crossWithin);
  }
  const MVec2f square[4] = {{0, 0}, {0, 2}, {2, 2}, {2, 0}};
  EXPECT_TRUE(PointInsidePolygon({1, 1}, square, 4));
  EXPECT_FALSE(PointInsidePolygon({3, 1}, square, 4));
  EXPECT_FALSE(PointInsidePolygon({1, 3}, square, 4));
}

}  // namespace
}  // namespace volcore

namespace volcore {
namespace {

// The mesh with the vertices at one position made one: bodies sharing an
// edge then hold it with four triangles.
TestMesh Welded(const TestMesh& mesh) {
  TestMesh welded;
  std::map<std::array<float, 3>, int32_t> vertexAt;
  std::vector<int32_t> index(mesh.positions.size() / 3);
  for (size_t v = 0; v < index.size(); ++v) {
    const std::array<float, 3> p{mesh.positions[3 * v], mesh.positions[3 * v + 1], mesh.positions[3 * v + 2]};
    const auto [found, added] = vertexAt.try_emplace(p, static_cast<int32_t>(welded.positions.size() / 3));
    if (added) welded.AddVertex({p[0], p[1], p[2]});
    index[v] = found->second;
  }
  for (const int32_t i : mesh.indices) welded.indices.push_back(index[i]);
  return welded;
}

TEST(Slices, BodiesWeldedAlongEdgesAreEachCut) {
  TestMesh edge = Box({0, 0, 0}, {1, 1, 1});
  edge.Append(Box({1, 1, 0}, {2, 2, 1}));
  TestMesh checkerboard;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      if ((i + j) % 2 == 0) checkerboard.Append(Box({float(i), float(j), 0}, {float(i + 1), float(j + 1), 1}));
    }
  }
  struct Case {
    const char* name;
    TestMesh model;
    size_t caps;
  };
  const Case cases[] = {{"two boxes sharing an edge", Welded(edge), 2}, {"checkerboard", Welded(checkerboard), 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Section section(c.model, HorizontalSquare({0.3f, 0.2f, 0.4f}, 10));
    ASSERT_GT(section.input.topology->nonManifoldCount, 0);
    EXPECT_EQ(section.slices.groups.size() - 1, c.caps);
    // Each cap is one box's square: four corners.
    for (size_t g = 1; g < section.slices.groups.size(); ++g) EXPECT_EQ(section.slices.GetVertexCountInGroup(g), 8);
    expectWellFormed(section, 3);
  }
}

TEST(Slices, CutPointsCloserThanRoundingTakeThePlaceOfTheOneBefore) {
  // A box 1 wide and 10 high cut 3e-5 under its top: each side's diagonal
  // meets the plane 3e-6 from a corner, closer than the rounding length; the
  // vertices stay off the plane.
  const Section section(Box({0, 0, 0}, {1, 1, 10}), HorizontalSquare({0.5f, 0.5f, 10 - 3e-5f}, 10));
  ASSERT_EQ(section.slices.groups.size(), 2u);
  ASSERT_LT(3e-6f, 3e-5f - section.slices.roundingLength);
  ASSERT_GT(3e-6f, section.slices.roundingLength / 10);
  const std::vector<SliceVertex>& vertices = section.slices.vertices;
  ASSERT_EQ(vertices.size(), 8u);
  std::set<std::array<float, 5>> distinct;
  for (size_t v = 0; v < vertices.size(); ++v) {
    const SliceVertex& vertex = vertices[v];
    const SliceVertex& previous = vertices[(v + vertices.size() - 1) % vertices.size()];
    const MVec2f step = vertex.planePoint - previous.planePoint;
    const float gap = std::sqrt(step.Dot(step));
    EXPECT_TRUE(gap == 0 || gap > section.slices.roundingLength) << v;
    distinct.insert(
        {vertex.position.x, vertex.position.y, vertex.position.z, vertex.planePoint.x, vertex.planePoint.y});
  }
  EXPECT_EQ(distinct.size(), 4u);
}

}  // namespace
}  // namespace volcore
