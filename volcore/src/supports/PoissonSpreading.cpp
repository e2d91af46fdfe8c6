// Poisson spreading of support points: every overhang group is cut out into
// its own mesh, refined until its edges are short, weighted by the local
// support spacing and spread by a seed strategy.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <vector>

#include "frame/except.h"
#include "parallel/ParallelThreadCount.h"
#include "parallel/ScratchArray.h"
#include "parallel/parallel_for_loop.h"
#include "supports/SupportPointsAlgo.h"

namespace volcore {

namespace {

using PoissonSpreadingAlgo = SupportPointsAlgo::PoissonSpreadingAlgo;

// Loops over fewer items stay on the calling thread: starting threads costs
// more than the work, and thousands of small groups run side by side instead.
constexpr size_t kSpreadingThreadedSize = 16384;

bool spreadingWorthThreads(size_t itemCount) { return itemCount >= kSpreadingThreadedSize; }

// A refined group mesh may hold at most this many triangles: a model in the
// wrong units would otherwise split until memory runs out.
constexpr int64_t kRefinedTriangleBudget = 50'000'000;

int32_t spreadingRealId(int32_t value) { return value ^ (value >> 31); }

// Builds corner lists (every list ascending, whatever the threads did, so the
// spreading that walks them gives the same points on every run) and opposite
// half-edges of mesh, where the cache is still empty.
void buildOrderedTopology(MTopoCache& topology, const MMesh& mesh) {
  const auto vertexCount = static_cast<int32_t>(mesh.vertices.size());
  const auto cornerCount = static_cast<int32_t>(3 * mesh.triangles.size());
  const auto* F = reinterpret_cast<const int32_t*>(mesh.triangles.data());
  const bool threaded = spreadingWorthThreads(mesh.triangles.size());
  if (topology.cornerLists.data.empty()) {
    topology.BuildVertexOccurencies(vertexCount, cornerCount, F, threaded);
    MPackedInds& lists = topology.cornerLists;
    if (threaded) {
      parallel_for_loop_no_reminder(
          static_cast<unsigned>(vertexCount),
          [&lists](int begin, int end) {
            for (int v = begin; v < end; ++v) {
              int32_t* items = lists.data.data() + lists.offsets[v] + 1;
              std::sort(items, items + lists.Count(v));
            }
          },
          true);
    }
  }
  topology.BuildOppositeIndices(vertexCount, cornerCount, F, threaded);
}

// ---- Refinement layouts ----------------------------------------------------
// Corner symbols of a split triangle: 0, 1, 2 its corners a, b, c; 3, 4, 5 the
// new vertices m0, m1, m2 of edges 0 (a-b), 1 (b-c) and 2 (c-a). A sub
// half-edge is coded slot * 3 + corner: slot 0 is the triangle itself, slot s
// its s-th extra triangle.
struct SplitLayout {
  int triangleCount = 0;
  std::array<std::array<int8_t, 3>, 4> triangles{};
  // The sub half-edges along original edge k, from corner k on: the whole
  // edge, or its half at corner k then the half at corner k + 1.
  std::array<std::array<int8_t, 2>, 3> edgePieces{};
  // Sub half-edges inside the triangle, linked in pairs.
  int innerPairCount = 0;
  std::array<std::array<int8_t, 2>, 3> innerPairs{};
};

constexpr SplitLayout makeSplitLayout(int mask, std::initializer_list<std::array<int8_t, 3>> triangles) {
  SplitLayout layout;
  for (const std::array<int8_t, 3>& triangle : triangles) layout.triangles[layout.triangleCount++] = triangle;
  const int halfEdgeCount = 3 * layout.triangleCount;
  const auto from = [&layout](int h) { return layout.triangles[h / 3][h % 3]; };
  const auto to = [&layout](int h) { return layout.triangles[h / 3][(h + 1) % 3]; };
  for (int h = 0; h < halfEdgeCount; ++h) {
    bool onEdge = false;
    for (int k = 0; k < 3; ++k) {
      const int a = k, b = (k + 1) % 3, m = 3 + k;
      const bool split = (mask >> k) & 1;
      const bool whole = !split && from(h) == a && to(h) == b;
      const bool firstHalf = split && from(h) == a && to(h) == m;
      const bool secondHalf = split && from(h) == m && to(h) == b;
      if (whole || firstHalf) layout.edgePieces[k][0] = static_cast<int8_t>(h);
      if (whole) layout.edgePieces[k][1] = -1;
      if (secondHalf) layout.edgePieces[k][1] = static_cast<int8_t>(h);
      onEdge = onEdge || whole || firstHalf || secondHalf;
    }
    if (onEdge) continue;
    for (int g = h + 1; g < halfEdgeCount; ++g) {
      if (from(g) == to(h) && to(g) == from(h))
        layout.innerPairs[layout.innerPairCount++] = {static_cast<int8_t>(h), static_cast<int8_t>(g)};
    }
  }
  return layout;
}

// Indexed by the split mask (bit k: edge k is split).
constexpr std::array<SplitLayout, 8> kSplitLayouts = {
    makeSplitLayout(0, {{0, 1, 2}}),
    makeSplitLayout(1, {{0, 3, 2}, {3, 1, 2}}),
    makeSplitLayout(2, {{0, 1, 4}, {0, 4, 2}}),
    makeSplitLayout(3, {{0, 3, 4}, {1, 4, 3}, {0, 4, 2}}),
    makeSplitLayout(4, {{0, 1, 5}, {5, 1, 2}}),
    makeSplitLayout(5, {{0, 3, 5}, {1, 5, 3}, {1, 2, 5}}),
    makeSplitLayout(6, {{0, 1, 5}, {1, 4, 5}, {2, 5, 4}}),
    makeSplitLayout(7, {{0, 3, 5}, {1, 4, 3}, {2, 5, 4}, {3, 4, 5}}),
};

// Every sub half-edge lies on one original edge or in one inner pair.
constexpr bool layoutsCoverEveryHalfEdge() {
  for (int mask = 0; mask < 8; ++mask) {
    const SplitLayout& layout = kSplitLayouts[mask];
    int pieces = 0;
    for (int k = 0; k < 3; ++k) pieces += ((mask >> k) & 1) ? 2 : 1;
    if (pieces + 2 * layout.innerPairCount != 3 * layout.triangleCount) return false;
    if (layout.triangleCount != 1 + std::popcount(static_cast<unsigned>(mask))) return false;
  }
  return true;
}
static_assert(layoutsCoverEveryHalfEdge(), "a split layout leaves a sub half-edge unlinked");

// The point that splits the edge from `from` to `to` of squared length
// lengthSq: n = trunc(2 sqrt(lengthSq / maxLengthSq)) pieces rounded down to
// an even split, d = (n div 2) / n of the way (one half for an even n, a
// third for n = 3). Beyond 2^24 pieces d rounds to one half in float anyway.
MVec3f refinementSplitPoint(const MVec3f& from, const MVec3f& to, float lengthSq, float maxLengthSq) {
  const float pieces = 2.0f * std::sqrt(lengthSq / maxLengthSq);
  const int64_t n = pieces < 16777216.0f ? static_cast<int64_t>(pieces) : 16777216;
  float d = n > 0 ? static_cast<float>(n / 2) / static_cast<float>(n) : 0.0f;
  if (d < 1e-8f) d = 0.5f;
  return to * d + from * (1.0f - d);
}

[[noreturn]] void refuseRefinementBudget() {
  throw OperationError("the refined overhang mesh would pass " + std::to_string(kRefinedTriangleBudget) +
                       " triangles (are the model's units right?)");
}

// Refuses a group that has a vertex that is not a finite number, or that the
// refinement would turn into more than the budget of triangles. Every final
// triangle lies inside one original triangle, has edges of at most
// sqrt(maxLengthSq), so an area of at most sqrt(3)/4 maxLengthSq, and at most
// one edge along the original's longest edge: each original triangle ends as
// at least its area over that bound and at least its longest edge over
// sqrt(maxLengthSq) triangles. Returns that lower bound.
double refinedTrianglesLowerBound(const MMesh& mesh, float maxLengthSq) {
  for (const MVec3f& p : mesh.vertices) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
      throw OperationError("an overhang vertex has a coordinate that is not a finite number");
  }
  // Without a positive limit every edge of positive length splits forever.
  if (maxLengthSq <= 0 && !mesh.triangles.empty()) refuseRefinementBudget();
  const double maxLength = std::sqrt(static_cast<double>(maxLengthSq));
  const double maxArea = std::sqrt(3.0) / 4.0 * static_cast<double>(maxLengthSq);
  double lowerBound = 0;
  for (const MIndexedTriangle& t : mesh.triangles) {
    const MVec3d a{mesh.vertices[t[0]].x, mesh.vertices[t[0]].y, mesh.vertices[t[0]].z};
    const MVec3d b{mesh.vertices[t[1]].x, mesh.vertices[t[1]].y, mesh.vertices[t[1]].z};
    const MVec3d c{mesh.vertices[t[2]].x, mesh.vertices[t[2]].y, mesh.vertices[t[2]].z};
    const double area = 0.5 * (b - a).Cross(c - a).Length();
    const double longest =
        std::sqrt(std::max({(b - a).SquaredLength(), (c - b).SquaredLength(), (a - c).SquaredLength()}));
    if (longest > maxLength)
      lowerBound += std::max({area / maxArea, longest / maxLength, 1.0});
    else
      lowerBound += 1;
  }
  if (!(lowerBound <= static_cast<double>(kRefinedTriangleBudget))) refuseRefinementBudget();
  return lowerBound;
}

// A refined mesh has about this many times the lower bound of triangles: its
// triangles end with edges between half the limit and the limit.
constexpr double kRefinedTrianglesPerBound = 4;

// Sets the size of an array that may span tens of megabytes. When it must
// grow, it takes room for `room` elements at once, so that later passes reuse
// its pages instead of faulting in new ones and unmapping the old; new
// storage is advised to be backed by huge pages before it is first touched.
template <class T>
void resizeLarge(std::vector<T>& array, size_t size, size_t room) {
  if (size > array.capacity()) {
    const size_t capacity = std::max(size, room);
    std::vector<T> grown;
    grown.reserve(capacity);
    adviseHugePages(grown.data(), capacity * sizeof(T));
    grown.insert(grown.end(), array.begin(), array.end());
    array.swap(grown);
  }
  array.resize(size);
}

// Refinement passes over a group mesh: in each, every edge longer than the
// limit gets one new vertex, every triangle is replaced by the triangles of
// its split layout, and the opposite half-edges are written for the new
// triangles from those of the pass's start. New vertices and extra triangles
// are numbered in triangle order (per-chunk counts, then prefix sums), so the
// result does not depend on the thread count or timing. The working arrays
// serve all passes, with room for the expected final mesh from the start.
class MeshRefinement {
 public:
  MeshRefinement(MMesh& mesh, MTopoCache& topology, float maxLengthSq, double expectedTriangles)
      : mesh_(mesh),
        topology_(topology),
        maxLengthSq_(maxLengthSq),
        room_(static_cast<size_t>(std::min(expectedTriangles, static_cast<double>(kRefinedTriangleBudget)))),
        chunkCount_(parallelThreadCount()),
        chunkVertices_(chunkCount_, 0),
        chunkTriangles_(chunkCount_, 0) {}

  // False when no edge needed a split (nothing changed).
  bool RunPass() {
    vertexCount_ = static_cast<int32_t>(mesh_.vertices.size());
    triangleCount_ = static_cast<int32_t>(mesh_.triangles.size());
    threaded_ = spreadingWorthThreads(mesh_.triangles.size());
    resizeLarge(masks_, triangleCount_, room_);
    ForEachChunk([this](int begin, int end, unsigned chunk) { DecideSplits(begin, end, chunk); });
    int64_t newVertices = 0, extraTriangles = 0;
    for (unsigned c = 0; c < chunkCount_; ++c) {
      const int64_t vertices = chunkVertices_[c], triangles = chunkTriangles_[c];
      chunkVertices_[c] = newVertices;
      chunkTriangles_[c] = extraTriangles;
      newVertices += vertices;
      extraTriangles += triangles;
    }
    if (newVertices == 0) return false;
    const int64_t passTriangles = triangleCount_ + extraTriangles;
    if (passTriangles > kRefinedTriangleBudget) refuseRefinementBudget();
    // Beyond the expected size, room for one more pass of about four times
    // as many triangles.
    if (static_cast<size_t>(passTriangles) > room_)
      room_ = static_cast<size_t>(std::min<int64_t>(4 * passTriangles, kRefinedTriangleBudget));
    // An edge-connected mesh has at most two vertices more than triangles.
    resizeLarge(mesh_.vertices, vertexCount_ + newVertices, room_ + 2);
    resizeLarge(splitVertices_, 3 * static_cast<size_t>(triangleCount_), 3 * room_);
    resizeLarge(firstExtra_, triangleCount_, room_);
    ForEachChunk([this](int begin, int end, unsigned chunk) { PlaceNewVertices(begin, end, chunk); });
    // The pass's start moves aside; the new arrays take the storage of the
    // previous pass's start.
    previousTriangles_.swap(mesh_.triangles);
    previousOpposites_.swap(topology_.oppositeHalfEdges);
    mesh_.triangles.clear();
    topology_.oppositeHalfEdges.clear();
    resizeLarge(mesh_.triangles, passTriangles, room_);
    resizeLarge(topology_.oppositeHalfEdges, 3 * mesh_.triangles.size(), 3 * room_);
    ForEachChunk([this](int begin, int end, unsigned) { WriteTriangles(begin, end); });
    topology_.cornerLists.offsets.clear();
    topology_.cornerLists.data.clear();
    topology_.largestValence = -1;
    return true;
  }

 private:
  static constexpr uint8_t kOwnedShift = 3;

  template <class Body>
  void ForEachChunk(Body body) {
    parallel_for_loop_no_reminder(static_cast<unsigned>(triangleCount_), chunkCount_, body, threaded_);
  }

  const MVec3f& Position(int32_t vertex) const { return mesh_.vertices[vertex]; }

  // Squared length of edge k of triangle t, from its lower-numbered end to
  // the higher one, so that every triangle of the edge gets the same value.
  float EdgeLengthSq(const MIndexedTriangle& t, int k) const {
    const int32_t a = t[k], b = t[(k + 1) % 3];
    return (Position(std::max(a, b)) - Position(std::min(a, b))).SquaredLength();
  }

  // The owner of an edge is the half-edge with the smallest id of its ring.
  bool OwnsEdge(int32_t h) const {
    const std::vector<int32_t>& opposite = topology_.oppositeHalfEdges;
    for (int32_t x = spreadingRealId(opposite[h]); x != h; x = spreadingRealId(opposite[x])) {
      if (x < h) return false;
    }
    return true;
  }

  void DecideSplits(int begin, int end, unsigned chunk) {
    int64_t newVertices = 0, extraTriangles = 0;
    for (int32_t t = begin; t < end; ++t) {
      uint8_t mask = 0;
      for (int k = 0; k < 3; ++k) {
        const bool split = EdgeLengthSq(mesh_.triangles[t], k) > maxLengthSq_;
        const bool owned = OwnsEdge(3 * t + k);
        if (split) mask |= static_cast<uint8_t>(1 << k);
        if (owned) mask |= static_cast<uint8_t>(1 << (kOwnedShift + k));
        extraTriangles += split;
        newVertices += split && owned;
      }
      masks_[t] = mask;
    }
    chunkVertices_[chunk] = newVertices;
    chunkTriangles_[chunk] = extraTriangles;
  }

  // Numbers the new vertices of the chunk's owned split edges, records each
  // on every half-edge of its edge, and places it by the whole edge of the
  // owner's triangle; also numbers the chunk's extra triangles.
  void PlaceNewVertices(int begin, int end, unsigned chunk) {
    auto nextVertex = static_cast<int32_t>(vertexCount_ + chunkVertices_[chunk]);
    auto nextExtra = static_cast<int32_t>(triangleCount_ + chunkTriangles_[chunk]);
    const std::vector<int32_t>& opposite = topology_.oppositeHalfEdges;
    for (int32_t t = begin; t < end; ++t) {
      firstExtra_[t] = nextExtra;
      nextExtra += kSplitLayouts[masks_[t] & 7].triangleCount - 1;
      const MIndexedTriangle triangle = mesh_.triangles[t];
      for (int k = 0; k < 3; ++k) {
        if (!((masks_[t] >> (kOwnedShift + k)) & 1) || !((masks_[t] >> k) & 1)) continue;
        const int32_t vertex = nextVertex++;
        const int32_t h = 3 * t + k;
        int32_t x = h;
        do {
          splitVertices_[x] = vertex;
          x = spreadingRealId(opposite[x]);
        } while (x != h);
        mesh_.vertices[vertex] = refinementSplitPoint(Position(triangle[k]), Position(triangle[(k + 1) % 3]),
                                                      EdgeLengthSq(triangle, k), maxLengthSq_);
      }
    }
  }

  int32_t SubTriangle(int32_t t, int slot) const { return slot == 0 ? t : firstExtra_[t] + slot - 1; }

  // The sub half-edge of old half-edge x on the part of its edge that starts
  // at vertex `start` (0) or ends there (1); the whole edge when unsplit.
  int32_t Piece(int32_t x, int32_t start, int part) const {
    const int32_t t = x / 3;
    const int k = x % 3;
    const SplitLayout& layout = kSplitLayouts[masks_[t] & 7];
    if ((masks_[t] >> k) & 1) {
      const bool sameDirection = previousTriangles_[t][k] == start;
      part = sameDirection ? part : 1 - part;
    } else {
      part = 0;
    }
    const int code = layout.edgePieces[k][part];
    return 3 * SubTriangle(t, code / 3) + code % 3;
  }

  void WriteTriangles(int begin, int end) {
    std::vector<int32_t>& opposite = topology_.oppositeHalfEdges;
    for (int32_t t = begin; t < end; ++t) {
      const uint8_t splits = masks_[t] & 7;
      const SplitLayout& layout = kSplitLayouts[splits];
      const MIndexedTriangle old = previousTriangles_[t];
      int32_t symbols[6] = {old[0], old[1], old[2], -1, -1, -1};
      for (int k = 0; k < 3; ++k) {
        if ((splits >> k) & 1) symbols[3 + k] = splitVertices_[3 * t + k];
      }
      for (int slot = 0; slot < layout.triangleCount; ++slot) {
        MIndexedTriangle& target = mesh_.triangles[SubTriangle(t, slot)];
        for (int j = 0; j < 3; ++j) target[j] = symbols[layout.triangles[slot][j]];
      }
      for (int p = 0; p < layout.innerPairCount; ++p) {
        const int32_t a = 3 * SubTriangle(t, layout.innerPairs[p][0] / 3) + layout.innerPairs[p][0] % 3;
        const int32_t b = 3 * SubTriangle(t, layout.innerPairs[p][1] / 3) + layout.innerPairs[p][1] % 3;
        opposite[a] = b;
        opposite[b] = a;
      }
      for (int k = 0; k < 3; ++k) {
        if ((masks_[t] >> (kOwnedShift + k)) & 1) LinkEdge(3 * t + k, (splits >> k) & 1);
      }
    }
  }

  // Links the sub half-edges of every member of the ring of owned half-edge
  // h as the old members were linked: pieces on the same part of the edge
  // form a ring of their own, borders stay borders.
  // Each member's pieces are found once, as the ring is walked.
  void LinkEdge(int32_t h, bool split) {
    std::vector<int32_t>& opposite = topology_.oppositeHalfEdges;
    const int32_t start = previousTriangles_[h / 3][h % 3];
    const int parts = split ? 2 : 1;
    const auto piecesOf = [&](int32_t x) {
      return std::array<int32_t, 2>{Piece(x, start, 0), split ? Piece(x, start, 1) : -1};
    };
    const std::array<int32_t, 2> first = piecesOf(h);
    std::array<int32_t, 2> pieces = first;
    int32_t x = h;
    do {
      const int32_t link = previousOpposites_[x];
      const int32_t next = spreadingRealId(link);
      const std::array<int32_t, 2> nextPieces = next == h ? first : piecesOf(next);
      for (int part = 0; part < parts; ++part) opposite[pieces[part]] = link < 0 ? ~nextPieces[part] : nextPieces[part];
      pieces = nextPieces;
      x = next;
    } while (x != h);
  }

  MMesh& mesh_;
  MTopoCache& topology_;
  const float maxLengthSq_;
  // Triangles the working arrays have room for.
  size_t room_;
  const unsigned chunkCount_;
  // At the start of the current pass.
  int32_t vertexCount_ = 0;
  int32_t triangleCount_ = 0;
  bool threaded_ = false;
  // Per chunk: its counts, then (after the prefix sums) its first numbers.
  std::vector<int64_t> chunkVertices_;
  std::vector<int64_t> chunkTriangles_;
  // Per triangle: split bits k and owned bits 3 + k; its first extra triangle.
  std::vector<uint8_t> masks_;
  std::vector<int32_t> firstExtra_;
  // Per old half-edge of a split edge: the edge's new vertex.
  std::vector<int32_t> splitVertices_;
  std::vector<MIndexedTriangle> previousTriangles_;
  std::vector<int32_t> previousOpposites_;
};

// A spreading places at most about this many support points: the overhang
// area over the minimum spacing squared.
constexpr double kSupportPointBudget = 1'000'000;

// The working-space area of the grouped triangles.
double groupedArea(const std::vector<MVec3f>& vertices, const MMeshReference& mesh,
                   const std::vector<int32_t>& faceGroups) {
  double area = 0;
  for (size_t t = 0; t < faceGroups.size(); ++t) {
    if (faceGroups[t] == 0) continue;
    const MIndexedTriangle& triangle = mesh.triangles[t];
    const MVec3f& a = vertices[triangle[0]];
    area += 0.5 * static_cast<double>((vertices[triangle[1]] - a).Cross(vertices[triangle[2]] - a).Length());
  }
  return area;
}

// Refuses, before any refinement, a spreading that would place more points
// than the budget (a minimum spacing of 0 places one on every refined vertex).
void refuseTooManyPoints(double area, float minSpacing) {
  if (area == 0) return;
  const double spacing = minSpacing;
  if (!(area / (spacing * spacing) <= kSupportPointBudget)) {
    throw OperationError("the overhangs would take more than " + std::to_string(static_cast<int>(kSupportPointBudget)) +
                         " support points at this minimum spacing");
  }
}

// Two support points closer than this are one: overhang groups that share a
// vertex both place a point on it.
constexpr double kCoincidentDistance = 1e-5;

// The cube of edge 2 kCoincidentDistance that holds a coordinate, clamped
// far beyond any real model.
int64_t coincidenceCube(float coordinate) {
  constexpr double kFarthestCube = 1e15;
  return static_cast<int64_t>(
      std::clamp(std::floor(coordinate / (2 * kCoincidentDistance)), -kFarthestCube, kFarthestCube));
}

// Drops every point within kCoincidentDistance of a point kept before it.
// Kept points are filed by cube: the points that close to a point lie in its
// cube or, along each axis, in the neighbouring cube on the side it is
// nearer to, so eight cubes hold every candidate.
void dropCoincidentPoints(std::vector<SupportPointsAlgo::SupportPoint>& points) {
  using Cube = std::array<int64_t, 3>;
  const auto hash = [](const Cube& c) {
    return static_cast<size_t>((static_cast<uint64_t>(c[0]) * 73856093u) ^ (static_cast<uint64_t>(c[1]) * 19349663u) ^
                               (static_cast<uint64_t>(c[2]) * 83492791u));
  };
  std::unordered_map<Cube, int32_t, decltype(hash)> newestInCube(points.size(), hash);
  std::vector<int32_t> olderInCube;  // per kept point
  olderInCube.reserve(points.size());
  const auto coincides = [&](const MVec3f& p, const Cube& cube) {
    const auto filed = newestInCube.find(cube);
    for (int32_t k = filed == newestInCube.end() ? -1 : filed->second; k >= 0; k = olderInCube[k]) {
      if ((points[k].position - p).SquaredLength() <= kCoincidentDistance * kCoincidentDistance) return true;
    }
    return false;
  };
  size_t kept = 0;
  for (const SupportPointsAlgo::SupportPoint& point : points) {
    const MVec3f& p = point.position;
    const Cube cube{coincidenceCube(p.x), coincidenceCube(p.y), coincidenceCube(p.z)};
    Cube toward{};
    for (int axis = 0; axis < 3; ++axis) {
      const double within = p[axis] / (2 * kCoincidentDistance) - std::floor(p[axis] / (2 * kCoincidentDistance));
      toward[axis] = within < 0.5 ? -1 : 1;
    }
    bool coincident = false;
    for (int corner = 0; corner < 8 && !coincident; ++corner) {
      Cube neighbour = cube;
      for (int axis = 0; axis < 3; ++axis) neighbour[axis] += ((corner >> axis) & 1) * toward[axis];
      coincident = coincides(p, neighbour);
    }
    if (coincident) continue;
    const auto [filed, first] = newestInCube.try_emplace(cube, static_cast<int32_t>(kept));
    olderInCube.push_back(first ? -1 : filed->second);
    filed->second = static_cast<int32_t>(kept);
    points[kept++] = point;
  }
  points.resize(kept);
}

// Runs task(g) for every algorithm: large groups one after another, each
// using threads inside; small groups side by side on a few threads started
// once, each on its own thread. Every group's result depends on its own data
// only, so the order in which they run changes nothing.
template <class Task>
void forEachSpreadingGroup(std::vector<PoissonSpreadingAlgo>& algos, Task task) {
  std::vector<size_t> smallGroups;
  for (size_t g = 0; g < algos.size(); ++g) {
    if (spreadingWorthThreads(algos[g].groupMesh.triangles.size()))
      task(g);
    else
      smallGroups.push_back(g);
  }
  if (smallGroups.size() < 2) {
    for (const size_t g : smallGroups) task(g);
    return;
  }
  const auto workers = static_cast<unsigned>(std::min<size_t>(parallelThreadCount(), smallGroups.size()));
  std::atomic<size_t> next{0};
  parallel_for_loop_no_reminder(
      workers, workers,
      [&](int, int, unsigned) {
        for (size_t i = next.fetch_add(1); i < smallGroups.size(); i = next.fetch_add(1)) task(smallGroups[i]);
      },
      true);
}

}  // namespace

bool SupportPointsAlgo::PoissonSpreadingAlgo::GeneratePoints() {
  baseVertexCount = static_cast<int32_t>(groupMesh.vertices.size());
  TesselateMesh();
  strategy.reset();
  strategy.reset(options.CreateSpreadingStrategy(this));
  buildOrderedTopology(topology, groupMesh);
  if (!options.GeneratePointsWeight(this)) return false;
  return options.GenerateSupportsPointsByWeight(this);
}

bool SupportPointsAlgo::PoissonSpreadingAlgo::TesselateMesh() {
  const double lowerBound = refinedTrianglesLowerBound(groupMesh, options.maxEdgeLengthSq);
  buildOrderedTopology(topology, groupMesh);
  MeshRefinement refinement(groupMesh, topology, options.maxEdgeLengthSq, kRefinedTrianglesPerBound * lowerBound);
  while (refinement.RunPass()) {
  }
  return true;
}

bool SupportPointsAlgo::PoissonSpreadingAlgo::DefaultGeneratePointsWeight() {
  weights.resize(groupMesh.vertices.size());
  parallel_for_loop_no_reminder(
      static_cast<unsigned>(weights.size()),
      [this](int begin, int end) {
        for (int32_t v = begin; v < end; ++v) {
          const float spacing = options.GetWeightForPoint(this, v);
          weights[v] = spacing * spacing;
        }
      },
      spreadingWorthThreads(weights.size()));
  return true;
}

float SupportPointsAlgo::PoissonSpreadingAlgo::DefaultGetWeightForPoint(int32_t vertex) {
  const float spacing = GetWeightFromMinima(groupMesh.vertices[vertex]);
  return spacing < 0 ? options.maxSpacing : spacing;
}

float SupportPointsAlgo::PoissonSpreadingAlgo::GetWeightFromMinima(const MVec3f& p) const {
  float nearestSq = 3.4028235e38f;
  for (const MVec3f& minimum : minimaPositions) nearestSq = std::min(nearestSq, (p - minimum).SquaredLength());
  if (!(options.minimaRadiusSq > nearestSq)) return -1;
  return options.minSpacing + (options.maxSpacing - options.minSpacing) * std::sqrt(nearestSq / options.minimaRadiusSq);
}

bool SupportPointsAlgo::PoissonSpreadingAlgo::DefaultGenerateSupportsPointsByWeight() {
  if (!strategy) return false;
  strategy->initialize(this);
  strategy->addInitialSeeds();
  for (int seed = strategy->getSeed(); seed >= 0; seed = strategy->getSeed()) strategy->processSeed(seed);
  strategy->finalize();
  return true;
}

SupportPointsAlgo::ISpreadingStrategy* SupportPointsAlgo::PoissonSpreadingAlgo::DefaultCreateSpreadingStrategy() {
  return new SimpleSpreadingStrategy();
}

bool SupportPointsAlgo::GeneratePoissonSpreadingAlgosByGroup(std::vector<PoissonSpreadingAlgo>& algos) {
  algos.clear();
  algos.resize(std::max(groupCount, 0));
  std::vector<int32_t> groupSizes(algos.size(), 0);
  for (const int32_t g : faceGroups) {
    if (g > 0 && g <= groupCount) ++groupSizes[g - 1];
  }
  for (size_t g = 0; g < algos.size(); ++g) algos[g].groupMesh.triangles.reserve(groupSizes[g]);
  const auto* triangles = mesh.triangles;
  for (size_t t = 0; t < faceGroups.size(); ++t) {
    if (faceGroups[t] > 0 && faceGroups[t] <= groupCount)
      algos[faceGroups[t] - 1].groupMesh.triangles.push_back(triangles[t]);
  }
  if (groupCount < 1) return true;

  // Per input vertex: the group that last counted it (positive), then the
  // complement of its number in that group.
  std::vector<int32_t> localNumbers(vertices.size(), 0);
  std::vector<uint8_t> isMinimum(vertices.size(), 0);
  for (const int32_t v : minimaVertices) isMinimum[v] = 1;
  for (size_t g = 0; g < algos.size(); ++g) {
    PoissonSpreadingAlgo& algo = algos[g];
    const auto stamp = static_cast<int32_t>(g + 1);
    int32_t count = 0;
    for (const MIndexedTriangle& t : algo.groupMesh.triangles) {
      for (int k = 0; k < 3; ++k) {
        if (localNumbers[t[k]] != stamp) ++count, localNumbers[t[k]] = stamp;
      }
    }
    algo.groupMesh.vertices.reserve(count);
    for (MIndexedTriangle& t : algo.groupMesh.triangles) {
      for (int k = 0; k < 3; ++k) {
        const int32_t input = t[k];
        if (localNumbers[input] == stamp) {
          const auto local = static_cast<int32_t>(algo.groupMesh.vertices.size());
          localNumbers[input] = ~local;
          algo.groupMesh.vertices.push_back(vertices[input]);
          if (isMinimum[input]) {
            algo.minimaVertices.push_back(local);
            algo.minimaPositions.push_back(vertices[input]);
          }
        }
        t[k] = ~localNumbers[input];
      }
    }
    algo.options = options;
  }
  forEachSpreadingGroup(algos, [&algos](size_t g) { buildOrderedTopology(algos[g].topology, algos[g].groupMesh); });
  return true;
}

bool SupportPointsAlgo::ComputePointsByPoissonSpreading() {
  refuseTooManyPoints(groupedArea(vertices, mesh, faceGroups), options.minSpacing);
  std::vector<PoissonSpreadingAlgo> algos;
  GeneratePoissonSpreadingAlgosByGroup(algos);
  std::vector<uint8_t> succeeded(algos.size(), 0);
  forEachSpreadingGroup(algos, [&algos, &succeeded](size_t g) { succeeded[g] = algos[g].GeneratePoints(); });
  supportPoints.clear();
  size_t total = 0;
  for (size_t g = 0; g < algos.size(); ++g) total += succeeded[g] ? algos[g].supportPoints.size() : 0;
  supportPoints.reserve(total);
  bool any = false;
  for (size_t g = 0; g < algos.size(); ++g) {
    if (!succeeded[g]) continue;
    supportPoints.insert(supportPoints.end(), algos[g].supportPoints.begin(), algos[g].supportPoints.end());
    any = true;
  }
  dropCoincidentPoints(supportPoints);
  return any;
}

}  // namespace volcore
