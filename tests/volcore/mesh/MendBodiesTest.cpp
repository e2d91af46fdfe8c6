/*
 * Tests mendBodies, which takes vertex rows and faces and returns an optional MendedMesh. The
 * tests expect no result for sound shapes and empty input, and otherwise a mesh whose given vertex
 * rows come first and whose faces close each body. Each mend case starts from a sound,
 * outward-wound shape and applies one defect: removed faces, a turned face, faces with repeated
 * corners, or an unwelded seam. It then checks edge pairing, edge pairing again after welding
 * equal positions, the clean shape's signed volume, and the kept leading rows and faces. Other
 * tests cover bodies that cannot be mended, vertex numbers out of range, and equal results on one
 * thread or four.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <numeric>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

#include "mesh/mendBodies.h"
#include "parallel/ParallelThreadCount.h"

namespace volcore {

namespace {

using kernels::MatrixX3f;
using kernels::MatrixX3i;

// Has the same V and F as MendedMesh, so {mended->V, mended->F} builds one for the helpers below.
struct Shape {
  MatrixX3f V;
  MatrixX3i F;
};

// Vertex v takes hi on x, y or z where bit 0, 1 or 2 of v is set, so vertex 0 is lo and vertex 7
// is hi; the mend test asserts that the face table gives a positive volume.
Shape box(const Eigen::RowVector3f& lo, const Eigen::RowVector3f& hi) {
  Shape m;
  m.V.resize(8, 3);
  for (int v = 0; v < 8; ++v) m.V.row(v) << (v & 1 ? hi : lo).x(), (v & 2 ? hi : lo).y(), (v & 4 ? hi : lo).z();
  m.F.resize(12, 3);
  m.F << 0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4, 2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5;
  return m;
}

// Swapping columns 1 and 2 reverses every face, so signedVolume changes sign.
Shape turnedOver(Shape m) {
  m.F.col(1).swap(m.F.col(2));
  return m;
}

// A sphere of `around` meridians and `rings` parallels, poles included.
Shape uvSphere(int around, int rings, float radius) {
  Shape m;
  m.V.resize(2 + around * (rings - 1), 3);
  m.V.row(0) << 0, 0, radius;
  for (int j = 1; j < rings; ++j)
    for (int i = 0; i < around; ++i) {
      const double theta = std::numbers::pi * j / rings, phi = 2 * std::numbers::pi * i / around;
      m.V.row(1 + (j - 1) * around + i) << float(radius * std::sin(theta) * std::cos(phi)),
          float(radius * std::sin(theta) * std::sin(phi)), float(radius * std::cos(theta));
    }
  const int south = static_cast<int>(m.V.rows()) - 1;
  m.V.row(south) << 0, 0, -radius;
  // i % around wraps meridian `around` back to meridian 0, closing each parallel.
  const auto ring = [around](int j, int i) { return 1 + (j - 1) * around + i % around; };
  std::vector<Eigen::RowVector3i> faces;
  // Each meridian gives one north cap face, two faces per band and one south cap face; kSphere has
  // 24 * (2 + 2 * 10) = 528 faces.
  for (int i = 0; i < around; ++i) {
    faces.emplace_back(0, ring(1, i), ring(1, i + 1));
    for (int j = 1; j + 1 < rings; ++j) {
      faces.emplace_back(ring(j, i), ring(j + 1, i), ring(j + 1, i + 1));
      faces.emplace_back(ring(j, i), ring(j + 1, i + 1), ring(j, i + 1));
    }
    // The ring corners come in the order opposite to the north cap's, so the south cap faces
    // outwards too.
    faces.emplace_back(south, ring(rings - 1, i + 1), ring(rings - 1, i));
  }
  m.F.resize(static_cast<Eigen::Index>(faces.size()), 3);
  for (size_t f = 0; f < faces.size(); ++f) m.F.row(static_cast<Eigen::Index>(f)) = faces[f];
  return m;
}

// b's vertex numbers are shifted by a's vertex count; vertices at equal positions stay separate
// rows.
Shape joined(const Shape& a, const Shape& b) {
  Shape m;
  m.V.resize(a.V.rows() + b.V.rows(), 3);
  m.V << a.V, b.V;
  m.F.resize(a.F.rows() + b.F.rows(), 3);
  m.F << a.F, (b.F.array() + static_cast<int32_t>(a.V.rows())).matrix();
  return m;
}

// A box whose bottom diagonal 0-3 is split at its midpoint on one side, the
// T-junction closed by a face of no area along the split edge.
Shape boxWithSplitEdge() {
  // Vertex 8 sits at the midpoint of vertices 0 and 3. Face 13's edge 0-3 pairs with face 0's edge
  // 3-0, and its edges 3-8 and 8-0 pair with faces 12 and 1, so every edge is still used once each
  // way.
  Shape m = box({0, 0, 0}, {4, 4, 4});
  m.V.conservativeResize(9, 3);
  m.V.row(8) << 2, 2, 0;
  m.F.conservativeResize(14, 3);
  m.F.row(1) << 0, 8, 1;
  m.F.row(12) << 8, 3, 1;
  m.F.row(13) << 3, 8, 0;
  return m;
}

// Sums a·(b×c)/6 over the faces: the enclosed volume for a closed, outward-wound mesh. Starting at
// firstFace measures only the faces after a kept prefix.
double signedVolume(const Shape& m, Eigen::Index firstFace = 0) {
  double volume = 0;
  for (Eigen::Index f = firstFace; f < m.F.rows(); ++f) {
    const Eigen::Vector3d a = m.V.row(m.F(f, 0)).cast<double>(), b = m.V.row(m.F(f, 1)).cast<double>(),
                          c = m.V.row(m.F(f, 2)).cast<double>();
    volume += a.dot(b.cross(c)) / 6;
  }
  return volume;
}

// Every edge of the faces from firstFace on is used exactly once each way.
bool closedAndManifold(const MatrixX3i& F, Eigen::Index firstFace = 0) {
  std::map<std::pair<int, int>, int> uses;
  for (Eigen::Index f = firstFace; f < F.rows(); ++f)
    for (int k = 0; k < 3; ++k) ++uses[{F(f, k), F(f, (k + 1) % 3)}];
  for (const auto& [edge, count] : uses) {
    const auto reverse = uses.find({edge.second, edge.first});
    if (count != 1 || reverse == uses.end() || reverse->second != 1) return false;
  }
  return true;
}

// The faces with each vertex number replaced by the lowest at its position.
MatrixX3i joinedAtEqualPositions(const Shape& m) {
  std::map<std::tuple<float, float, float>, int> firstAt;
  MatrixX3i F = m.F;
  for (Eigen::Index f = 0; f < F.rows(); ++f)
    for (int k = 0; k < 3; ++k) {
      const int v = F(f, k);
      F(f, k) = firstAt.try_emplace({m.V(v, 0), m.V(v, 1), m.V(v, 2)}, v).first->second;
    }
  return F;
}

// Defects applied to the given faces and vertex rows.
void removeFaces(Shape& m, std::vector<Eigen::Index> faces) {
  // Removing from the highest number down keeps the remaining numbers pointing at the intended
  // faces, since each removal shifts later rows up by one.
  std::sort(faces.rbegin(), faces.rend());
  for (const Eigen::Index f : faces) {
    // eval() copies first because the source and destination rows overlap.
    m.F.middleRows(f, m.F.rows() - f - 1) = m.F.bottomRows(m.F.rows() - f - 1).eval();
    m.F.conservativeResize(m.F.rows() - 1, 3);
  }
}

// Swapping two corners reverses the face's winding.
void turnFace(Shape& m, Eigen::Index f) { std::swap(m.F(f, 1), m.F(f, 2)); }

void addFace(Shape& m, int a, int b, int c) {
  m.F.conservativeResize(m.F.rows() + 1, 3);
  m.F.row(m.F.rows() - 1) << a, b, c;
}

// Gives the faces from firstFace on that use only vertices of `loop` or
// `side` copies of the loop's vertices, so that the loop becomes a seam.
void unweld(Shape& m, const std::vector<int>& loop, const std::function<bool(Eigen::Index)>& side) {
  // Copies of the loop vertices are appended after every existing row. In each face for which
  // side(f) holds, every loop vertex is replaced by its copy, leaving the other faces on the
  // originals.
  const Eigen::Index first = m.V.rows();
  m.V.conservativeResize(first + static_cast<Eigen::Index>(loop.size()), 3);
  std::map<int, int> copyOf;
  for (size_t i = 0; i < loop.size(); ++i) {
    m.V.row(first + static_cast<Eigen::Index>(i)) = m.V.row(loop[i]);
    copyOf[loop[i]] = static_cast<int>(first + static_cast<Eigen::Index>(i));
  }
  for (Eigen::Index f = 0; f < m.F.rows(); ++f)
    if (side(f))
      for (int k = 0; k < 3; ++k)
        if (copyOf.count(m.F(f, k))) m.F(f, k) = copyOf[m.F(f, k)];
}

struct MendCase {
  const char* name;
  Shape clean;
  std::function<void(Shape&)> defect;
  // The mended faces must begin with exactly these first faces of the clean shape.
  Eigen::Index untouchedFaces;  // the first faces, a body without defect
};

// Volume 10 * 8 * 6 = 480.
const Shape kBox = box({0, 0, 0}, {10, 8, 6});
const Shape kSphere = uvSphere(24, 12, 20);
// The inner box is turned over so its faces point into the cavity; signed volume 1000 - 64 = 936.
const Shape kBoxWithCavity = joined(box({0, 0, 0}, {10, 10, 10}), turnedOver(box({3, 3, 3}, {7, 7, 7})));
// The boxes overlap but share no vertex rows; signedVolume counts both, 2000.
const Shape kTwoBoxes = joined(box({0, 0, 0}, {10, 10, 10}), box({5, 4, 3}, {15, 14, 13}));
// ring(6, 0) = 1 + 5 * 24 = 121, and parallel 6 of 12 has theta = pi / 2, the equator.
constexpr int kSphereEquator = 1 + 5 * 24;  // first vertex of the sixth parallel

std::vector<MendCase> mendCases() {
  // Vertices firstVertex + 4 to + 7 have bit 2 set and so lie at hi.z; only faces firstFace + 2
  // and + 3 get their copies. For the joined shapes, 8 and 12 select the second box.
  const auto topSideUnwelded = [](int firstVertex, Eigen::Index firstFace) {
    return [=](Shape& m) {
      unweld(m, {firstVertex + 4, firstVertex + 5, firstVertex + 6, firstVertex + 7},
             [=](Eigen::Index f) { return f == firstFace + 2 || f == firstFace + 3; });
    };
  };
  return {
      {"box, one face missing", kBox, [](Shape& m) { removeFaces(m, {3}); }, 0},
      {"box, both faces of a side missing", kBox,
       [](Shape& m) {
         removeFaces(m, {2, 3});
       },
       0},
      {"box, one face turned", kBox, [](Shape& m) { turnFace(m, 5); }, 0},
      {"box, first face turned", kBox, [](Shape& m) { turnFace(m, 0); }, 0},
      {"box, face (a, b, b) added", kBox, [](Shape& m) { addFace(m, 0, 6, 6); }, 0},
      {"box, face (a, b, a) added", kBox, [](Shape& m) { addFace(m, 1, 3, 1); }, 0},
      {"box, face (a, a, a) added", kBox, [](Shape& m) { addFace(m, 7, 7, 7); }, 0},
      {"box, top side unwelded", kBox, topSideUnwelded(0, 0), 0},
      {"box, top side unwelded and a face missing", kBox,
       [&](Shape& m) {
         topSideUnwelded(0, 0)(m);
         // Face 8 is removed after the unweld, so the mend must both join the seam and fill a
         // hole.
         removeFaces(m, {8});
       },
       0},
      {"box with a split edge, one face missing", boxWithSplitEdge(), [](Shape& m) { removeFaces(m, {2}); }, 0},
      {"sphere, one face missing", kSphere, [](Shape& m) { removeFaces(m, {40}); }, 0},
      {"sphere, pole face missing", kSphere, [](Shape& m) { removeFaces(m, {0}); }, 0},
      {"sphere, two adjacent faces missing", kSphere,
       [](Shape& m) {
         removeFaces(m, {41, 42});
       },
       0},
      {"sphere, one face turned", kSphere, [](Shape& m) { turnFace(m, 40); }, 0},
      {"sphere, first face turned", kSphere, [](Shape& m) { turnFace(m, 0); }, 0},
      {"sphere, equator unwelded", kSphere,
       [](Shape& m) {
         std::vector<int> equator(24);
         std::iota(equator.begin(), equator.end(), kSphereEquator);
         // Faces whose every corner number is at least 121 lie on or south of the equator and get
         // the copies; the northern faces keep the original equator vertices.
         unweld(m, equator, [&m](Eigen::Index f) { return m.F.row(f).minCoeff() >= kSphereEquator; });
       },
       0},
      {"sphere, face (a, b, b) and a face turned", kSphere,
       [](Shape& m) {
         // Uses face 7's first two corners, so the added face repeats an existing edge's vertices.
         addFace(m, m.F(7, 0), m.F(7, 1), m.F(7, 1));
         turnFace(m, 100);
       },
       0},
      {"cavity, a face missing", kBoxWithCavity, [](Shape& m) { removeFaces(m, {16}); }, 12},
      {"cavity, a face turned", kBoxWithCavity, [](Shape& m) { turnFace(m, 17); }, 12},
      {"cavity, first face turned", kBoxWithCavity, [](Shape& m) { turnFace(m, 12); }, 12},
      {"cavity, top side unwelded", kBoxWithCavity, topSideUnwelded(8, 12), 12},
      {"two boxes, a face missing in one", kTwoBoxes, [](Shape& m) { removeFaces(m, {20}); }, 12},
      {"two boxes, a side missing in one", kTwoBoxes,
       [](Shape& m) {
         removeFaces(m, {14, 15});
       },
       12},
      {"two boxes, a face turned in one", kTwoBoxes, [](Shape& m) { turnFace(m, 21); }, 12},
      {"two boxes, one's top side unwelded", kTwoBoxes, topSideUnwelded(8, 12), 12},
      {"two boxes, face (a, b, b) in one", kTwoBoxes, [](Shape& m) { addFace(m, 8, 14, 14); }, 12},
  };
}

}  // namespace

TEST(MendBodies, DefectiveBodiesMendToTheBodiesMeant) {
  for (const MendCase& c : mendCases()) {
    SCOPED_TRACE(c.name);
    // The clean shape must enclose positive volume for the volume comparison to mean anything.
    ASSERT_GT(signedVolume(c.clean), 0);
    Shape defective = c.clean;
    c.defect(defective);
    const std::optional<MendedMesh> mended = mendBodies(defective.V, defective.F);
    ASSERT_TRUE(mended.has_value());
    EXPECT_TRUE(closedAndManifold(mended->F));
    // No seam is left closed on each side: the body is one.
    EXPECT_TRUE(closedAndManifold(joinedAtEqualPositions({mended->V, mended->F})));
    EXPECT_NEAR(signedVolume({mended->V, mended->F}), signedVolume(c.clean), 1e-5 * signedVolume(c.clean));
    ASSERT_GE(mended->V.rows(), defective.V.rows());
    // The given vertex rows are kept, in order, as a prefix; the mend may only append rows.
    EXPECT_EQ(mended->V.topRows(defective.V.rows()), defective.V);
    ASSERT_GE(mended->F.rows(), c.untouchedFaces);
    EXPECT_EQ(mended->F.topRows(c.untouchedFaces), c.clean.F.topRows(c.untouchedFaces));
  }
}

TEST(MendBodies, SoundMeshesGiveNothing) {
  // The split-edge box counts as sound because its zero-area face closes the T-junction; empty
  // faces give no result either.
  const std::pair<const char*, Shape> cases[] = {
      {"box", kBox},
      {"sphere", kSphere},
      {"box with a cavity", kBoxWithCavity},
      {"two boxes", kTwoBoxes},
      {"box with a split edge", boxWithSplitEdge()},
      {"no vertices, no faces", Shape{}},
      {"vertices, no faces", Shape{kBox.V, MatrixX3i()}},
  };
  for (const auto& [name, mesh] : cases) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(mendBodies(mesh.V, mesh.F).has_value());
  }
}

// A body that cannot be mended stays as given, first in the mesh, while the
// box after it missing one face is mended.
TEST(MendBodies, UnmendableBodiesStayAsGivenBesideMendedOnes) {
  // Two boxes sharing the vertices of one edge (four faces on it), one face missing.
  Shape sharingAnEdge = joined(box({0, 0, 0}, {1, 1, 1}), box({1, 1, 0}, {2, 2, 1}));
  // Vertices 8 and 12 of the second box sit at (1, 1, 0) and (1, 1, 1), where the first box's 3
  // and 7 are; renumbering makes edge 3-7 carry four faces.
  sharingAnEdge.F = sharingAnEdge.F.unaryExpr([](int v) { return v == 8 ? 3 : v == 12 ? 7 : v; }).eval();
  removeFaces(sharingAnEdge, {14});
  // A strip of eight quads whose ends are joined with a half turn.
  Shape mobius;
  constexpr int kSegments = 8;
  mobius.V.resize(2 * kSegments, 3);
  for (int i = 0; i < kSegments; ++i) {
    const double u = 2 * std::numbers::pi * i / kSegments;
    for (int side = 0; side < 2; ++side) {
      // w = ±1 gives the two edges of the strip; using u / 2 makes the strip turn by half a turn
      // over the full circle.
      const double w = side == 0 ? 1 : -1, r = 10 + w * std::cos(u / 2);
      mobius.V.row(2 * i + side) << float(r * std::cos(u)), float(r * std::sin(u)), float(w * std::sin(u / 2));
    }
  }
  mobius.F.resize(2 * kSegments, 3);
  for (int i = 0; i < kSegments; ++i) {
    const bool last = i + 1 == kSegments;
    // The last segment joins top to vertex 1 and bottom to vertex 0, crossing the sides; that
    // makes the strip one-sided.
    const int top = 2 * i, bottom = 2 * i + 1, nextTop = last ? 1 : 2 * i + 2, nextBottom = last ? 0 : 2 * i + 3;
    mobius.F.row(2 * i) << top, bottom, nextBottom;
    mobius.F.row(2 * i + 1) << top, nextBottom, nextTop;
  }
  for (const auto& [name, unmendable] :
       {std::pair{"edge of four faces", sharingAnEdge}, std::pair{"mobius strip", mobius}}) {
    SCOPED_TRACE(name);
    Shape mesh = joined(unmendable, kBox);
    // unmendable.F.rows() + 4 is the appended box's fifth face.
    removeFaces(mesh, {unmendable.F.rows() + 4});
    const std::optional<MendedMesh> mended = mendBodies(mesh.V, mesh.F);
    ASSERT_TRUE(mended.has_value());
    const Eigen::Index kept = unmendable.F.rows();
    // The unmendable body's faces must come first and unchanged; the faces after them must form
    // the box closed again, with volume 480.
    EXPECT_EQ(mended->F.topRows(kept), unmendable.F);
    EXPECT_TRUE(closedAndManifold(mended->F, kept));
    EXPECT_NEAR(signedVolume({mended->V, mended->F}, kept), signedVolume(kBox), 1e-5 * signedVolume(kBox));
  }
}

TEST(MendBodies, VertexNumbersOutsideTheRowsThrow) {
  // 8 is one past the box's last vertex, -1 is negative and 99 is far out; each must make
  // mendBodies throw.
  const std::vector<Eigen::RowVector3i> badFaces = {{0, 1, 8}, {-1, 1, 2}, {5, 5, 99}};
  for (const Eigen::RowVector3i& bad : badFaces) {
    Shape mesh = kBox;
    addFace(mesh, bad(0), bad(1), bad(2));
    EXPECT_THROW(mendBodies(mesh.V, mesh.F), std::out_of_range);
  }
}

// A mesh large enough for the face components to run on several threads
// mends to the same mesh on one.
TEST(MendBodies, SameMendOnAnyThreadCount) {
  // 2 + 300 * 149 = 44702 vertices and 300 * 298 = 89400 faces, with holes, a turned face and a
  // face with a repeated corner.
  Shape sphere = uvSphere(300, 150, 50);
  removeFaces(sphere, {1000, 5000});
  turnFace(sphere, 20000);
  addFace(sphere, 10, 11, 11);
  const auto mendOn = [&sphere](unsigned threads) {
    // The count object lives only for this call, so each mend runs under its own thread count.
    const ScopedParallelThreadCount count(threads);
    return mendBodies(sphere.V, sphere.F);
  };
  const std::optional<MendedMesh> one = mendOn(1), several = mendOn(4);
  ASSERT_TRUE(one.has_value() && several.has_value());
  // Exact equality: the threaded mend must match bit for bit, in the same row order.
  EXPECT_EQ(one->V, several->V);
  EXPECT_EQ(one->F, several->F);
  EXPECT_TRUE(closedAndManifold(one->F));
}

}  // namespace volcore
