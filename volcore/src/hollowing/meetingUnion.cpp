#include "hollowing/meetingUnion.h"

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/corefinement.h>
#include <CGAL/Surface_mesh.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <climits>
#include <cmath>
#include <exception>
#include <iterator>
#include <memory>
#include <new>
#include <unordered_map>

#include "hollowing/CorefinementSteps.h"
#include "hollowing/DisjointSets.h"

namespace volcore {

namespace {

namespace PMP = CGAL::Polygon_mesh_processing;

// Exact predicates, points where faces cross computed in double: each is
// computed once, by the one corefinement of the two patches, and shared by
// the pieces of both.
using PatchKernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Point = PatchKernel::Point_3;
using PatchMesh = CGAL::Surface_mesh<Point>;
using FaceIndex = PatchMesh::Face_index;
using VertexIndex = PatchMesh::Vertex_index;
using Vec3 = std::array<double, 3>;

uint64_t edgeKey(int32_t from, int32_t to) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(from)) << 32) | static_cast<uint32_t>(to);
}

Vec3 pointOf(const FaceSoup& model, int32_t vertex) {
  const float* p = model.positions + 3 * static_cast<size_t>(vertex);
  return {p[0], p[1], p[2]};
}

Vec3 minus(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The meeting faces as one surface, refined so that faces of different
// bodies meet only along edges, those edges marked as crossings.
struct Patch {
  PatchMesh surface;
  // Per face, the model face it is a piece of.
  PatchMesh::Property_map<FaceIndex, int32_t> origin;
  // Per vertex, the model vertex it stands for; -1 for a crossing point.
  PatchMesh::Property_map<VertexIndex, int32_t> source;
  PatchMesh::Property_map<PatchMesh::Edge_index, bool> crossing;

  Patch() {
    origin = surface.add_property_map<FaceIndex, int32_t>("f:origin", -1).first;
    source = surface.add_property_map<VertexIndex, int32_t>("v:source", -1).first;
    crossing = surface.add_property_map<PatchMesh::Edge_index, bool>("e:crossing", false).first;
  }
};

// Carries the model face of a face the corefinement splits to its pieces,
// and hands the share of the corefinement done on at each of its steps.
struct OriginKeeper : CorefinementSteps<PatchMesh> {
  std::shared_ptr<int32_t> splitting = std::make_shared<int32_t>(-1);

  using CorefinementSteps::CorefinementSteps;

  static PatchMesh::Property_map<FaceIndex, int32_t> originOf(PatchMesh& surface) {
    return surface.property_map<FaceIndex, int32_t>("f:origin").first;
  }
  void before_subface_creations(FaceIndex face, PatchMesh& surface) { *splitting = originOf(surface)[face]; }
  void after_subface_created(FaceIndex face, PatchMesh& surface) { originOf(surface)[face] = *splitting; }
};

// The faces' fans: corners (3 i + k for corner k of faces[i]) joined when
// their faces share an edge at that vertex. False when two faces use one
// edge the same way.
bool fansOf(const FaceSoup& model, const std::vector<int32_t>& faces, DisjointSets& fans) {
  const size_t corners = 3 * faces.size();
  const auto vertexAt = [&](size_t corner) {
    return model.indices[3 * static_cast<size_t>(faces[corner / 3]) + corner % 3];
  };
  const auto next = [](size_t corner) { return 3 * (corner / 3) + (corner + 1) % 3; };
  std::unordered_map<uint64_t, size_t> cornerOfEdge;
  cornerOfEdge.reserve(corners);
  for (size_t c = 0; c < corners; ++c) {
    if (!cornerOfEdge.emplace(edgeKey(vertexAt(c), vertexAt(next(c))), c).second) return false;
  }
  for (size_t c = 0; c < corners; ++c) {
    const auto across = cornerOfEdge.find(edgeKey(vertexAt(next(c)), vertexAt(c)));
    if (across == cornerOfEdge.end()) continue;
    fans.Join(c, next(across->second));
    fans.Join(next(c), across->second);
  }
  return true;
}

// The faces grown until the faces around each of their vertices make one
// fan: where they make several (a patch pinched at the vertex, which the
// corefinement would take for two faces touching), every face of the body
// around the vertex joins them. nullopt when they do not settle.
std::optional<std::vector<int32_t>> withoutPinches(const FaceSoup& model, const std::vector<int32_t>& bodyOfFace,
                                                   const kernels::AABB& tree, std::vector<int32_t> faces) {
  constexpr int kMostRounds = 8;
  std::vector<int32_t> around;
  for (int round = 0; round < kMostRounds; ++round) {
    DisjointSets fans(3 * faces.size());
    if (!fansOf(model, faces, fans)) return std::nullopt;
    // Per vertex, the fan of its first corner, and that corner's face.
    std::unordered_map<int32_t, std::pair<size_t, int32_t>> fanAt;
    std::vector<std::pair<int32_t, int32_t>> pinched;
    for (size_t c = 0; c < 3 * faces.size(); ++c) {
      const int32_t face = faces[c / 3];
      const int32_t vertex = model.indices[3 * static_cast<size_t>(face) + c % 3];
      const auto [entry, first] = fanAt.emplace(vertex, std::make_pair(fans.Find(c), face));
      if (!first && entry->second.first != fans.Find(c)) pinched.emplace_back(vertex, face);
    }
    if (pinched.empty()) return faces;
    for (const auto& [vertex, face] : pinched) {
      const int32_t body = bodyOfFace[static_cast<size_t>(face)];
      const Vec3 p = pointOf(model, vertex);
      const Eigen::Vector3f point(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]));
      around.clear();
      tree.faces_meeting_box(Eigen::AlignedBox3f(point, point), around);
      for (const int32_t other : around) {
        const int32_t* corners = model.indices + 3 * static_cast<size_t>(other);
        const bool atVertex = corners[0] == vertex || corners[1] == vertex || corners[2] == vertex;
        if (atVertex && bodyOfFace[static_cast<size_t>(other)] == body) faces.push_back(other);
      }
    }
    std::sort(faces.begin(), faces.end());
    faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
  }
  return std::nullopt;
}

// Builds the surface of the faces, one surface vertex per model vertex.
// False when a face has no area or the faces do not make a surface with one
// fan of faces around each vertex.
bool buildPatch(const FaceSoup& model, const std::vector<int32_t>& faces, Patch& patch) {
  std::unordered_map<int32_t, VertexIndex> vertexOf;
  const auto vertex = [&](int32_t v) {
    const auto [entry, added] = vertexOf.emplace(v, VertexIndex());
    if (added) {
      const Vec3 p = pointOf(model, v);
      entry->second = patch.surface.add_vertex(Point(p[0], p[1], p[2]));
      patch.source[entry->second] = v;
    }
    return entry->second;
  };
  for (const int32_t face : faces) {
    const int32_t* corners = model.indices + 3 * static_cast<size_t>(face);
    const VertexIndex v0 = vertex(corners[0]), v1 = vertex(corners[1]), v2 = vertex(corners[2]);
    if (CGAL::collinear(patch.surface.point(v0), patch.surface.point(v1), patch.surface.point(v2))) return false;
    const FaceIndex added = patch.surface.add_face(v0, v1, v2);
    if (added == PatchMesh::null_face()) return false;
    patch.origin[added] = face;
  }
  return true;
}

// Splits the faces of two patches where they cross; false when the
// corefinement refuses them.
bool corefinePatches(Patch& first, Patch& second, const std::function<void(double)>& shareDone) {
  OriginKeeper keeper(shareDone, first.surface.number_of_faces() + second.surface.number_of_faces());
  try {
    PMP::corefine(first.surface, second.surface,
                  CGAL::parameters::visitor(keeper).edge_is_constrained_map(first.crossing),
                  CGAL::parameters::edge_is_constrained_map(second.crossing));
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// Per body of the group, one of two colours such that bodies that meet
// differ (a breadth-first walk over the bodies that meet); nullopt when
// three bodies meet each other in a ring of odd length, so that two
// colours cannot do.
std::optional<std::unordered_map<int32_t, int>> twoColoursOf(
    const std::vector<std::pair<int32_t, int32_t>>& meetingBodies) {
  std::unordered_map<int32_t, std::vector<int32_t>> neighbours;
  for (const auto& [a, b] : meetingBodies) {
    neighbours[a].push_back(b);
    neighbours[b].push_back(a);
  }
  std::unordered_map<int32_t, int> colour;
  std::vector<int32_t> pending;
  for (const auto& entry : neighbours) {
    if (!colour.emplace(entry.first, 0).second) continue;
    pending.push_back(entry.first);
    while (!pending.empty()) {
      const int32_t body = pending.back();
      pending.pop_back();
      for (const int32_t other : neighbours[body]) {
        const auto [found, added] = colour.emplace(other, 1 - colour[body]);
        if (added) {
          pending.push_back(other);
        } else if (found->second == colour[body]) {
          return std::nullopt;
        }
      }
    }
  }
  return colour;
}

struct PointHash {
  size_t operator()(const Vec3& p) const {
    size_t h = 0;
    for (const double c : p) h = h * 0x9E3779B97F4A7C15ull + std::hash<double>()(c);
    return h;
  }
};

// The model vertex number of every patch vertex: its own for a model
// vertex, else that of a model vertex of the patch at the same point, else
// a new number (from next) shared by every crossing point at that point,
// whose point is appended to added.
std::vector<int32_t> vertexNumbers(const Patch& patch, int32_t next, std::vector<double>& added) {
  const PatchMesh& surface = patch.surface;
  std::unordered_map<Vec3, int32_t, PointHash> atPoint;
  const auto pointKey = [&](VertexIndex v) {
    const Point& p = surface.point(v);
    return Vec3{p.x(), p.y(), p.z()};
  };
  for (const VertexIndex v : surface.vertices()) {
    if (patch.source[v] >= 0) atPoint.emplace(pointKey(v), patch.source[v]);
  }
  std::vector<int32_t> number(surface.number_of_vertices() + surface.number_of_removed_vertices(), -1);
  for (const VertexIndex v : surface.vertices()) {
    if (patch.source[v] >= 0) {
      number[v.idx()] = patch.source[v];
      continue;
    }
    const Vec3 key = pointKey(v);
    const auto [found, isNew] = atPoint.emplace(key, next);
    if (isNew) {
      ++next;
      added.insert(added.end(), key.begin(), key.end());
    }
    number[v.idx()] = found->second;
  }
  return number;
}

// Which side of the other bodies of the group a point lies on, found by
// casting rays from it through the model's query tree and counting, per
// body, the faces each ray leaves through less those it enters through.
class SideTest {
 public:
  SideTest(const FaceSoup& model, const BodyGroupFaces& group, const kernels::AABB& tree)
      : model_(model), group_(group), tree_(tree) {
    double extent = 0;
    for (int axis = 0; axis < 3; ++axis) {
      const auto& box = tree.node(tree.root()).box;
      extent = std::max(
          {extent, std::fabs(static_cast<double>(box.min()[axis])), std::fabs(static_cast<double>(box.max()[axis]))});
    }
    onSurface_ = 1e-9 * (1 + extent);
  }

  // Whether the point, on a face of `body` facing along `normal`, lies in
  // another body of the group; nullopt when every ray from it passes along
  // an edge or a face. A point on another body's surface lies in it when
  // the two surfaces face each other (they touch) and, when they face the
  // same way, for the later body only, so that one of the two is kept.
  std::optional<bool> Inside(const Vec3& point, int32_t body, const Vec3& normal) {
    static constexpr std::array<Vec3, 6> kDirections = {{{0.5377, 0.6181, 0.5733},
                                                         {-0.7071, 0.3090, -0.6360},
                                                         {0.2645, -0.9023, 0.3404},
                                                         {-0.4472, -0.5478, 0.7071},
                                                         {0.8660, 0.1132, -0.4870},
                                                         {-0.1931, 0.7543, -0.6276}}};
    for (const Vec3& direction : kDirections) {
      std::optional<bool> inside = InsideAlong(point, direction, body, normal);
      if (inside) return inside;
    }
    return std::nullopt;
  }

 private:
  struct Count {
    int winding = 0;
    // The ray starts on the body's surface, facing: 0 none, 1 the same way,
    // -1 the other way.
    int touching = 0;
  };

  std::optional<bool> InsideAlong(const Vec3& p, const Vec3& d, int32_t body, const Vec3& normal) {
    counts_.clear();
    std::vector<int32_t> pending{tree_.root()};
    while (!pending.empty()) {
      const int32_t node = pending.back();
      pending.pop_back();
      if (!RayMeetsBox(p, d, tree_.node(node).box)) continue;
      if (!tree_.is_leaf(node)) {
        pending.push_back(tree_.right(node));
        pending.push_back(tree_.left(node));
        continue;
      }
      const int32_t face = tree_.node(node).primitive;
      const int32_t other = (*group_.bodyOfFace)[static_cast<size_t>(face)];
      if (other == body || !(*group_.inGroup)[static_cast<size_t>(other)]) continue;
      if (!CountCrossing(p, d, face, normal, counts_[other])) return std::nullopt;
    }
    for (const auto& [other, count] : counts_) {
      if (count.touching < 0 || (count.touching > 0 && other < body)) return true;
      if (count.touching == 0 && count.winding > 0) return true;
    }
    return false;
  }

  // The slab test, in double, on the box grown by the on-surface distance.
  bool RayMeetsBox(const Vec3& p, const Vec3& d, const Eigen::AlignedBox3f& box) const {
    double low = 0, high = DBL_MAX;
    for (int axis = 0; axis < 3; ++axis) {
      const double lo = box.min()[axis] - onSurface_, hi = box.max()[axis] + onSurface_;
      if (d[axis] == 0) {
        if (p[axis] < lo || p[axis] > hi) return false;
        continue;
      }
      double t0 = (lo - p[axis]) / d[axis], t1 = (hi - p[axis]) / d[axis];
      if (t0 > t1) std::swap(t0, t1);
      low = std::max(low, t0);
      high = std::min(high, t1);
      if (low > high) return false;
    }
    return true;
  }

  // Adds the ray's crossing of the face to the count; false when the ray
  // passes too near the face's border or along its plane to tell.
  bool CountCrossing(const Vec3& p, const Vec3& d, int32_t face, const Vec3& normal, Count& count) const {
    const int32_t* corners = model_.indices + 3 * static_cast<size_t>(face);
    const Vec3 v0 = pointOf(model_, corners[0]);
    const Vec3 e1 = minus(pointOf(model_, corners[1]), v0), e2 = minus(pointOf(model_, corners[2]), v0);
    const Vec3 faceNormal = cross(e1, e2);
    const Vec3 pv = cross(d, e2);
    const double det = dot(e1, pv);
    const Vec3 tv = minus(p, v0);
    const double area = std::sqrt(dot(faceNormal, faceNormal));
    if (area == 0) return true;
    if (std::fabs(det) <= 1e-9 * area) {
      // Along the face's plane: unclear only when the ray runs in it.
      return std::fabs(dot(tv, faceNormal)) > onSurface_ * area;
    }
    const Vec3 qv = cross(tv, e1);
    const double u = dot(tv, pv) / det, v = dot(d, qv) / det, t = dot(e2, qv) / det;
    constexpr double kSlack = 1e-9;
    if (u < -kSlack || v < -kSlack || u + v > 1 + kSlack) return true;
    if (std::fabs(t) <= onSurface_) {
      count.touching = dot(faceNormal, normal) > 0 ? 1 : -1;
      return true;
    }
    if (t < 0) return true;
    if (u < kSlack || v < kSlack || u + v > 1 - kSlack) return false;
    count.winding += dot(faceNormal, d) > 0 ? 1 : -1;
    return true;
  }

  const FaceSoup& model_;
  const BodyGroupFaces& group_;
  const kernels::AABB& tree_;
  double onSurface_ = 0;
  std::unordered_map<int32_t, Count> counts_;
};

// Where the model's faces lie with respect to the union of a group, from the
// faces put into the patch and the whole near faces (the near faces left out
// of the patch), each given in increasing order. Any other face is far: it
// lies outside every other body and is kept.
class FaceRoles {
 public:
  FaceRoles(const std::vector<int32_t>& patch, const std::vector<int32_t>& whole) : whole(whole) {
    for (const std::vector<int32_t>* faces : {&patch, &whole}) {
      if (faces->empty()) continue;
      first_ = std::min(first_, faces->front());
      last_ = std::max(last_, faces->back());
    }
    if (first_ > last_) return;
    role_.assign(static_cast<size_t>(last_ - first_) + 1, kFar);
    for (const int32_t face : patch) role_[static_cast<size_t>(face - first_)] = kInPatch;
    for (size_t j = 0; j < whole.size(); ++j) role_[static_cast<size_t>(whole[j] - first_)] = static_cast<int32_t>(j);
  }

  const std::vector<int32_t>& whole;

  bool InPatch(int32_t face) const { return RoleOf(face) == kInPatch; }
  // The place of a whole near face in `whole`, or -1 for any other face.
  int64_t WholePlace(int32_t face) const { return std::max(RoleOf(face), -1); }

 private:
  static constexpr int32_t kFar = -1;
  static constexpr int32_t kInPatch = -2;

  int32_t RoleOf(int32_t face) const {
    return face < first_ || face > last_ ? kFar : role_[static_cast<size_t>(face - first_)];
  }

  // Per face from first_ to last_ (the span of the patch's faces and the
  // whole near faces): its place in `whole`, kInPatch or kFar.
  int32_t first_ = INT32_MAX;
  int32_t last_ = INT32_MIN;
  std::vector<int32_t> role_;
};

// The edge of the model face from vertex a to vertex b: its number k (from
// corner k to corner k + 1), or -1 when the face has no such edge.
int edgeOfFace(const FaceSoup& model, int32_t face, int32_t a, int32_t b) {
  const int32_t* corners = model.indices + 3 * static_cast<size_t>(face);
  for (int k = 0; k < 3; ++k) {
    if (corners[k] == a && corners[(k + 1) % 3] == b) return k;
  }
  return -1;
}

// The model face across a piece's half-edge h on the border of the patch,
// which runs along an edge of the face the piece was cut from; -1 when it
// does not, or two faces do not share that edge.
int32_t faceAcrossBorder(const FaceSoup& model, const Patch& patch, const FaceAdjacency& adjacency,
                         PatchMesh::Halfedge_index h) {
  const PatchMesh& surface = patch.surface;
  const int32_t a = patch.source[surface.source(h)], b = patch.source[surface.target(h)];
  const int32_t origin = patch.origin[surface.face(h)];
  if (a < 0 || b < 0) return -1;
  const int k = edgeOfFace(model, origin, a, b);
  return k < 0 ? -1 : adjacency.Across(origin, k);
}

// The pieces and whole near faces joined into stretches that lie on one
// side of every other body: pieces across edges that are no crossing,
// pieces and whole faces across the patch's border, whole faces across
// their edges.
struct Stretches {
  // Nodes: the patch's faces, then the whole near faces.
  DisjointSets sets;
  // Per node, whether its stretch reaches a face that is not near (and so
  // lies outside every other body).
  std::vector<uint8_t> reachesFar;

  explicit Stretches(size_t nodes) : sets(nodes), reachesFar(nodes, 0) {}
};

// Joins the stretches; false when the patch's border is not made of model
// edges between a meeting face and a whole one.
bool joinStretches(const FaceSoup& model, const Patch& patch, const FaceRoles& roles, const FaceAdjacency& adjacency,
                   Stretches& stretches) {
  const PatchMesh& surface = patch.surface;
  const size_t pieceNodes = surface.number_of_faces() + surface.number_of_removed_faces();
  // Joins a node with the face across one of its edges: far, whole, or in
  // the patch (whose pieces are joined across the patch's own edges).
  const auto joinAcross = [&](size_t node, int32_t neighbour) {
    const int64_t place = roles.WholePlace(neighbour);
    if (place >= 0) {
      stretches.sets.Join(node, pieceNodes + static_cast<size_t>(place));
    } else if (!roles.InPatch(neighbour)) {
      stretches.reachesFar[node] = 1;
    }
  };
  for (const auto h : surface.halfedges()) {
    if (surface.is_border(h)) continue;
    const auto across = surface.opposite(h);
    const size_t piece = surface.face(h).idx();
    if (!surface.is_border(across)) {
      if (!patch.crossing[surface.edge(h)]) stretches.sets.Join(piece, surface.face(across).idx());
      continue;
    }
    const int32_t neighbour = faceAcrossBorder(model, patch, adjacency, h);
    if (neighbour < 0 || roles.InPatch(neighbour)) return false;
    joinAcross(piece, neighbour);
  }
  for (size_t j = 0; j < roles.whole.size(); ++j) {
    for (int k = 0; k < 3; ++k) {
      const int32_t neighbour = adjacency.Across(roles.whole[j], k);
      if (neighbour < 0) return false;
      joinAcross(pieceNodes + j, neighbour);
    }
  }
  for (size_t node = 0; node < stretches.reachesFar.size(); ++node) {
    if (stretches.reachesFar[node]) stretches.reachesFar[stretches.sets.Find(node)] = 1;
  }
  return true;
}

// A point inside a face, and the face's normal (not of unit length).
struct FacePoint {
  Vec3 point;
  Vec3 normal;
  double area2 = 0;
};

FacePoint facePoint(const Vec3& a, const Vec3& b, const Vec3& c) {
  const Vec3 normal = cross(minus(b, a), minus(c, a));
  return {{(a[0] + b[0] + c[0]) / 3, (a[1] + b[1] + c[1]) / 3, (a[2] + b[2] + c[2]) / 3}, normal, dot(normal, normal)};
}

// Per stretch root, whether it is buried in another body; nullopt when one
// cannot be told. A stretch holding whole faces is judged from one of them
// (it lies off every other surface), else from its largest piece.
std::optional<std::vector<uint8_t>> buriedStretches(const FaceSoup& model, const BodyGroupFaces& group,
                                                    const kernels::AABB& tree, const Patch& patch,
                                                    const std::vector<int32_t>& whole, Stretches& stretches) {
  const PatchMesh& surface = patch.surface;
  const size_t pieceNodes = surface.number_of_faces() + surface.number_of_removed_faces();
  const size_t nodes = stretches.reachesFar.size();
  // The node each stretch is judged from, with its face point; per root,
  // its place among them (-1 until one is chosen).
  struct Judged {
    size_t root;
    size_t node;
    FacePoint point;
  };
  std::vector<Judged> judged;
  std::vector<int32_t> judgedOfRoot(nodes, -1);
  const auto choose = [&](size_t root, size_t node, const FacePoint& point) {
    int32_t& place = judgedOfRoot[root];
    if (place < 0) {
      place = static_cast<int32_t>(judged.size());
      judged.push_back({root, node, point});
    } else {
      judged[static_cast<size_t>(place)] = {root, node, point};
    }
  };
  for (const FaceIndex face : surface.faces()) {
    const size_t root = stretches.sets.Find(face.idx());
    if (stretches.reachesFar[root]) continue;
    std::array<Vec3, 3> corners;
    int k = 0;
    for (const VertexIndex v : surface.vertices_around_face(surface.halfedge(face))) {
      const Point& p = surface.point(v);
      corners[k++] = {p.x(), p.y(), p.z()};
    }
    const FacePoint candidate = facePoint(corners[0], corners[1], corners[2]);
    const int32_t place = judgedOfRoot[root];
    if (place < 0 || candidate.area2 > judged[static_cast<size_t>(place)].point.area2) {
      choose(root, face.idx(), candidate);
    }
  }
  for (size_t j = 0; j < whole.size(); ++j) {
    const size_t root = stretches.sets.Find(pieceNodes + j);
    const int32_t place = judgedOfRoot[root];
    if (stretches.reachesFar[root] || (place >= 0 && judged[static_cast<size_t>(place)].node >= pieceNodes)) continue;
    const int32_t* corners = model.indices + 3 * static_cast<size_t>(whole[j]);
    choose(root, pieceNodes + j,
           facePoint(pointOf(model, corners[0]), pointOf(model, corners[1]), pointOf(model, corners[2])));
  }
  SideTest sides(model, group, tree);
  std::vector<uint8_t> buried(nodes, 0);
  for (const Judged& stretch : judged) {
    const int32_t face = stretch.node < pieceNodes ? patch.origin[FaceIndex(static_cast<uint32_t>(stretch.node))]
                                                   : whole[stretch.node - pieceNodes];
    const int32_t body = (*group.bodyOfFace)[static_cast<size_t>(face)];
    const std::optional<bool> inside = sides.Inside(stretch.point.point, body, stretch.point.normal);
    if (!inside) return std::nullopt;
    buried[stretch.root] = *inside;
  }
  return buried;
}

// Whether the kept faces near the crossings close up: every edge of a kept
// piece is used once, and its reverse once, by the kept pieces or, on the
// patch's border, by a kept face across it (a far face or a kept whole near
// face); every edge of a kept whole near face beside the patch is run the
// other way by a kept piece.
bool keptFacesClose(const FaceSoup& model, const GroupUnion& united, const FaceRoles& roles,
                    const std::vector<uint8_t>& wholeKept, const FaceAdjacency& adjacency) {
  std::unordered_map<uint64_t, int> uses;
  uses.reserve(united.pieces.size());
  for (size_t i = 0; i < united.pieces.size(); i += 3) {
    const int32_t* corners = &united.pieces[i];
    for (int k = 0; k < 3; ++k) ++uses[edgeKey(corners[k], corners[(k + 1) % 3])];
  }
  const auto usedOnce = [&](int32_t from, int32_t to) {
    const auto found = uses.find(edgeKey(from, to));
    return found != uses.end() && found->second == 1;
  };
  const auto kept = [&](int32_t face) {
    const int64_t place = roles.WholePlace(face);
    return place >= 0 ? wholeKept[static_cast<size_t>(place)] != 0 : !roles.InPatch(face);
  };
  for (size_t i = 0; i < united.pieceFaces.size(); ++i) {
    const int32_t* corners = &united.pieces[3 * i];
    for (int k = 0; k < 3; ++k) {
      const int32_t a = corners[k], b = corners[(k + 1) % 3];
      if (!usedOnce(a, b)) return false;
      if (uses.count(edgeKey(b, a))) {
        if (!usedOnce(b, a)) return false;
        continue;
      }
      const int32_t face = united.pieceFaces[i];
      const int edge = edgeOfFace(model, face, a, b);
      const int32_t neighbour = edge < 0 ? -1 : adjacency.Across(face, edge);
      if (neighbour < 0 || !kept(neighbour)) return false;
    }
  }
  for (size_t j = 0; j < roles.whole.size(); ++j) {
    if (!wholeKept[j]) continue;
    const int32_t* corners = model.indices + 3 * static_cast<size_t>(roles.whole[j]);
    for (int k = 0; k < 3; ++k) {
      const int32_t neighbour = adjacency.Across(roles.whole[j], k);
      if (neighbour < 0 || (!kept(neighbour) && !roles.InPatch(neighbour))) return false;
      if (roles.InPatch(neighbour) && !usedOnce(corners[(k + 1) % 3], corners[k])) return false;
    }
  }
  return true;
}

// The meeting faces split where they cross, as two patches of one colour
// each (bodies of one colour do not meet, so no patch crosses itself), each
// grown until it is pinched at no vertex, corefined and joined into one.
// patchFaces receives the faces of the patch, in increasing order. False
// when a patch cannot be built or the corefinement refuses them.
bool crossingsOfTwoColours(const FaceSoup& model, const BodyGroupFaces& group, const kernels::AABB& tree,
                           const std::unordered_map<int32_t, int>& colour, const std::function<void(double)>& shareDone,
                           Patch& patch, std::vector<int32_t>& patchFaces) {
  std::array<std::vector<int32_t>, 2> facesOfColour;
  for (const int32_t face : group.meeting) {
    const auto found = colour.find((*group.bodyOfFace)[static_cast<size_t>(face)]);
    if (found == colour.end()) return false;
    facesOfColour[static_cast<size_t>(found->second)].push_back(face);
  }
  std::array<Patch, 2> patches;
  for (size_t c = 0; c < 2; ++c) {
    std::optional<std::vector<int32_t>> faces =
        withoutPinches(model, *group.bodyOfFace, tree, std::move(facesOfColour[c]));
    if (!faces || !buildPatch(model, *faces, patches[c])) return false;
    patchFaces.insert(patchFaces.end(), faces->begin(), faces->end());
  }
  std::sort(patchFaces.begin(), patchFaces.end());
  if (!corefinePatches(patches[0], patches[1], shareDone)) return false;
  patch.surface = std::move(patches[0].surface);
  patch.surface += patches[1].surface;
  patch.origin = patch.surface.property_map<FaceIndex, int32_t>("f:origin").first;
  patch.source = patch.surface.property_map<VertexIndex, int32_t>("v:source").first;
  patch.crossing = patch.surface.property_map<PatchMesh::Edge_index, bool>("e:crossing").first;
  return true;
}

// The meeting faces of every body in one patch, grown until it is pinched at
// no vertex, split where its faces cross each other. One refinement finds
// every crossing at once: a point where three bodies cross is found once,
// exactly, where corefining patches two by two would find it in each pair
// from points already rounded. patchFaces receives the faces of the patch,
// in increasing order. False when the patch cannot be built or the
// refinement refuses it (faces of three bodies crossing along one line).
bool crossingsInOnePatch(const FaceSoup& model, const BodyGroupFaces& group, const kernels::AABB& tree,
                         const std::function<void(double)>& shareDone, Patch& patch, std::vector<int32_t>& patchFaces) {
  std::optional<std::vector<int32_t>> faces = withoutPinches(model, *group.bodyOfFace, tree, group.meeting);
  if (!faces || !buildPatch(model, *faces, patch)) return false;
  patchFaces = std::move(*faces);
  OriginKeeper keeper(shareDone, patch.surface.number_of_faces());
  try {
    PMP::experimental::autorefine(patch.surface,
                                  CGAL::parameters::visitor(keeper).edge_is_constrained_map(patch.crossing));
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// How many faces of the bodies each pair of meeting faces refined at once
// takes the place of, at least. The refinement finds the crossings of every
// pair, and where three faces cross, of the curves in a face (most of them
// buried where bodies pile into one another); the union of whole bodies
// corefines every face but drops what is buried as it goes. On large bodies
// that meet along short curves (subtools of a sculpt sunk into one another)
// the refinement is several times faster; on small bodies that meet over
// much of their surface (struts crossing struts) it is slower, up to many
// times where they pile up.
constexpr size_t kBodyFacesPerRefinedPair = 8;

// The meeting faces in one patch, split where they cross: two patches
// corefined where two colours tell the bodies that meet apart, else one
// patch refined against itself where that costs less than uniting the
// whole bodies. False when neither is done.
bool crossingsWorkedOut(const FaceSoup& model, const BodyGroupFaces& group, const kernels::AABB& tree,
                        const std::function<void(double)>& shareDone, Patch& patch, std::vector<int32_t>& patchFaces) {
  const std::optional<std::unordered_map<int32_t, int>> colour = twoColoursOf(group.meetingBodies);
  if (colour) return crossingsOfTwoColours(model, group, tree, *colour, shareDone, patch, patchFaces);
  if (group.meetingFacePairs * kBodyFacesPerRefinedPair > group.faceCount) return false;
  return crossingsInOnePatch(model, group, tree, shareDone, patch, patchFaces);
}

}  // namespace

std::optional<GroupUnion> uniteWhereBodiesMeet(const FaceSoup& model, const BodyGroupFaces& group,
                                               const kernels::AABB& tree, const FaceAdjacency& adjacency,
                                               int32_t firstNewVertex, const std::function<void(double)>& shareDone) {
  // The crossings take most of the time; telling the stretches inside or
  // outside most of the rest.
  constexpr double kShareOfCrossings = 0.8;
  constexpr double kShareOfStretchesJoined = 0.85;
  const std::function<void(double)> crossingsDone = [&](double share) { shareDone(kShareOfCrossings * share); };
  Patch patch;
  std::vector<int32_t> patchFaces;
  if (!crossingsWorkedOut(model, group, tree, crossingsDone, patch, patchFaces)) return std::nullopt;
  std::vector<int32_t> whole;
  std::set_difference(group.near.begin(), group.near.end(), patchFaces.begin(), patchFaces.end(),
                      std::back_inserter(whole));
  const FaceRoles roles(patchFaces, whole);
  const PatchMesh& surface = patch.surface;
  const size_t pieceNodes = surface.number_of_faces() + surface.number_of_removed_faces();
  Stretches stretches(pieceNodes + whole.size());
  if (!joinStretches(model, patch, roles, adjacency, stretches)) return std::nullopt;
  shareDone(kShareOfStretchesJoined);
  const std::optional<std::vector<uint8_t>> buried = buriedStretches(model, group, tree, patch, whole, stretches);
  if (!buried) return std::nullopt;
  shareDone(1);

  GroupUnion united;
  const std::vector<int32_t> number = vertexNumbers(patch, firstNewVertex, united.addedPoints);
  for (const FaceIndex face : surface.faces()) {
    if ((*buried)[stretches.sets.Find(face.idx())]) continue;
    for (const VertexIndex v : surface.vertices_around_face(surface.halfedge(face))) {
      united.pieces.push_back(number[v.idx()]);
    }
    united.pieceFaces.push_back(patch.origin[face]);
  }
  std::vector<uint8_t> wholeKept(whole.size(), 0);
  united.droppedFaces = patchFaces;
  for (size_t j = 0; j < whole.size(); ++j) {
    wholeKept[j] = !(*buried)[stretches.sets.Find(pieceNodes + j)];
    if (!wholeKept[j]) united.droppedFaces.push_back(whole[j]);
  }
  std::sort(united.droppedFaces.begin(), united.droppedFaces.end());
  if (!keptFacesClose(model, united, roles, wholeKept, adjacency)) return std::nullopt;
  return united;
}

}  // namespace volcore
