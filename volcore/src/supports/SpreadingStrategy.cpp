// The breadth-first seed spreading over one refined group mesh.
#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

#include "supports/SupportPointsAlgo.h"

namespace volcore {

// Every buffer is sized to the group mesh as it stands now, so the mesh must not gain vertices
// between this call and finalize.
void SupportPointsAlgo::SimpleSpreadingStrategy::initialize(PoissonSpreadingAlgo* spreadAlgo) {
  seeds.clear();
  seeds.reserve(1000);
  initialSeedCount = 0;
  nextSeed = 0;
  queue.clear();
  queue.reserve(spreadAlgo->groupMesh.vertices.size());
  vertexStates.assign(spreadAlgo->groupMesh.vertices.size(), 0);
  algo = spreadAlgo;
}

void SupportPointsAlgo::SimpleSpreadingStrategy::addInitialSeeds() {
  const std::vector<MVec3f>& positions = algo->groupMesh.vertices;
  // finalize treats the first initialSeedCount seeds as minima and keeps their vertex on the
  // point.
  initialSeedCount = static_cast<int32_t>(algo->minimaVertices.size());
  if (initialSeedCount > 0) {
    // The minima from the lowest up; equal heights keep the list's order.
    std::vector<int32_t> order(algo->minimaVertices.size());
    std::iota(order.begin(), order.end(), 0);
    // Ordering by height, e.g. minima at z 3, 1, 1, gives seeds 1, 2, 0.
    std::stable_sort(order.begin(), order.end(),
                     [this](int32_t a, int32_t b) { return algo->minimaPositions[a].z < algo->minimaPositions[b].z; });
    for (const int32_t i : order) addSeed(algo->minimaVertices[i]);
    return;
  }
  // Without minima: the lowest vertex from before the refinement.
  const int32_t baseCount = std::min(algo->baseVertexCount, static_cast<int32_t>(positions.size()));
  // A mesh with no vertices from before refinement gets no seed.
  if (baseCount <= 0) return;
  int32_t lowest = 0;
  for (int32_t v = 1; v < baseCount; ++v) {
    // The comparison is strict, so with heights 3, 1, 1 vertex 1 wins.
    if (positions[v].z < positions[lowest].z) lowest = v;
  }
  addSeed(lowest);
}

void SupportPointsAlgo::SimpleSpreadingStrategy::addSeed(int vertex) {
  // Seeds are never duplicated, so each vertex is spread from at most once.
  if (vertexStates[vertex] & SeedVertex) return;
  seeds.push_back(vertex);
  vertexStates[vertex] |= SeedVertex;
}

int SupportPointsAlgo::SimpleSpreadingStrategy::getSeed() {
  // A negative answer ends the driver's loop; seeds added by processSeed are handed out in turn.
  if (nextSeed >= static_cast<int32_t>(seeds.size())) return -1;
  return seeds[nextSeed++];
}

void SupportPointsAlgo::SimpleSpreadingStrategy::processSeed(int seed) {
  queue.clear();
  // A seed already covered by an earlier seed spreads nothing and stays out of the results.
  if (vertexStates[seed] & CoveredVertex) return;
  const std::vector<MVec3f>& positions = algo->groupMesh.vertices;
  const std::vector<float>& weights = algo->weights;
  const auto* triangles = reinterpret_cast<const int32_t*>(algo->groupMesh.triangles.data());
  const MPackedInds& cornerLists = algo->topology.cornerLists;
  const MVec3f& origin = positions[seed];
  const float seedWeight = weights[seed];
  vertexStates[seed] |= QueuedVertex;
  queue.push_back(seed);
  // Covers x when it lies within the spacing of both the seed and x itself,
  // measured from the seed; the first vertices beyond become seeds.
  const auto examine = [&](int32_t x) {
    if (vertexStates[x] & QueuedVertex) return;
    // Weights are squared spacings. For a seed weight of 4 and an x weight of 9: at distance 1.5,
    // 2.25 < 4 and x is covered; at 2.5, 6.25 is not below 4 and x becomes a seed.
    if ((positions[x] - origin).SquaredLength() < std::min(seedWeight, weights[x])) {
      vertexStates[x] |= CoveredVertex | QueuedVertex;
      queue.push_back(x);
    } else {
      addSeed(x);
    }
  };
  // This loop uses an index, not iterators, because the queue grows while it is read.
  for (size_t i = 0; i < queue.size(); ++i) {
    const int32_t u = queue[i];
    const int32_t* corners = cornerLists.Items(u);
    for (int32_t j = 0; j < cornerLists.Count(u); ++j) {
      // A corner is 3 * triangle + k; the next two lines read the following and previous corners,
      // e.g. k = 2 gives corners 0 and 1.
      const int32_t k = corners[j] % 3;
      const int32_t* triangle = triangles + (corners[j] - k);
      examine(triangle[k == 2 ? 0 : k + 1]);
      examine(triangle[k == 0 ? 2 : k - 1]);
    }
  }
  // Only the queued bit is cleared, so later seeds can reach these vertices again while the
  // covered bit stays.
  for (const int32_t v : queue) vertexStates[v] &= static_cast<uint8_t>(~QueuedVertex);
}

void SupportPointsAlgo::SimpleSpreadingStrategy::finalize() {
  const MMesh& groupMesh = algo->groupMesh;
  std::vector<SupportPoint>& points = algo->supportPoints;
  points.clear();
  points.reserve(groupMesh.vertices.size() / 10);
  for (size_t i = 0; i < seeds.size(); ++i) {
    const int32_t v = seeds[i];
    if (vertexStates[v] & CoveredVertex) continue;
    // Only points from minima keep a vertex; all others get -1.
    const int32_t vertex = static_cast<int32_t>(i) < initialSeedCount ? v : -1;
    points.push_back({groupMesh.vertices[v], groupMesh.ComputeVertexNormal(v, algo->topology.cornerLists), vertex});
  }
}

}  // namespace volcore
