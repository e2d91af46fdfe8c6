#include "painting/paintAroundPoint.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

#include "analysis/analyzeMesh.h"
#include "frame/except.h"
#include "kernels/AABB.h"
#include "mesh/Mesh.h"
#include "mesh/getFaceNormal.h"
#include "parallel/parallel_for_loop.h"

namespace volcore {

namespace {

using Vertices = Eigen::Map<const kernels::MatrixX3f>;
using Faces = Eigen::Map<const kernels::MatrixX3i>;

// Lists are painted on threads only past this many entries.
constexpr size_t kThreadedListLength = 1000;
// The mark of a vertex or face met by a flood, in its working bytes.
constexpr uint8_t kVisited = 0x20;

// Fails the call unless the mesh, the face and the state the flood reads
// belong together: a face -1 is replaced by the nearest face of the tree.
int32_t checkedSeedFace(const TempJSMesh& view, const Vertices& V, const Faces& F, const PaintAroundPointRequest& r) {
  r.colors.RequireBytesFor(view.VertexCount());
  if (!view.indicesInRange) throw OperationError("triangle index out of range");
  if (view.VertexCount() >= INT32_MAX || 3 * view.TriangleCount() >= INT32_MAX)
    throw std::length_error("too many triangles or vertices to paint");
  int32_t face = r.face;
  if (face == -1) {
    const std::shared_ptr<const kernels::AABB> tree = view.mesh->queryTree;
    if (!tree || !tree->built_from(V, F)) throw OperationError("no query tree built from this mesh");
    Eigen::RowVector3f closest;
    tree->squared_distance(V, F, r.point, face, closest);
  }
  if (face < 0 || face >= F.rows()) throw OperationError("face out of range");
  return face;
}

bool walksNeighbours(int32_t floodType) {
  return floodType >= static_cast<int32_t>(SetColorsFloodType::FloodConnectedSphere) &&
         floodType <= static_cast<int32_t>(SetColorsFloodType::FloodAreaNormal);
}

void requireTopologyOf(const TempJSMesh& view, const MTopoCache& cache) {
  const bool counts = cache.cornerLists.offsets.size() == view.VertexCount() + 1 &&
                      cache.oppositeHalfEdges.size() == 3 * view.TriangleCount();
  if (!counts || view.mesh->topoCacheSource != topologySourceOf(view))
    throw OperationError("no topology cache built from this mesh");
}

// One call's flood: the mesh, the cache, the request and its working state.
class PointFlood {
 public:
  PointFlood(const Vertices& V, const Faces& F, const MTopoCache& cache, const PaintAroundPointRequest& request,
             int32_t seed)
      : V_(V),
        F_(F),
        cache_(cache),
        request_(request),
        radiusSquared_(request.radius * request.radius),
        seed_(seed),
        seedCorners_{F(seed, 0), F(seed, 1), F(seed, 2)} {}

  PaintPoint Run() {
    switch (static_cast<SetColorsFloodType>(request_.floodType)) {
      case SetColorsFloodType::FloodSphere:
        sphere();
        break;
      case SetColorsFloodType::FloodConnectedSphere:
        connectedSphere();
        break;
      case SetColorsFloodType::FloodPathStack:
      case SetColorsFloodType::FloodPathQueue:
        pathQueue();
        break;
      case SetColorsFloodType::FloodNormalToNeighbour:
      case SetColorsFloodType::FloodNormalToSeed:
        paintFaceCorners(normalFlood());
        break;
      case SetColorsFloodType::FloodAreaNormal:
        return areaNormal();
    }
    return PaintPoint::Zero();
  }

 private:
  PaintPoint transformed(int32_t v) const { return multiplyMatrix(PaintPoint(V_.row(v)), request_.transform); }
  float squaredDistanceToPoint(int32_t v) const { return (request_.point - transformed(v)).squaredNorm(); }
  bool insideSphere(int32_t v) const { return squaredDistanceToPoint(v) < radiusSquared_; }
  void paint(int32_t v) const { request_.paint.Paint(request_.colors.bytes[v]); }

  // Calls visit(w) for each corner w of each face around v, w != v, in the
  // order of v's corner list.
  template <class Visit>
  void forEachNeighbour(int32_t v, Visit&& visit) const {
    const int32_t count = cache_.cornerLists.Count(v);
    const int32_t* corners = cache_.cornerLists.Items(v);
    for (int32_t j = 0; j < count; ++j) {
      const int32_t face = corners[j] / 3;
      for (int k = 0; k < 3; ++k) {
        const int32_t w = F_(face, k);
        if (w != v) visit(w);
      }
    }
  }

  // Paints a list of distinct vertices, split over threads when `threaded`.
  void paintDistinctVertices(const std::vector<int32_t>& vertices, bool threaded) const {
    if (vertices.empty()) return;
    parallel_for_loop_no_reminder(
        static_cast<unsigned>(vertices.size()),
        [this, &vertices](int begin, int end) {
          for (int i = begin; i < end; ++i) paint(vertices[i]);
        },
        threaded);
  }

  // The seed corners once each, in order: a degenerate seed face repeats one.
  std::vector<int32_t> distinctSeedCorners() const {
    std::vector<int32_t> seeds;
    for (int32_t c : seedCorners_) {
      if (std::find(seeds.begin(), seeds.end(), c) == seeds.end()) seeds.push_back(c);
    }
    return seeds;
  }

  // The seed corners first, then every vertex inside, split over the threads.
  void sphere() const {
    for (int32_t c : seedCorners_) paint(c);
    parallel_for_loop_no_reminder(
        static_cast<unsigned>(V_.rows()),
        [this](int begin, int end) {
          for (int v = begin; v < end; ++v) {
            if (insideSphere(v)) paint(v);
          }
        },
        true);
  }

  // Each vertex met is tested once: one outside the sphere is never tested
  // again, and stops the flood there.
  void connectedSphere() const {
    std::vector<uint8_t> marks(V_.rows(), 0);
    std::vector<int32_t> list = distinctSeedCorners();
    list.reserve(V_.rows());
    for (int32_t c : list) marks[c] = kVisited;
    for (size_t i = 0; i < list.size(); ++i) {
      forEachNeighbour(list[i], [&](int32_t w) {
        if (marks[w] & kVisited) return;
        marks[w] = kVisited;
        if (insideSphere(w)) list.push_back(w);
      });
    }
    paintDistinctVertices(list, list.size() > kThreadedListLength);
  }

  // Path floods: distances start at 10 x radius, which no accepted path
  // reaches; a seed starts at its straight distance to the point.
  std::vector<float> seededDistances() const {
    std::vector<float> distance(V_.rows(), 10 * request_.radius);
    for (int32_t c : seedCorners_) distance[c] = std::sqrt(squaredDistanceToPoint(c));
    return distance;
  }

  // Shortens the paths through v's neighbours; improved(w) is called for
  // each neighbour whose path became shorter and stays below the radius.
  template <class Improved>
  void relax(int32_t v, std::vector<float>& distance, Improved&& improved) const {
    const PaintPoint from = transformed(v);
    forEachNeighbour(v, [&](int32_t w) {
      const float d = (transformed(w) - from).norm() + distance[v];
      if (d >= distance[w] || d >= request_.radius) return;
      distance[w] = d;
      improved(w);
    });
  }

  // Both path floods, breadth first: the queue is read from its start while
  // it grows and keeps every entry; a vertex improved while not waiting is
  // appended again. The order of the relaxations does not change the set of
  // vertices whose shortest path stays below the radius, so the stack type
  // takes this order too: depth first, each vertex is relaxed again and
  // again (seconds on a region of 50,000 vertices).
  void pathQueue() const {
    std::vector<float> distance = seededDistances();
    std::vector<int32_t> waitingAt(V_.rows(), -1);
    std::vector<int32_t> queue(seedCorners_, seedCorners_ + 3);
    queue.reserve(1024);
    for (size_t i = 0; i < queue.size(); ++i) {
      const int32_t v = queue[i];
      waitingAt[v] = -1;
      relax(v, distance, [&](int32_t w) {
        if (waitingAt[w] < 0) {
          waitingAt[w] = static_cast<int32_t>(queue.size());
          queue.push_back(w);
        }
      });
    }
    // A vertex queued twice is painted from its first entry only, so that no
    // byte is painted by two threads; every waiting mark is -1 again here.
    size_t distinct = 0;
    for (int32_t v : queue) {
      if (waitingAt[v] == -1) {
        waitingAt[v] = 0;
        queue[distinct++] = v;
      }
    }
    queue.resize(distinct);
    paintDistinctVertices(queue, true);
  }

  // Grows a list of faces from the seed across shared edges (every face of
  // an edge's ring), each face tested by passes(reference, g) with the
  // reference of the face being expanded; a face that fails stays unmarked
  // and may be tested again from another face.
  template <class Reference, class Passes>
  std::vector<int32_t> faceFlood(Reference&& referenceOf, Passes&& passes) const {
    const std::vector<int32_t>& opposite = cache_.oppositeHalfEdges;
    const auto decode = [](int32_t x) { return x >= 0 ? x : ~x; };
    const auto halfEdgeCount = static_cast<int64_t>(opposite.size());
    std::vector<uint8_t> marks(F_.rows(), 0);
    std::vector<int32_t> list{seed_};
    list.reserve(F_.rows());
    marks[seed_] = kVisited;
    for (size_t i = 0; i < list.size(); ++i) {
      const int32_t f = list[i];
      const auto reference = referenceOf(f);
      for (int32_t h = 3 * f; h < 3 * f + 3; ++h) {
        int64_t steps = 0;
        for (int32_t cur = decode(opposite[h]); cur != h; cur = decode(opposite[cur])) {
          // A ring that does not come back to h would be a broken cache.
          if (cur < 0 || cur >= halfEdgeCount || ++steps > halfEdgeCount)
            throw std::logic_error("broken opposite half-edge ring");
          const int32_t g = cur / 3;
          if (marks[g] & kVisited || !passes(reference, g)) continue;
          marks[g] = kVisited;
          list.push_back(g);
        }
      }
    }
    return list;
  }

  Eigen::Vector3f normalOf(int32_t face) const { return getFaceNormal(V_, F_, face); }

  std::vector<int32_t> normalFlood() const {
    const float angle = request_.radius;
    const auto withinAngle = [this, angle](const Eigen::Vector3f& a, int32_t g) {
      const Eigen::Vector3f b = normalOf(g);
      return std::atan2(a.cross(b).norm(), a.dot(b)) <= angle;
    };
    if (request_.floodType == static_cast<int32_t>(SetColorsFloodType::FloodNormalToNeighbour))
      return faceFlood([this](int32_t f) { return normalOf(f); }, withinAngle);
    const Eigen::Vector3f seedNormal = normalOf(seed_);
    return faceFlood([&seedNormal](int32_t) { return seedNormal; }, withinAngle);
  }

  // The corners of the listed faces, each vertex once, so that no byte is
  // painted by two threads.
  void paintFaceCorners(const std::vector<int32_t>& faces) const {
    std::vector<uint8_t> listed(V_.rows(), 0);
    std::vector<int32_t> vertices;
    vertices.reserve(faces.size() + 2);
    for (int32_t f : faces) {
      for (int k = 0; k < 3; ++k) {
        const int32_t v = F_(f, k);
        if (listed[v]) continue;
        listed[v] = 1;
        vertices.push_back(v);
      }
    }
    paintDistinctVertices(vertices, faces.size() > kThreadedListLength);
  }

  PaintPoint areaNormal() const {
    const std::vector<int32_t> faces = faceFlood(
        [](int32_t) { return 0; },
        [this](int, int32_t g) { return insideSphere(F_(g, 0)) || insideSphere(F_(g, 1)) || insideSphere(F_(g, 2)); });
    Eigen::Vector3f sum = Eigen::Vector3f::Zero();
    for (int32_t f : faces) sum += normalOf(f);
    Eigen::Vector3f normal = sum / static_cast<float>(faces.size());
    if (normal.squaredNorm() > 0) normal /= normal.norm();
    return normal.transpose();
  }

  const Vertices& V_;
  const Faces& F_;
  const MTopoCache& cache_;
  const PaintAroundPointRequest& request_;
  const float radiusSquared_;
  const int32_t seed_;
  const int32_t seedCorners_[3];
};

}  // namespace

PaintPoint paintAroundPoint(const TempJSMesh& view, const PaintAroundPointRequest& request) {
  const Vertices V = kernels::MapVertices(view.positions, static_cast<Eigen::Index>(view.VertexCount()));
  const Faces F = kernels::MapFaces(view.indices, static_cast<Eigen::Index>(view.TriangleCount()));
  const int32_t seed = checkedSeedFace(view, V, F, request);
  const MTopoCache& cache = view.mesh->topoCache;
  if (walksNeighbours(request.floodType)) requireTopologyOf(view, cache);
  return PointFlood(V, F, cache, request, seed).Run();
}

}  // namespace volcore
