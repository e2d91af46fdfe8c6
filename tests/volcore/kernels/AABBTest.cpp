#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "TestMeshes.h"
#include "kernels/AABB.h"
#include "kernels/point_triangle_squared_distance.h"
#include "kernels/ray_mesh_intersect.h"
#include "parallel/ParallelThreadCount.h"

namespace volcore {

using kernels::AABB;
using kernels::Hit;
using testmeshes::TestMesh;

namespace {

const float kInfinity = std::numeric_limits<float>::infinity();

// Faces of the subtree below a node, in leaf order.
void leafFaces(const AABB& tree, int32_t index, std::vector<int>& faces) {
  if (tree.is_leaf(index)) {
    faces.push_back(tree.node(index).primitive);
    return;
  }
  if (tree.left(index) == -1) return;
  leafFaces(tree, tree.left(index), faces);
  leafFaces(tree, tree.right(index), faces);
}

std::vector<int> leafFaces(const AABB& tree) {
  std::vector<int> faces;
  leafFaces(tree, tree.root(), faces);
  return faces;
}

Eigen::RowVector3f barycentre(const TestMesh& mesh, int face) {
  return (mesh.V.row(mesh.F(face, 0)) + mesh.V.row(mesh.F(face, 1)) + mesh.V.row(mesh.F(face, 2))) / 3.0f;
}

bool boxHolds(const Eigen::AlignedBox3f& outer, const Eigen::AlignedBox3f& inner) { return outer.contains(inner); }

// Checks every node: leaf boxes hold their face, inner boxes are the union of
// their children's, the left child takes ceil(n/2) faces, and along the
// longest axis of the node's box no left face lies beyond a right face.
void expectWellFormed(const AABB& tree, const TestMesh& mesh, int32_t index) {
  const AABB::Node& node = tree.node(index);
  if (tree.is_leaf(index)) {
    for (int k = 0; k < 3; ++k)
      EXPECT_TRUE(node.box.contains(mesh.V.row(mesh.F(node.primitive, k)).transpose())) << "leaf " << index;
    return;
  }
  const int32_t left = tree.left(index), right = tree.right(index);
  ASSERT_EQ(left, index + 1);
  ASSERT_GT(right, left);
  EXPECT_TRUE(boxHolds(node.box, tree.node(left).box) && boxHolds(node.box, tree.node(right).box));
  EXPECT_TRUE(node.box.isApprox(tree.node(left).box.merged(tree.node(right).box), 0.0f)) << "node " << index;
  std::vector<int> leftFaces, rightFaces;
  leafFaces(tree, left, leftFaces);
  leafFaces(tree, right, rightFaces);
  const size_t count = leftFaces.size() + rightFaces.size();
  EXPECT_EQ(leftFaces.size(), (count + 1) / 2);
  EXPECT_EQ(right, index + 2 * static_cast<int32_t>(leftFaces.size()));
  Eigen::Index axis = 0;
  node.box.diagonal().maxCoeff(&axis);
  float leftMost = -kInfinity, rightLeast = kInfinity;
  for (int f : leftFaces) leftMost = std::max(leftMost, barycentre(mesh, f)(axis));
  for (int f : rightFaces) rightLeast = std::min(rightLeast, barycentre(mesh, f)(axis));
  EXPECT_LE(leftMost, rightLeast) << "node " << index << " axis " << axis;
  expectWellFormed(tree, mesh, left);
  expectWellFormed(tree, mesh, right);
}

std::vector<TestMesh> meshesOfManySizes() {
  std::vector<TestMesh> meshes;
  uint32_t seed = 1;
  for (int faces : {1, 2, 3, 5, 16, 17, 100, 1000, 5000}) meshes.push_back(testmeshes::randomMesh(faces, seed++));
  meshes.push_back(testmeshes::gridMesh(3, 2));
  meshes.push_back(testmeshes::gridMesh(40, 25));
  meshes.push_back(testmeshes::torusMesh(30, 12, 10.0f, 3.0f));
  return meshes;
}

// A point on face f at barycentric weights from the generator, moved off the
// surface by up to `offset` in each coordinate.
Eigen::RowVector3f pointNear(const TestMesh& mesh, int face, std::mt19937& random, float offset) {
  std::uniform_real_distribution<float> unit(0.0f, 1.0f), shift(-offset, offset);
  float u = unit(random), v = unit(random);
  if (u + v > 1) u = 1 - u, v = 1 - v;
  const Eigen::RowVector3f a = mesh.V.row(mesh.F(face, 0)), b = mesh.V.row(mesh.F(face, 1)),
                           c = mesh.V.row(mesh.F(face, 2));
  return a + (b - a) * u + (c - a) * v + Eigen::RowVector3f(shift(random), shift(random), shift(random));
}

float bruteSquaredDistance(const TestMesh& mesh, const Eigen::RowVector3f& p) {
  float best = kInfinity;
  for (int f = 0; f < mesh.F.rows(); ++f) {
    Eigen::RowVector3f closest;
    best =
        std::min(best, kernels::point_triangle_squared_distance(p, mesh.V.row(mesh.F(f, 0)), mesh.V.row(mesh.F(f, 1)),
                                                                mesh.V.row(mesh.F(f, 2)), closest));
  }
  return best;
}

float faceSquaredDistance(const TestMesh& mesh, int face, const Eigen::RowVector3f& p) {
  Eigen::RowVector3f closest;
  return kernels::point_triangle_squared_distance(p, mesh.V.row(mesh.F(face, 0)), mesh.V.row(mesh.F(face, 1)),
                                                  mesh.V.row(mesh.F(face, 2)), closest);
}

std::vector<std::pair<Eigen::RowVector3f, Eigen::RowVector3f>> randomRays(const TestMesh& mesh, int count,
                                                                          uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> coordinate(-12.0f, 12.0f), direction(-1.0f, 1.0f);
  std::uniform_int_distribution<int> face(0, static_cast<int>(mesh.F.rows()) - 1);
  std::vector<std::pair<Eigen::RowVector3f, Eigen::RowVector3f>> rays;
  for (int k = 0; k < count; ++k) {
    const Eigen::RowVector3f origin(coordinate(random), coordinate(random), coordinate(random));
    // Half the rays aim at a face so that most of them hit something.
    const Eigen::RowVector3f dir = k % 2 ? Eigen::RowVector3f(pointNear(mesh, face(random), random, 0.0f) - origin)
                                         : Eigen::RowVector3f(direction(random), direction(random), direction(random));
    rays.emplace_back(origin, dir);
  }
  // Axis-parallel rays, whose inverted direction has infinite components.
  rays.emplace_back(Eigen::RowVector3f(0.1f, 0.2f, -20.0f), Eigen::RowVector3f(0, 0, 1));
  rays.emplace_back(Eigen::RowVector3f(-20.0f, 0.3f, 0.1f), Eigen::RowVector3f(1, 0, 0));
  return rays;
}

// Meshes for the build on several threads, most of them over at least
// kParallelBuildFaces faces: sizes around that threshold, a few faces, equal
// barycentre coordinates (a grid), repeated faces, coordinates that are not
// numbers, and zeros of both signs (a box keeps the first one met).
std::vector<std::pair<std::string, TestMesh>> meshesForTheParallelBuild() {
  const int threshold = static_cast<int>(AABB::kParallelBuildFaces);
  std::vector<std::pair<std::string, TestMesh>> meshes;
  for (int faces : {1, 2, 3, threshold - 1, threshold, threshold + 1, 3 * threshold + 5})
    meshes.push_back({std::to_string(faces) + " random faces", testmeshes::randomMesh(faces, faces)});
  meshes.push_back({"grid", testmeshes::gridMesh(260, 130)});
  TestMesh repeated = testmeshes::randomMesh(threshold / 4, 3);
  repeated.F = kernels::MatrixX3i(repeated.F.replicate(5, 1));
  meshes.push_back({"each face five times", repeated});
  TestMesh notNumbers = testmeshes::randomMesh(threshold + 100, 21);
  for (int v = 0; v < notNumbers.V.rows(); v += 7) notNumbers.V(v, v % 3) = std::numeric_limits<float>::quiet_NaN();
  meshes.push_back({"coordinates that are not numbers", notNumbers});
  TestMesh signedZeros = testmeshes::gridMesh(260, 130);
  for (int v = 0; v < signedZeros.V.rows(); ++v) {
    signedZeros.V(v, 2) = v % 2 ? -0.0f : 0.0f;
    if (signedZeros.V(v, 0) == 0.0f) signedZeros.V(v, 0) = v % 3 ? -0.0f : 0.0f;
  }
  meshes.push_back({"zeros of both signs", signedZeros});
  return meshes;
}

// The bits of a node: its box's corners (zeros of both signs and NaNs told
// apart), its right child and its face.
std::array<uint32_t, 8> nodeBits(const AABB::Node& node) {
  std::array<uint32_t, 8> bits{};
  for (int axis = 0; axis < 3; ++axis) {
    bits[axis] = std::bit_cast<uint32_t>(node.box.min()(axis));
    bits[3 + axis] = std::bit_cast<uint32_t>(node.box.max()(axis));
  }
  bits[6] = static_cast<uint32_t>(node.right);
  bits[7] = static_cast<uint32_t>(node.primitive);
  return bits;
}

void expectSameNodes(const AABB& tree, const AABB& reference) {
  ASSERT_EQ(tree.node_count(), reference.node_count());
  for (int32_t index = 0; index < tree.node_count(); ++index)
    ASSERT_EQ(nodeBits(tree.node(index)), nodeBits(reference.node(index))) << "node " << index;
}

}  // namespace

// Six small triangles, two columns of three:
//   face 0 near (0, 0), face 2 near (0.5, 1), face 4 near (1, 2)
//   face 1 near (10, 0), face 3 near (10.5, 1), face 5 near (11, 2)
// The root's box is longest along x: the three lowest x (0, 2, 4) go left.
// The left column's box is longest along y: ranks 0, 2 | 4, then 0 | 2.
// The right column likewise: 1, 3 | 5, then 1 | 3.
TEST(AABB, HandBuiltTreeFollowsTheSplitRuleAndLeafOrder) {
  const float columnX[6] = {0.0f, 10.0f, 0.5f, 10.5f, 1.0f, 11.0f};
  const float rowY[6] = {0.0f, 0.0f, 1.0f, 1.0f, 2.0f, 2.0f};
  TestMesh mesh;
  mesh.V.resize(18, 3);
  mesh.F.resize(6, 3);
  for (int f = 0; f < 6; ++f) {
    mesh.V.row(3 * f) << columnX[f], rowY[f], 0.0f;
    mesh.V.row(3 * f + 1) << columnX[f] + 0.3f, rowY[f], 0.0f;
    mesh.V.row(3 * f + 2) << columnX[f], rowY[f] + 0.3f, 0.1f;
    mesh.F.row(f) << 3 * f, 3 * f + 1, 3 * f + 2;
  }
  AABB tree;
  int splits = 0;
  tree.init(mesh.V, mesh.F, [&] { ++splits; });

  EXPECT_EQ(splits, 5);
  ASSERT_EQ(tree.node_count(), 11);
  // Depth first: node, left subtree, right subtree.
  const int primitive[11] = {-1, -1, -1, 0, 2, 4, -1, -1, 1, 3, 5};
  const int right[11] = {6, 5, 4, -1, -1, -1, 10, 9, -1, -1, -1};
  for (int32_t index = 0; index < 11; ++index) {
    EXPECT_EQ(tree.node(index).primitive, primitive[index]) << "node " << index;
    EXPECT_EQ(tree.right(index), right[index]) << "node " << index;
  }
  EXPECT_EQ(leafFaces(tree), (std::vector<int>{0, 2, 4, 1, 3, 5}));
  EXPECT_TRUE(tree.node(3).box.isApprox(
      Eigen::AlignedBox3f(Eigen::Vector3f(0, 0, 0), Eigen::Vector3f(0.3f, 0.3f, 0.1f)), 0.0f));
  EXPECT_TRUE(tree.node(0).box.isApprox(
      Eigen::AlignedBox3f(Eigen::Vector3f(0, 0, 0), Eigen::Vector3f(11.3f, 2.3f, 0.1f)), 0.0f));
}

// Twenty long thin triangles spanning x from 0 to 10 at falling heights y:
// every box is longest along x, where all barycentres are equal, so every
// split ranks by face number and the leaves come in face order.
TEST(AABB, EqualCoordinatesRankInFaceOrder) {
  TestMesh mesh;
  mesh.V.resize(60, 3);
  mesh.F.resize(20, 3);
  for (int f = 0; f < 20; ++f) {
    const float y = float(20 - f) * 0.1f;
    mesh.V.row(3 * f) << 0.0f, y, 0.0f;
    mesh.V.row(3 * f + 1) << 10.0f, y, 0.0f;
    mesh.V.row(3 * f + 2) << 0.0f, y + 0.05f, 0.05f;
    mesh.F.row(f) << 3 * f, 3 * f + 1, 3 * f + 2;
  }
  AABB tree;
  tree.init(mesh.V, mesh.F);
  std::vector<int> inFaceOrder(20);
  for (int f = 0; f < 20; ++f) inFaceOrder[f] = f;
  EXPECT_EQ(leafFaces(tree), inFaceOrder);
}

TEST(AABB, TreeOverRandomMeshesIsWellFormed) {
  for (const TestMesh& mesh : meshesOfManySizes()) {
    SCOPED_TRACE(testing::Message() << mesh.F.rows() << " faces");
    AABB tree;
    int splits = 0;
    tree.init(mesh.V, mesh.F, [&] { ++splits; });
    EXPECT_EQ(splits, mesh.F.rows() - 1);
    EXPECT_EQ(tree.node_count(), 2 * mesh.F.rows() - 1);
    std::vector<int> faces = leafFaces(tree);
    std::sort(faces.begin(), faces.end());
    std::vector<int> all(static_cast<size_t>(mesh.F.rows()));
    for (size_t f = 0; f < all.size(); ++f) all[f] = static_cast<int>(f);
    EXPECT_EQ(faces, all);
    expectWellFormed(tree, mesh, tree.root());
  }
}

// The build on several threads makes the tree of the build on one thread,
// node for node and bit for bit, and calls the split hook once per split,
// never twice at once.
TEST(AABB, ParallelBuildMakesTheOneThreadTree) {
  for (const auto& [name, mesh] : meshesForTheParallelBuild()) {
    SCOPED_TRACE(name);
    AABB reference;
    {
      const ScopedParallelThreadCount oneThread(1);
      reference.init(mesh.V, mesh.F);
    }
    for (const unsigned threads : {2u, 3u, 6u, 7u, 8u}) {
      SCOPED_TRACE(testing::Message() << threads << " threads");
      const ScopedParallelThreadCount threadCount(threads);
      AABB tree;
      std::atomic<int> running{0};
      std::atomic<bool> overlapped{false};
      std::atomic<int64_t> splits{0};
      tree.init(mesh.V, mesh.F, [&] {
        if (running.fetch_add(1) != 0) overlapped = true;
        ++splits;
        running.fetch_sub(1);
      });
      EXPECT_FALSE(overlapped);
      EXPECT_EQ(splits, mesh.F.rows() - 1);
      expectSameNodes(tree, reference);
    }
  }
}

// A build on several threads that fails on any of them, at a vertex number
// outside the vertices or in the split hook, throws on the calling thread and
// leaves the empty tree.
TEST(AABB, ParallelBuildFailuresLeaveTheEmptyTree) {
  const TestMesh mesh = testmeshes::randomMesh(2 * static_cast<int>(AABB::kParallelBuildFaces), 4);
  const ScopedParallelThreadCount threadCount(6);
  AABB tree;
  TestMesh badLastFace = mesh;
  badLastFace.F(badLastFace.F.rows() - 1, 2) = static_cast<int32_t>(badLastFace.V.rows());
  EXPECT_THROW(tree.init(badLastFace.V, badLastFace.F), std::out_of_range);
  EXPECT_TRUE(tree.empty());
  // The first split is one of the top levels, the others come from subtrees.
  for (const int64_t failingSplit : {int64_t{1}, int64_t{20000}, mesh.F.rows() - 1}) {
    SCOPED_TRACE(testing::Message() << "split " << failingSplit);
    tree.init(mesh.V, mesh.F);
    std::atomic<int64_t> splits{0};
    EXPECT_THROW(tree.init(mesh.V, mesh.F,
                           [&] {
                             if (++splits == failingSplit) throw std::runtime_error("stopped");
                           }),
                 std::runtime_error);
    EXPECT_TRUE(tree.empty());
  }
}

TEST(AABB, SquaredDistanceIsTheBruteForceMinimum) {
  std::mt19937 random(7);
  for (const TestMesh& mesh : meshesOfManySizes()) {
    SCOPED_TRACE(testing::Message() << mesh.F.rows() << " faces");
    AABB tree;
    tree.init(mesh.V, mesh.F);
    std::uniform_int_distribution<int> face(0, static_cast<int>(mesh.F.rows()) - 1);
    for (int k = 0; k < 60; ++k) {
      const Eigen::RowVector3f p = pointNear(mesh, face(random), random, k % 3 == 0 ? 8.0f : 0.05f);
      int i = -2;
      Eigen::RowVector3f c;
      const float d = tree.squared_distance(mesh.V, mesh.F, p, i, c);
      const float brute = bruteSquaredDistance(mesh, p);
      ASSERT_EQ(d, brute) << "point " << p;
      ASSERT_GE(i, 0);
      EXPECT_EQ(faceSquaredDistance(mesh, i, p), brute);
      EXPECT_EQ((p - c).squaredNorm(), d);
    }
  }
}

TEST(AABB, SquaredDistanceKeepsWithinItsBounds) {
  const TestMesh mesh = testmeshes::randomMesh(2000, 11);
  AABB tree;
  tree.init(mesh.V, mesh.F);
  std::mt19937 random(3);
  std::uniform_int_distribution<int> face(0, 1999);
  for (int k = 0; k < 40; ++k) {
    const Eigen::RowVector3f p = pointNear(mesh, face(random), random, 2.0f);
    const float brute = bruteSquaredDistance(mesh, p);
    if (brute == 0) continue;
    Eigen::RowVector3f c;
    int i = -2;
    // Nothing nearer than the upper bound: the bound comes back, no face.
    EXPECT_EQ(tree.squared_distance(mesh.V, mesh.F, p, 0.0f, brute * 0.5f, i, c), brute * 0.5f);
    EXPECT_EQ(i, -1);
    // A looser upper bound and a lower bound below the minimum: the minimum.
    EXPECT_EQ(tree.squared_distance(mesh.V, mesh.F, p, brute * 0.5f, brute * 2.0f, i, c), brute);
    EXPECT_EQ(faceSquaredDistance(mesh, i, p), brute);
    // A lower bound above the minimum: some face nearer than that bound.
    const float early = tree.squared_distance(mesh.V, mesh.F, p, brute * 4.0f, kInfinity, i, c);
    ASSERT_GE(i, 0);
    EXPECT_LT(early, brute * 4.0f);
    EXPECT_GE(early, brute);
    EXPECT_EQ(faceSquaredDistance(mesh, i, p), early);
    // Crossed bounds: the lower one comes back at once.
    EXPECT_EQ(tree.squared_distance(mesh.V, mesh.F, p, 5.0f, 1.0f, i, c), 5.0f);
    EXPECT_EQ(i, -1);
  }
}

TEST(AABB, AllHitsAreTheBruteForceHitsInLeafOrder) {
  for (const TestMesh& mesh : meshesOfManySizes()) {
    SCOPED_TRACE(testing::Message() << mesh.F.rows() << " faces");
    AABB tree;
    tree.init(mesh.V, mesh.F);
    std::map<int, size_t> leafPosition;
    const std::vector<int> leaves = leafFaces(tree);
    for (size_t k = 0; k < leaves.size(); ++k) leafPosition[leaves[k]] = k;
    size_t hitCount = 0;
    for (const auto& [origin, dir] : randomRays(mesh, 40, 5)) {
      std::vector<Hit> hits, brute;
      const bool any = tree.intersect_ray(mesh.V, mesh.F, origin, dir, hits);
      EXPECT_EQ(any, !hits.empty());
      kernels::ray_mesh_intersect(origin, dir, mesh.V, mesh.F, brute);
      std::set<std::pair<int, float>> found, expected;
      for (const Hit& hit : hits) found.insert({hit.id, hit.t});
      for (const Hit& hit : brute) expected.insert({hit.id, hit.t});
      EXPECT_EQ(found.size(), hits.size());
      EXPECT_EQ(found, expected);
      for (size_t k = 1; k < hits.size(); ++k) EXPECT_LT(leafPosition[hits[k - 1].id], leafPosition[hits[k].id]);
      for (const Hit& hit : hits) EXPECT_EQ(hit.gid, -1);
      hitCount += hits.size();
    }
    if (mesh.F.rows() >= 100) EXPECT_GT(hitCount, 0u);
  }
}

// The faces whose boxes meet a query box (touching counts) are the brute
// force's, in leaf order: boxes around random points, a face's own box, and
// a flat box lying on a face's box.
TEST(AABB, FacesMeetingABoxAreTheBruteForceFacesInLeafOrder) {
  for (const TestMesh& mesh : meshesOfManySizes()) {
    SCOPED_TRACE(testing::Message() << mesh.F.rows() << " faces");
    AABB tree;
    tree.init(mesh.V, mesh.F);
    const auto boxOf = [&](Eigen::Index f) {
      Eigen::AlignedBox3f box;
      for (int k = 0; k < 3; ++k) box.extend(mesh.V.row(mesh.F(f, k)).transpose());
      return box;
    };
    std::vector<Eigen::AlignedBox3f> queries;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-12.0f, 12.0f), half(0.0f, 3.0f);
    for (int k = 0; k < 20; ++k) {
      const Eigen::Vector3f centre(coordinate(random), coordinate(random), coordinate(random));
      queries.emplace_back(centre.array() - half(random), centre.array() + half(random));
    }
    if (mesh.F.rows() > 0) {
      const Eigen::AlignedBox3f face = boxOf(mesh.F.rows() / 2);
      queries.push_back(face);
      queries.emplace_back(Eigen::Vector3f(face.max().x(), face.min().y(), face.min().z()), face.max());
    }
    const std::vector<int> leaves = leafFaces(tree);
    for (const Eigen::AlignedBox3f& query : queries) {
      std::vector<int32_t> found;
      tree.faces_meeting_box(query, found);
      std::vector<int32_t> expected;
      for (const int face : leaves)
        if (boxOf(face).intersects(query)) expected.push_back(face);
      EXPECT_EQ(found, expected);
    }
  }
}

TEST(AABB, FirstHitIsTheNearest) {
  for (const TestMesh& mesh : meshesOfManySizes()) {
    SCOPED_TRACE(testing::Message() << mesh.F.rows() << " faces");
    AABB tree;
    tree.init(mesh.V, mesh.F);
    for (const auto& [origin, dir] : randomRays(mesh, 40, 9)) {
      std::vector<Hit> brute;
      const bool any = kernels::ray_mesh_intersect(origin, dir, mesh.V, mesh.F, brute);
      Hit first;
      ASSERT_EQ(tree.intersect_ray(mesh.V, mesh.F, origin, dir, first), any);
      if (!any) continue;
      EXPECT_EQ(first.t, brute.front().t);
      const auto same = std::find_if(brute.begin(), brute.end(), [&](const Hit& h) { return h.id == first.id; });
      ASSERT_NE(same, brute.end());
      EXPECT_EQ(same->t, first.t);
      EXPECT_EQ(same->u, first.u);
      EXPECT_EQ(same->v, first.v);
    }
  }
}

TEST(AABB, EmptyTreeFindsNothing) {
  const TestMesh mesh = testmeshes::unitCube();
  AABB fresh;
  AABB overNoFaces;
  overNoFaces.init(mesh.V, kernels::MatrixX3i(0, 3));
  for (const AABB* tree : {&fresh, &overNoFaces}) {
    EXPECT_TRUE(tree->empty());
    EXPECT_EQ(tree->node_count(), 1);
    EXPECT_EQ(tree->left(tree->root()), -1);
    std::vector<Hit> hits;
    Hit hit;
    EXPECT_FALSE(
        tree->intersect_ray(mesh.V, mesh.F, Eigen::RowVector3f(0.5f, 0.5f, -1), Eigen::RowVector3f(0, 0, 1), hits));
    EXPECT_TRUE(hits.empty());
    EXPECT_FALSE(
        tree->intersect_ray(mesh.V, mesh.F, Eigen::RowVector3f(0.5f, 0.5f, -1), Eigen::RowVector3f(0, 0, 1), hit));
    int i = 5;
    Eigen::RowVector3f c;
    EXPECT_EQ(tree->squared_distance(mesh.V, mesh.F, Eigen::RowVector3f(0, 0, 0), i, c), kInfinity);
    EXPECT_EQ(i, -1);
    std::vector<int32_t> faces;
    tree->faces_meeting_box(Eigen::AlignedBox3f(Eigen::Vector3f(-1, -1, -1), Eigen::Vector3f(2, 2, 2)), faces);
    EXPECT_TRUE(faces.empty());
  }
}

TEST(AABB, OneFaceMakesOneLeaf) {
  TestMesh mesh = testmeshes::unitCube();
  mesh.F.conservativeResize(1, 3);
  AABB tree;
  int splits = 0;
  tree.init(mesh.V, mesh.F, [&] { ++splits; });
  EXPECT_EQ(splits, 0);
  ASSERT_EQ(tree.node_count(), 1);
  EXPECT_EQ(tree.node(0).primitive, 0);
}

// A tree built over one mesh and handed another: row counts that differ are
// refused before any leaf is read; a face whose vertex numbers do not fit
// the vertices handed in is refused when a query reaches it.
TEST(AABB, RefusesAMeshItWasNotBuiltFrom) {
  const TestMesh mesh = testmeshes::torusMesh(20, 10, 10.0f, 3.0f);
  AABB tree;
  tree.init(mesh.V, mesh.F);
  EXPECT_TRUE(tree.built_from(mesh.V, mesh.F));

  const Eigen::RowVector3f origin(0, 10, -20), dir(0, 0, 1);
  std::vector<Hit> hits;
  Hit hit;
  int i = 0;
  Eigen::RowVector3f c;
  const kernels::MatrixX3i fewerFaces = mesh.F.topRows(mesh.F.rows() / 2);
  const kernels::MatrixX3f fewerVertices = mesh.V.topRows(mesh.V.rows() / 2);
  EXPECT_FALSE(tree.built_from(mesh.V, fewerFaces));
  EXPECT_THROW(tree.intersect_ray(mesh.V, fewerFaces, origin, dir, hits), std::invalid_argument);
  EXPECT_THROW(tree.intersect_ray(mesh.V, fewerFaces, origin, dir, hit), std::invalid_argument);
  EXPECT_THROW(tree.squared_distance(mesh.V, fewerFaces, origin, i, c), std::invalid_argument);
  EXPECT_THROW(tree.squared_distance(fewerVertices, mesh.F, origin, i, c), std::invalid_argument);

  TestMesh edited = mesh;
  edited.V(0, 2) += 1.0f;
  EXPECT_FALSE(tree.built_from(edited.V, edited.F));
  EXPECT_TRUE(tree.built_from(TestMesh(mesh).V, TestMesh(mesh).F));

  kernels::MatrixX3i badIndices = mesh.F;
  badIndices.setConstant(static_cast<int32_t>(mesh.V.rows()) + 5);
  EXPECT_THROW(tree.intersect_ray(mesh.V, badIndices, origin, dir, hits), std::out_of_range);
  EXPECT_THROW(tree.squared_distance(mesh.V, badIndices, origin, i, c), std::out_of_range);
}

TEST(AABB, BuildRefusesVertexNumbersOutsideTheVertices) {
  TestMesh mesh = testmeshes::unitCube();
  AABB tree;
  tree.init(mesh.V, mesh.F);
  for (const int32_t bad : {-1, 8, 1 << 30}) {
    mesh.F(5, 1) = bad;
    EXPECT_THROW(tree.init(mesh.V, mesh.F), std::out_of_range);
    EXPECT_TRUE(tree.empty());
    EXPECT_FALSE(tree.built_from(mesh.V, mesh.F));
  }
}

TEST(AABB, CoordinatesThatAreNotNumbersKeepTheTreeWhole) {
  TestMesh mesh = testmeshes::randomMesh(300, 21);
  for (int v = 0; v < mesh.V.rows(); v += 7) mesh.V(v, v % 3) = std::numeric_limits<float>::quiet_NaN();
  AABB tree;
  int splits = 0;
  tree.init(mesh.V, mesh.F, [&] { ++splits; });
  EXPECT_EQ(splits, 299);
  EXPECT_EQ(leafFaces(tree).size(), 300u);
  std::vector<Hit> hits;
  tree.intersect_ray(mesh.V, mesh.F, Eigen::RowVector3f(0, 0, -20), Eigen::RowVector3f(0, 0, 1), hits);
  int i = 0;
  Eigen::RowVector3f c;
  tree.squared_distance(mesh.V, mesh.F, Eigen::RowVector3f(1, 2, 3), i, c);
}

}  // namespace volcore
