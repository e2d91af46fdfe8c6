#include "meshplane/IntersectionMeshPlane.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "T3D/RecordRows.h"
#include "kernels/face_corners.h"

namespace volcore::Tarvo3D::LibrariesLEGACY::Math {

namespace {

// Boxes within this distance of the plane are walked into.
constexpr float kBoxTolerance = 1e-5f;

// Signed distance of v from the plane n . x + d = 0 (n of unit length).
float signedDistance(const MVec3f& v, const MVec3f& n, float d) { return v.z * n.z + v.y * n.y + v.x * n.x + d; }

bool strictlyOpposite(float a, float b) { return (a > 0 && b < 0) || (a < 0 && b > 0); }

// The point where the plane crosses the edge from a (distance sa) to b (sb).
MVec3f crossing(const MVec3f& a, const MVec3f& b, float sa, float sb) { return a + (b - a) * (sa / (sa - sb)); }

struct FaceCut {
  int32_t corner[3];
  MVec3f position[3];
  float distance[3];

  void SetFirst(IntersectionOnFace& record, int k, int l) const {
    record.firstEnd = {corner[k], corner[l]};
    record.firstPoint = crossing(position[k], position[l], distance[k], distance[l]);
  }
  void SetSecond(IntersectionOnFace& record, int k, int l) const {
    record.secondEnd = {corner[k], corner[l]};
    record.secondPoint = crossing(position[k], position[l], distance[k], distance[l]);
  }
};

// No corner on the plane: the edges (0, 1), (1, 2), (0, 2) whose ends lie
// strictly on opposite sides give the two points.
bool CutThroughTwoEdges(const FaceCut& cut, IntersectionOnFace& record) {
  static const int kEdges[3][2] = {{0, 1}, {1, 2}, {0, 2}};
  int found = 0;
  for (const auto& edge : kEdges) {
    if (!strictlyOpposite(cut.distance[edge[0]], cut.distance[edge[1]])) continue;
    if (found++ == 0) {
      cut.SetFirst(record, edge[0], edge[1]);
    } else {
      cut.SetSecond(record, edge[0], edge[1]);
      return true;
    }
  }
  return false;
}

// One corner on the plane and the other two on opposite sides: the crossing
// of the opposite edge, then the corner itself.
bool CutThroughCorner(const FaceCut& cut, IntersectionOnFace& record) {
  for (int k = 0; k < 3; ++k) {
    const int next = (k + 1) % 3, onPlane = (k + 2) % 3;
    if (!strictlyOpposite(cut.distance[k], cut.distance[next])) continue;
    cut.SetFirst(record, k, next);
    record.secondEnd = {cut.corner[onPlane], cut.corner[onPlane]};
    record.secondPoint = cut.position[onPlane];
    return true;
  }
  return false;
}

// Two corners exactly on the plane: the edge between them, unless a record
// already holds that edge.
bool CutAlongEdge(const FaceCut& cut, const std::vector<IntersectionOnFace>& records, IntersectionOnFace& record) {
  int onPlane[2], count = 0;
  for (int k = 0; k < 3 && count < 2; ++k)
    if (cut.distance[k] == 0) onPlane[count++] = k;
  if (count < 2) return false;
  const int32_t a = cut.corner[onPlane[0]], b = cut.corner[onPlane[1]];
  for (const IntersectionOnFace& other : records)
    if (other.JoinsVerticesOnly() && SameEnd({other.firstEnd.x, other.secondEnd.x}, {a, b})) return false;
  record.firstEnd = {a, a};
  record.firstPoint = cut.position[onPlane[0]];
  record.secondEnd = {b, b};
  record.secondPoint = cut.position[onPlane[1]];
  return true;
}

// A record with a link missing ends an open chain (the plane crosses a gap
// of the surface there): the walk that reaches it takes it with the point of
// its unlinked end, the end of the path, and stops.
IntersectionOnFace* StepToOpenEnd(IntersectionOnFace& r, Path& points, Path& normals) {
  points.push_back(r.firstLink == nullptr ? r.firstPoint : r.secondPoint);
  normals.push_back(r.faceNormal);
  r.visited = true;
  return nullptr;
}

// The record at which a forward or backward walk continues, or null.
IntersectionOnFace* StepForward(IntersectionOnFace& r, const IntersectionOnFace& start, Path& path, Path& normals) {
  if (!r.HasBothLinks()) return StepToOpenEnd(r, path, normals);
  IntersectionOnFace* next = nullptr;
  if (!r.firstLink->visited || (r.secondLink->visited && r.firstLink == &start)) {
    path.push_back(r.firstPoint);
    next = r.firstLink;
  } else {
    path.push_back(r.secondPoint);
    next = r.secondLink;
  }
  normals.push_back(r.faceNormal);
  r.visited = true;
  return next;
}

IntersectionOnFace* StepBackward(IntersectionOnFace& r, Path& reversedFront, Path& reversedNormals) {
  if (!r.HasBothLinks()) return StepToOpenEnd(r, reversedFront, reversedNormals);
  IntersectionOnFace* next = nullptr;
  if (r.firstLink->visited) {
    reversedFront.push_back(r.secondPoint);
    next = r.secondLink;
  } else {
    reversedFront.push_back(r.firstPoint);
    next = r.firstLink;
  }
  reversedNormals.push_back(r.faceNormal);
  r.visited = true;
  return next;
}

// The records sorted by the ends they hold, so that the records sharing an
// end with a given one are found without a scan of all the others. Two ends
// are the same end (SameEnd) exactly when their ordered pairs are equal.
class RecordsByEnd {
 public:
  explicit RecordsByEnd(const std::vector<IntersectionOnFace>& records) : places_(records.size()) {
    entries_.reserve(2 * records.size());
    for (uint32_t i = 0; i < records.size(); ++i) {
      const uint64_t first = KeyOf(records[i].firstEnd), second = KeyOf(records[i].secondEnd);
      entries_.push_back({first, i});
      if (second != first) entries_.push_back({second, i});
    }
    std::sort(entries_.begin(), entries_.end());
    runEnds_.resize(entries_.size());
    for (size_t k = entries_.size(); k-- > 0;) {
      const bool lastOfRun = k + 1 == entries_.size() || entries_[k + 1].key != entries_[k].key;
      runEnds_[k] = lastOfRun ? k + 1 : runEnds_[k + 1];
    }
    for (size_t k = 0; k < entries_.size(); ++k) {
      Places& places = places_[entries_[k].record];
      (places.first == kNone ? places.first : places.second) = k;
    }
  }

  // The records after `record` (by index) that hold one of its ends, in
  // increasing index, each once. Only these can be linked to it: the others
  // share no end with it.
  void LaterSharers(uint32_t record, std::vector<uint32_t>& sharers) const {
    sharers.clear();
    const Places& places = places_[record];
    const size_t firstEnd = runEnds_[places.first];
    if (places.second == kNone) {
      for (size_t k = places.first + 1; k < firstEnd; ++k) sharers.push_back(entries_[k].record);
      return;
    }
    const size_t secondEnd = runEnds_[places.second];
    size_t a = places.first + 1, b = places.second + 1;
    while (a < firstEnd || b < secondEnd) {
      const uint32_t fromFirst = a < firstEnd ? entries_[a].record : UINT32_MAX;
      const uint32_t fromSecond = b < secondEnd ? entries_[b].record : UINT32_MAX;
      const uint32_t next = std::min(fromFirst, fromSecond);
      sharers.push_back(next);
      a += fromFirst == next;
      b += fromSecond == next;
    }
  }

 private:
  static constexpr size_t kNone = SIZE_MAX;
  struct Entry {
    uint64_t key;
    uint32_t record;
    bool operator<(const Entry& other) const { return key != other.key ? key < other.key : record < other.record; }
  };
  // Where a record's one or two entries stand in the sorted list.
  struct Places {
    size_t first = kNone;
    size_t second = kNone;
  };

  static uint64_t KeyOf(const MVec2i& end) {
    const auto low = static_cast<uint32_t>(std::min(end.x, end.y));
    const auto high = static_cast<uint32_t>(std::max(end.x, end.y));
    return (static_cast<uint64_t>(low) << 32) | high;
  }

  std::vector<Entry> entries_;
  // For each entry, one past the last entry of its run of equal keys.
  std::vector<size_t> runEnds_;
  std::vector<Places> places_;
};

}  // namespace

void IntersectionMeshPlane::Execute(const Vertices& V, const Faces& F, const kernels::AABB& tree,
                                    const Eigen::VectorXi& components, const MVec3f& planePoint,
                                    const MVec3f& planeNormal, bool stayInComponent,
                                    std::vector<IntersectionOnFace>& records) {
  if (tree.empty()) return;
  tree.check_rows(V, F);
  const float d = -planePoint.Dot(planeNormal);
  int component = -1;
  if (stayInComponent) {
    if (components.size() != F.rows()) throw std::invalid_argument("the face component ids do not cover the mesh");
    int nearestFace = -1;
    Eigen::RowVector3f closest;
    tree.squared_distance(V, F, ToRow(planePoint), nearestFace, closest);
    if (nearestFace < 0) return;
    component = components(nearestFace);
  }
  IntersectionMeshAabbPlane(tree, tree.root(), planeNormal, d, records, V, F, components, component);
}

void IntersectionMeshPlane::IntersectionMeshAabbPlane(const kernels::AABB& tree, int32_t index, const MVec3f& n,
                                                      float d, std::vector<IntersectionOnFace>& records,
                                                      const Vertices& V, const Faces& F,
                                                      const Eigen::VectorXi& components, int component) {
  std::vector<int32_t> faces;
  FacesNearPlane(tree, index, n, d, components, component, faces);
  // The faces are cut in walk order; the rows of those a few places ahead
  // are fetched meanwhile, since faces near a plane lie scattered in memory.
  constexpr size_t kFaceRowsAhead = 16, kVertexRowsAhead = 8;
  const auto faceAhead = [&](size_t k, size_t ahead) {
    return k + ahead < faces.size() && faces[k + ahead] < F.rows() ? faces[k + ahead] : -1;
  };
  for (size_t k = 0; k < faces.size(); ++k) {
    if (const int32_t face = faceAhead(k, kFaceRowsAhead); face >= 0)
      __builtin_prefetch(F.data() + face * F.outerStride());
    if (const int32_t face = faceAhead(k, kVertexRowsAhead); face >= 0) {
      for (int corner = 0; corner < 3; ++corner) {
        const int32_t vertex = F(face, corner);
        if (vertex >= 0 && vertex < V.rows()) __builtin_prefetch(V.data() + vertex * V.outerStride());
      }
    }
    FillIntersectionOnFace(faces[k], V, F, n, d, records);
  }
}

void IntersectionMeshPlane::FacesNearPlane(const kernels::AABB& tree, int32_t index, const MVec3f& n, float d,
                                           const Eigen::VectorXi& components, int component,
                                           std::vector<int32_t>& faces) {
  while (!tree.is_leaf(index)) {
    if (tree.left(index) == -1 || !CheckIntersectionAabbPlane(tree.node(index), n, d, kBoxTolerance)) return;
    __builtin_prefetch(&tree.node(tree.right(index)));
    FacesNearPlane(tree, tree.left(index), n, d, components, component, faces);
    index = tree.right(index);
  }
  const int face = tree.node(index).primitive;
  const bool inComponent = component == -1 || (face < components.size() && components(face) == component);
  if (inComponent) faces.push_back(face);
}

bool IntersectionMeshPlane::CheckIntersectionAabbPlane(const kernels::AABB::Node& node, const MVec3f& n, float d,
                                                       float tolerance) {
  const MVec3f min = ToRecord(node.box.min().transpose()), max = ToRecord(node.box.max().transpose());
  const MVec3f centre = (min + max) * 0.5f;
  const MVec3f extent = max - centre;
  const float reach = std::fabs(n.x) * extent.x + std::fabs(n.y) * extent.y + std::fabs(n.z) * extent.z;
  return reach + tolerance >= std::fabs(n.Dot(centre) + d);
}

void IntersectionMeshPlane::FillIntersectionOnFace(int face, const Vertices& V, const Faces& F, const MVec3f& n,
                                                   float d, std::vector<IntersectionOnFace>& records) {
  const auto corners = kernels::face_corners(V, F, face);
  FaceCut cut;
  int positive = 0, negative = 0;
  for (int k = 0; k < 3; ++k) {
    cut.corner[k] = F(face, k);
    cut.position[k] = ToRecord(corners[k]);
    cut.distance[k] = signedDistance(cut.position[k], n, d);
    positive += cut.distance[k] > 0;
    negative += cut.distance[k] < 0;
  }
  // A distance that is not a number counts as on the plane.
  const int onPlane = 3 - positive - negative;
  IntersectionOnFace record;
  bool crosses = false;
  if (onPlane == 0)
    crosses = CutThroughTwoEdges(cut, record);
  else if (onPlane == 1)
    crosses = positive == 1 && negative == 1 && CutThroughCorner(cut, record);
  else if (onPlane == 2)
    crosses = CutAlongEdge(cut, records, record);
  if (!crosses) return;
  record.faceNormal = ToRecord(FaceNormalOfRows(corners[0], corners[1], corners[2]));
  records.push_back(record);
}

void IntersectionMeshPlane::LinkIntersectionOnFaces(std::vector<IntersectionOnFace>& records) {
  const RecordsByEnd byEnd(records);
  std::vector<uint32_t> sharers;
  for (size_t i = 0; i < records.size(); ++i) {
    IntersectionOnFace& p = records[i];
    byEnd.LaterSharers(static_cast<uint32_t>(i), sharers);
    for (size_t k = 0; k < sharers.size() && !p.HasBothLinks(); ++k) {
      IntersectionOnFace& q = records[sharers[k]];
      if (q.HasBothLinks()) continue;
      if (p.JoinsVerticesOnly() && q.JoinsVerticesOnly() &&
          SameEnd({p.firstEnd.x, p.secondEnd.x}, {q.firstEnd.x, q.secondEnd.x}))
        continue;
      if (SameEnd(p.firstEnd, q.firstEnd)) p.firstLink = &q, q.firstLink = &p;
      if (SameEnd(p.firstEnd, q.secondEnd)) p.firstLink = &q, q.secondLink = &p;
      if (SameEnd(p.secondEnd, q.firstEnd)) p.secondLink = &q, q.firstLink = &p;
      if (SameEnd(p.secondEnd, q.secondEnd)) p.secondLink = &q, q.secondLink = &p;
    }
  }
}

void IntersectionMeshPlane::EvaluatePaths(std::vector<IntersectionOnFace>& records, Paths& paths, Paths& normals) {
  LinkIntersectionOnFaces(records);
  for (IntersectionOnFace& p : records) {
    if (p.visited) continue;
    p.visited = true;
    Path path{p.firstPoint, p.secondPoint};
    Path pathNormals{p.faceNormal, p.faceNormal};
    for (IntersectionOnFace* r = p.secondLink; r != nullptr && !r->visited;) r = StepForward(*r, p, path, pathNormals);
    // The backward walk prepends; gather its points in reverse, then put them in front.
    Path front, frontNormals;
    for (IntersectionOnFace* r = p.firstLink; r != nullptr && !r->visited;) r = StepBackward(*r, front, frontNormals);
    path.insert(path.begin(), front.rbegin(), front.rend());
    pathNormals.insert(pathNormals.begin(), frontNormals.rbegin(), frontNormals.rend());
    paths.push_back(std::move(path));
    normals.push_back(std::move(pathNormals));
  }
}

}  // namespace volcore::Tarvo3D::LibrariesLEGACY::Math
