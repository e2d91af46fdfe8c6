// The query tree and the mesh/plane cut on large tori:
// - the tree build over 2,000,000 triangles, faces in mesh order and shuffled,
//   on 1 to 8 threads (the argument);
// - on one thread, a squared-distance query from a point near the surface
//   and a ray query (all hits, and the first hit) on 1,000,000 triangles;
// - one cut of the 1,000,000-triangle torus by a plane into paths.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "../../tests/volcore/kernels/TestMeshes.h"
#include "kernels/AABB.h"
#include "meshplane/IntersectionMeshPlane.h"
#include "parallel/ParallelThreadCount.h"

namespace volcore {

using testmeshes::TestMesh;

namespace {

// 2 * nu * nv triangles.
const TestMesh& torus(int nu, int nv) {
  // Each (nu, nv) torus is built once and kept for the whole process. A lookup scans the sizes
  // already made.
  static std::vector<std::pair<std::pair<int, int>, TestMesh>> made;
  for (const auto& [size, mesh] : made)
    if (size == std::make_pair(nu, nv)) return mesh;
  made.push_back({{nu, nv}, testmeshes::torusMesh(nu, nv, 100.0f, 30.0f)});
  return made.back().second;
}

const TestMesh& shuffledTorus() {
  static const TestMesh mesh = [] {
    // The 1000 x 1000 torus (2,000,000 faces) is copied, then its faces are permuted with the
    // fixed seed 42, so every run builds over the same order.
    TestMesh shuffled = torus(1000, 1000);
    std::vector<int> order(static_cast<size_t>(shuffled.F.rows()));
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(42));
    // The original faces are copied first, because rows of shuffled.F are overwritten while the
    // permutation still reads them.
    const kernels::MatrixX3i faces = shuffled.F;
    for (size_t f = 0; f < order.size(); ++f) shuffled.F.row(static_cast<Eigen::Index>(f)) = faces.row(order[f]);
    return shuffled;
  }();
  return mesh;
}

const kernels::AABB& treeOver(const TestMesh& mesh) {
  // Trees are keyed by the mesh's address, so each mesh object gets one tree. Another mesh with
  // the same content would get a tree of its own.
  static std::vector<std::pair<const TestMesh*, kernels::AABB>> built;
  for (const auto& [of, tree] : built)
    if (of == &mesh) return tree;
  // The tree is placed in the vector first and then initialised there.
  built.emplace_back(&mesh, kernels::AABB());
  built.back().second.init(mesh.V, mesh.F);
  return built.back().second;
}

// The thread counts of the builds.
void buildThreadCounts(benchmark::internal::Benchmark* build) {
  // Each count registers a separate run, taken by BuildTree as state.range(0).
  for (const int threads : {1, 2, 4, 6, 8}) build->Arg(threads);
}

// Builds on as many threads as the benchmark's argument.
void BuildTree(benchmark::State& state, const TestMesh& mesh) {
  // The argument's thread count holds while this object lives, which covers every timed build
  // below.
  const ScopedParallelThreadCount threads(static_cast<unsigned>(state.range(0)));
  for (auto _ : state) {
    kernels::AABB tree;
    long splits = 0;
    // The callback counts splits. DoNotOptimize on the count keeps the callback's work in the
    // timing.
    tree.init(mesh.V, mesh.F, [&] { ++splits; });
    benchmark::DoNotOptimize(splits);
  }
  state.counters["triangles"] = static_cast<double>(mesh.F.rows());
}
void BM_TreeBuild2M(benchmark::State& state) { BuildTree(state, torus(1000, 1000)); }
void BM_TreeBuild2MShuffled(benchmark::State& state) { BuildTree(state, shuffledTorus()); }

// Points within 0.5 of the surface (tube radius 30).
std::vector<Eigen::RowVector3f> pointsNearSurface(const TestMesh& mesh, int count) {
  // The fixed seed gives the same 4096 points on every run. Each coordinate moves by at most 0.5
  // from a random vertex.
  std::mt19937 random(5);
  std::uniform_int_distribution<int> vertex(0, static_cast<int>(mesh.V.rows()) - 1);
  std::uniform_real_distribution<float> offset(-0.5f, 0.5f);
  std::vector<Eigen::RowVector3f> points;
  for (int k = 0; k < count; ++k)
    points.push_back(mesh.V.row(vertex(random)) + Eigen::RowVector3f(offset(random), offset(random), offset(random)));
  return points;
}

void BM_SquaredDistanceNearSurface1M(benchmark::State& state) {
  const TestMesh& mesh = torus(1000, 500);
  const kernels::AABB& tree = treeOver(mesh);
  const std::vector<Eigen::RowVector3f> points = pointsNearSurface(mesh, 4096);
  size_t k = 0;
  for (auto _ : state) {
    // face and closest receive the query's outputs. Only the returned squared distance is kept
    // alive.
    int face = -1;
    Eigen::RowVector3f closest;
    benchmark::DoNotOptimize(tree.squared_distance(mesh.V, mesh.F, points[k++ % points.size()], face, closest));
  }
}

// Rays from outside the torus towards random points near its surface.
std::vector<std::pair<Eigen::RowVector3f, Eigen::RowVector3f>> raysAtSurface(const TestMesh& mesh, int count) {
  std::mt19937 random(6);
  std::uniform_real_distribution<float> coordinate(-200.0f, 200.0f);
  std::vector<std::pair<Eigen::RowVector3f, Eigen::RowVector3f>> rays;
  for (const Eigen::RowVector3f& target : pointsNearSurface(mesh, count)) {
    // Origins lie at z = 150, above the tube's top at z = 30, spread over a 400 x 400 square. Each
    // direction is normalised towards its target.
    const Eigen::RowVector3f origin(coordinate(random), coordinate(random), 150.0f);
    rays.emplace_back(origin, (target - origin).normalized());
  }
  return rays;
}

void BM_RayAllHits1M(benchmark::State& state) {
  const TestMesh& mesh = torus(1000, 500);
  const kernels::AABB& tree = treeOver(mesh);
  const auto rays = raysAtSurface(mesh, 4096);
  std::vector<kernels::Hit> hits;
  size_t k = 0, hitCount = 0;
  for (auto _ : state) {
    const auto& [origin, dir] = rays[k++ % rays.size()];
    tree.intersect_ray(mesh.V, mesh.F, origin, dir, hits);
    hitCount += hits.size();
  }
  // k equals the number of iterations run, so this is the mean number of hits per ray.
  state.counters["hits/ray"] = static_cast<double>(hitCount) / static_cast<double>(k);
}

void BM_RayFirstHit1M(benchmark::State& state) {
  const TestMesh& mesh = torus(1000, 500);
  const kernels::AABB& tree = treeOver(mesh);
  const auto rays = raysAtSurface(mesh, 4096);
  size_t k = 0;
  for (auto _ : state) {
    const auto& [origin, dir] = rays[k++ % rays.size()];
    kernels::Hit hit;
    // The overload taking one Hit reports only the first hit along the ray.
    benchmark::DoNotOptimize(tree.intersect_ray(mesh.V, mesh.F, origin, dir, hit));
  }
}

// One horizontal cut through the tube, which crosses the torus in two rings.
void BM_PlaneCut1M(benchmark::State& state) {
  using namespace Tarvo3D::LibrariesLEGACY::Math;
  const TestMesh& mesh = torus(1000, 500);
  const kernels::AABB& tree = treeOver(mesh);
  // An empty component vector is passed to Execute.
  const Eigen::VectorXi noComponents;
  size_t crossings = 0, k = 0;
  for (auto _ : state) {
    std::vector<IntersectionOnFace> records;
    Paths paths, normals;
    // The height cycles over -20 to 20 in steps of 1 (k = 20 gives 0). These 41 heights all lie
    // within the tube radius of 30.
    const float height = -20.0f + static_cast<float>(k++ % 41);
    IntersectionMeshPlane::Execute(mesh.V, mesh.F, tree, noComponents, {0, 0, height}, {0, 0, 1}, false, records);
    IntersectionMeshPlane::EvaluatePaths(records, paths, normals);
    crossings += records.size();
  }
  // The mean number of intersection records per cut.
  state.counters["crossings"] = static_cast<double>(crossings) / static_cast<double>(k);
}

}  // namespace

// A fixed 3 iterations per thread count, since one build over 2,000,000 triangles runs in
// milliseconds.
BENCHMARK(BM_TreeBuild2M)->ArgName("threads")->Apply(buildThreadCounts)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TreeBuild2MShuffled)
    ->ArgName("threads")
    ->Apply(buildThreadCounts)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_SquaredDistanceNearSurface1M)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RayAllHits1M)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RayFirstHit1M)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlaneCut1M)->Unit(benchmark::kMillisecond);

}  // namespace volcore

// Supplies main for this benchmark binary.
BENCHMARK_MAIN();
