#include "planarcut/Triangulate.h"

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Spatial_sort_traits_adapter_2.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>
#include <CGAL/spatial_sort.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <utility>

namespace volcore {

namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
// Vertex info: the index of the outline point; face info: the number of
// constrained edges crossed from the infinite face (−1 while unknown).
using VertexBase = CGAL::Triangulation_vertex_base_with_info_2<int32_t, Kernel>;
using FaceInfoBase = CGAL::Triangulation_face_base_with_info_2<int32_t, Kernel>;
using FaceBase = CGAL::Constrained_triangulation_face_base_2<Kernel, FaceInfoBase>;
using DataStructure = CGAL::Triangulation_data_structure_2<VertexBase, FaceBase>;
// Crossing constraints throw instead of gaining constructed points, so that
// every corner is an outline point.
using CapTriangulation =
    CGAL::Constrained_Delaunay_triangulation_2<Kernel, DataStructure,
                                               CGAL::No_constraint_intersection_requiring_constructions_tag>;

// Twice the signed area of the polyline's loop: positive when it turns
// counter-clockwise.
double triangulationLoopArea(const std::vector<int32_t>& polyline, const std::vector<TriangulationPoint>& points) {
  double area = 0;
  for (size_t i = 0, j = polyline.size() - 1; i < polyline.size(); j = i++) {
    const TriangulationPoint& a = points[polyline[j]];
    const TriangulationPoint& b = points[polyline[i]];
    area += a.x * b.y - b.x * a.y;
  }
  return area;
}

// The length of the polyline's loop.
double triangulationLoopLength(const std::vector<int32_t>& polyline, const std::vector<TriangulationPoint>& points) {
  double length = 0;
  for (size_t i = 0, j = polyline.size() - 1; i < polyline.size(); j = i++) {
    const double dx = points[polyline[i]].x - points[polyline[j]].x, dy = points[polyline[i]].y - points[polyline[j]].y;
    length += std::sqrt(dx * dx + dy * dy);
  }
  return length;
}

// Units in the last place of the largest coordinate within which a path
// turning back on itself is taken for a fold of float rounding, and a loop
// for one enclosing no area.
constexpr double kTriangulationRoundingUlps = 8;

// Whether a cleaned loop of at least three points encloses more area than a
// band of the rounding length along it.
bool triangulationLoopEnclosesArea(const std::vector<int32_t>& polyline, const std::vector<TriangulationPoint>& points,
                                   double roundingLength) {
  if (polyline.size() < 3) return false;
  return std::fabs(triangulationLoopArea(polyline, points)) >
         2 * roundingLength * triangulationLoopLength(polyline, points);
}

bool triangulationPointsMerge(const TriangulationPoint& a, const TriangulationPoint& b) {
  const double dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy < 1e-20;
}

// Whether the path a → p → b turns back at p, with b within the tolerance of
// the line from a through p or a within it of the line from p through b.
bool triangulationFoldsBack(const TriangulationPoint& a, const TriangulationPoint& p, const TriangulationPoint& b,
                            double tolerance) {
  const double ux = p.x - a.x, uy = p.y - a.y, vx = b.x - p.x, vy = b.y - p.y;
  if (ux * vx + uy * vy >= 0) return false;
  // |u × v| is |u| times the distance of b from the first line, and |v|
  // times the distance of a from the second.
  return std::fabs(ux * vy - uy * vx) <= tolerance * std::sqrt(std::max(ux * ux + uy * uy, vx * vx + vy * vy));
}

MIndexedTriangle triangulationSliver(int32_t removed, int32_t previous, int32_t next, bool regionOnLeft) {
  if (regionOnLeft) return {{previous, removed, next}};
  return {{removed, previous, next}};
}

// Points `base` .. base + count − 1 from one outline, and its polyline in the
// order it is handed.
void triangulationAddOutline(const OutlineReference& outline, int32_t base, std::vector<TriangulationPoint>& points,
                             std::vector<int32_t>& polyline) {
  const float* f = outline.frame;
  for (int32_t j = 0; j < outline.count; ++j) {
    const MVec2f& p = outline.first[j].planePoint;
    const float x = f[0] * p.x + f[3] * p.y + f[6];
    const float y = f[1] * p.x + f[4] * p.y + f[7];
    points[base + j] = {x, y};
  }
  polyline.clear();
  for (int32_t j = 0; j < outline.count; ++j) polyline.push_back(base + (outline.reversed ? outline.count - 1 - j : j));
}

// Inserts the points of the cleaned polylines, in spatial order (in outline
// order, points along a convex run make every insertion flip edges back to
// the start of the run); points that are equal share the vertex of the
// lowest index. Returns the vertex of every point index (null for points
// left out by the cleaning).
std::vector<CapTriangulation::Vertex_handle> triangulationInsertPoints(
    CapTriangulation& cdt, const std::vector<std::vector<int32_t>>& polylines,
    const std::vector<TriangulationPoint>& points) {
  // Indices of the type the sort's property map (a pointer) takes.
  std::vector<std::ptrdiff_t> order;
  for (const std::vector<int32_t>& polyline : polylines) order.insert(order.end(), polyline.begin(), polyline.end());
  std::vector<Kernel::Point_2> locations(points.size());
  for (std::ptrdiff_t index : order) locations[index] = {points[index].x, points[index].y};
  using SortTraits = CGAL::Spatial_sort_traits_adapter_2<Kernel, Kernel::Point_2*>;
  CGAL::spatial_sort(order.begin(), order.end(), SortTraits(locations.data()));
  std::vector<CapTriangulation::Vertex_handle> vertices(points.size());
  CapTriangulation::Face_handle hint;
  for (std::ptrdiff_t index : order) {
    const size_t before = cdt.number_of_vertices();
    const CapTriangulation::Vertex_handle vertex = cdt.insert(locations[index], hint);
    const auto pointIndex = static_cast<int32_t>(index);
    vertex->info() = cdt.number_of_vertices() != before ? pointIndex : std::min(vertex->info(), pointIndex);
    hint = vertex->face();
    vertices[index] = vertex;
  }
  return vertices;
}

// Inserts the polyline's edges as constraints; `loop` receives its vertices
// in polyline order. An edge the triangulation already has (most of them,
// the outline points being dense) is only marked on its two faces, as
// inserting the constraint would do after a longer search.
void triangulationConstrainLoop(CapTriangulation& cdt, const std::vector<int32_t>& polyline,
                                const std::vector<CapTriangulation::Vertex_handle>& vertices,
                                std::vector<CapTriangulation::Vertex_handle>& loop) {
  loop.clear();
  for (int32_t index : polyline) loop.push_back(vertices[index]);
  for (size_t i = 0; i < loop.size(); ++i) {
    const CapTriangulation::Vertex_handle a = loop[i], b = loop[(i + 1) % loop.size()];
    if (a == b) continue;
    CapTriangulation::Face_handle face;
    int edge = 0;
    if (cdt.is_edge(a, b, face, edge)) {
      face->set_constraint(edge, true);
      face->neighbor(edge)->set_constraint(cdt.mirror_index(face, edge), true);
    } else {
      cdt.insert_constraint(a, b);
    }
  }
}

// Gives every finite face the number of constrained edges crossed on the way
// from the infinite face: odd inside the region.
void triangulationMarkNesting(CapTriangulation& cdt) {
  for (CapTriangulation::Face_handle face : cdt.all_face_handles()) face->info() = -1;
  std::vector<CapTriangulation::Face_handle> border{cdt.infinite_face()}, front;
  for (int32_t level = 0; !border.empty(); ++level) {
    std::vector<CapTriangulation::Face_handle> next;
    for (CapTriangulation::Face_handle start : border) {
      if (start->info() != -1) continue;
      front.assign(1, start);
      start->info() = level;
      while (!front.empty()) {
        const CapTriangulation::Face_handle face = front.back();
        front.pop_back();
        for (int k = 0; k < 3; ++k) {
          const CapTriangulation::Face_handle neighbour = face->neighbor(k);
          if (neighbour->info() != -1) continue;
          if (cdt.is_constrained({face, k})) {
            next.push_back(neighbour);
          } else {
            neighbour->info() = level;
            front.push_back(neighbour);
          }
        }
      }
    }
    border.swap(next);
  }
}

// Whether the marked region lies to the left of the loop: on the face left
// of its first edge that joins two vertices directly. Unknown (−1) when no
// edge does (a loop collapsed onto one point, or split by other points).
int triangulationRegionOnLeft(const std::vector<CapTriangulation::Vertex_handle>& loop) {
  for (size_t i = 0; i < loop.size(); ++i) {
    const CapTriangulation::Vertex_handle a = loop[i], b = loop[(i + 1) % loop.size()];
    if (a == b) continue;
    CapTriangulation::Face_circulator face = a->incident_faces(), end = face;
    do {
      const int corner = face->index(a);
      if (face->vertex(CapTriangulation::ccw(corner)) == b) return face->info() % 2 == 1 ? 1 : 0;
    } while (++face != end);
  }
  return -1;
}

// Points kept by the cleaning that share one vertex of the triangulation: an
// outline coming back to a point, or outlines touching there. Around such a
// vertex each region face takes as its corner there the point of the
// outline segment that bounds its sector clockwise, so that it meets that
// outline's pieces by index. Where the segment bounding the sector on the
// other side belongs to another point, a seam triangle of no area pairs the
// two; the edges the seams leave between the points of one vertex form
// cycles, each closed by a fan of no area.
class TriangulationTouchingPoints {
 public:
  // Finds the vertices holding several points. Fails when two outline
  // segments run along one edge (outlines overlapping), which has no fill,
  // and when an outline runs through such a vertex (outlines crossing there).
  TriangulationResult Resolve(const CapTriangulation& cdt, const std::vector<std::vector<int32_t>>& polylines,
                              const std::vector<CapTriangulation::Vertex_handle>& vertices,
                              std::vector<MIndexedTriangle>& seams) {
    std::unordered_map<const void*, std::vector<int32_t>> pointsAt;
    std::vector<int32_t> previous(vertices.size(), -1), next(vertices.size(), -1);
    for (const std::vector<int32_t>& polyline : polylines) {
      for (size_t i = 0; i < polyline.size(); ++i) {
        const int32_t point = polyline[i];
        previous[point] = polyline[(i + polyline.size() - 1) % polyline.size()];
        next[point] = polyline[(i + 1) % polyline.size()];
        const int32_t first = vertices[point]->info();
        if (first == point) continue;
        std::vector<int32_t>& points = pointsAt[&*vertices[point]];
        if (points.empty()) points.push_back(first);
        points.push_back(point);
      }
    }
    for (const auto& [vertex, points] : pointsAt) {
      // The outline segments leaving the vertex: the vertex at their other
      // end, with their point here and their point there.
      std::unordered_map<const void*, std::pair<int32_t, int32_t>> segments;
      for (const int32_t point : points) {
        for (const int32_t neighbour : {previous[point], next[point]}) {
          if (!segments.emplace(&*vertices[neighbour], std::pair{point, neighbour}).second)
            return TriangulationResult::DegenerateOutline;
        }
      }
      if (!ResolveVertex(cdt, vertices[points.front()], segments, seams)) return TriangulationResult::CrossingOutlines;
    }
    return TriangulationResult::Filled;
  }

  // The point standing for corner k of a region face.
  int32_t Corner(CapTriangulation::Face_handle face, int k) const {
    if (faceCorners_.empty()) return face->vertex(k)->info();
    const auto found = faceCorners_.find(&*face);
    return found != faceCorners_.end() && found->second[k] >= 0 ? found->second[k] : face->vertex(k)->info();
  }

 private:
  using Segments = std::unordered_map<const void*, std::pair<int32_t, int32_t>>;

  // False when a constrained edge at the vertex is none of the segments of
  // its points: another outline runs through it.
  bool ResolveVertex(const CapTriangulation& cdt, CapTriangulation::Vertex_handle vertex, const Segments& segments,
                     std::vector<MIndexedTriangle>& seams) {
    const auto segmentTo = [&](CapTriangulation::Vertex_handle end) {
      const auto found = segments.find(&*end);
      return found == segments.end() ? std::optional<std::pair<int32_t, int32_t>>{} : found->second;
    };
    // Face f around the vertex, at its corner i, is (vertex, a, b) counter-
    // clockwise: a = f->vertex(ccw(i)) on its clockwise side, b on the other.
    CapTriangulation::Face_circulator face = cdt.incident_faces(vertex);
    while (!cdt.is_constrained({face, CapTriangulation::cw(face->index(vertex))})) ++face;
    const CapTriangulation::Face_circulator start = face;
    const auto first = segmentTo(face->vertex(CapTriangulation::ccw(face->index(vertex))));
    if (!first) return false;
    int32_t current = first->first;
    // Seam edges left over, from the point of a sector's counter-clockwise
    // bound to the point its faces took.
    std::unordered_map<int32_t, int32_t> leftOver;
    do {
      const int i = face->index(vertex);
      const bool inRegion = !cdt.is_infinite(face) && face->info() % 2 == 1;
      if (inRegion) {
        auto& corners = faceCorners_.try_emplace(&*face, std::array<int32_t, 3>{-1, -1, -1}).first->second;
        corners[i] = current;
      }
      if (cdt.is_constrained({face, CapTriangulation::ccw(i)})) {
        const auto segment = segmentTo(face->vertex(CapTriangulation::cw(i)));
        if (!segment) return false;
        const auto [point, neighbour] = *segment;
        if (inRegion && point != current) {
          seams.push_back({{neighbour, point, current}});
          leftOver[point] = current;
        }
        current = point;
      }
    } while (++face != start);
    while (!leftOver.empty()) {
      std::vector<int32_t> cycle{leftOver.begin()->first};
      for (;;) {
        const auto to = leftOver.find(cycle.back());
        // The seams of the points of one vertex close into cycles.
        if (to == leftOver.end() || cycle.size() > leftOver.size()) return false;
        if (to->second == cycle.front()) break;
        cycle.push_back(to->second);
      }
      for (const int32_t point : cycle) leftOver.erase(point);
      for (size_t m = 1; m + 1 < cycle.size(); ++m) seams.push_back({{cycle[0], cycle[m + 1], cycle[m]}});
    }
    return true;
  }

  // Per region face at a vertex holding several points: the point standing
  // for each of its corners there (−1 elsewhere).
  std::unordered_map<const void*, std::array<int32_t, 3>> faceCorners_;
};

// The loops of a cap on their way to the triangulation, with the triangles
// of no area that close what was taken out of them: the slivers of the
// cleaning and the pairs closing two overlapping segments. Each such
// triangle is oriented by the region side guessed for its outline (inside
// an outer outline, outside a hole, by the turning of its points), and turned
// over when the triangulation finds the region on the other side.
struct TriangulationLoops {
  std::vector<TriangulationPoint> points;
  // Per point, the outline it comes from; per outline, the guessed side.
  std::vector<int32_t> outlineOf;
  std::vector<uint8_t> regionOnLeft;
  std::vector<std::vector<int32_t>> loops;
  std::vector<MIndexedTriangle> extra;
  std::vector<int32_t> extraOutline;
  double roundingLength = 0;

  // Whether every loop has three points or more and encloses more area than
  // a band of the rounding length along it.
  bool LoopsEncloseArea() const {
    return std::all_of(loops.begin(), loops.end(), [&](const std::vector<int32_t>& loop) {
      return triangulationLoopEnclosesArea(loop, points, roundingLength);
    });
  }
  size_t KeptPointCount() const {
    size_t count = 0;
    for (const std::vector<int32_t>& loop : loops) count += loop.size();
    return count;
  }

  // Merges points closer than 1e-10 and takes out folds (myCleanPolyline,
  // RemovePolylineFolds).
  void Clean(std::vector<int32_t>& loop) {
    if (loop.empty()) return;
    const int32_t outline = outlineOf[loop.front()];
    myCleanPolyline(loop, points, regionOnLeft[outline], extra);
    RemovePolylineFolds(loop, points, regionOnLeft[outline], roundingLength, extra);
    extraOutline.resize(extra.size(), outline);
  }

  // Two segments a → b and b' → a' running over each other the opposite way
  // (an outline going along an edge lying in the plane and back, outlines
  // touching along a segment) are taken out of the loops: a joins a' and b'
  // joins b, which splits one loop in two or makes two loops one, and the
  // triangles (a, b, b') and (b', a', a) of no area stand for the segments.
  // False when the two come from outlines whose regions lie on different
  // sides of them, which nothing can fill. `unzipped` tells whether any pair
  // was found.
  bool UnzipOverlaps(bool& unzipped) {
    std::vector<int32_t> next(points.size(), -1);
    for (const std::vector<int32_t>& loop : loops) {
      for (size_t i = 0; i < loop.size(); ++i) next[loop[i]] = loop[(i + 1) % loop.size()];
    }
    // Segments by the positions of their ends.
    std::unordered_map<std::pair<uint64_t, uint64_t>, int32_t, SegmentHash> segments;
    const auto key = [&](int32_t from, int32_t to) { return std::pair{PositionKey(from), PositionKey(to)}; };
    unzipped = false;
    for (const std::vector<int32_t>& loop : loops) {
      for (const int32_t a : loop) {
        const int32_t b = next[a];
        const auto overlap = segments.find(key(b, a));
        if (overlap == segments.end()) {
          segments.emplace(key(a, b), a);
          continue;
        }
        const int32_t bPrime = overlap->second, aPrime = next[bPrime];
        segments.erase(overlap);
        const bool onLeft = regionOnLeft[outlineOf[a]];
        if (onLeft != static_cast<bool>(regionOnLeft[outlineOf[bPrime]])) return false;
        AddExtra(onLeft ? MIndexedTriangle{{a, b, bPrime}} : MIndexedTriangle{{bPrime, b, a}}, outlineOf[a]);
        AddExtra(onLeft ? MIndexedTriangle{{bPrime, aPrime, a}} : MIndexedTriangle{{a, aPrime, bPrime}}, outlineOf[a]);
        next[a] = aPrime;
        next[bPrime] = b;
        unzipped = true;
      }
    }
    if (!unzipped) return true;
    std::vector<uint8_t> visited(points.size(), 0);
    std::vector<std::vector<int32_t>> relinked;
    for (const std::vector<int32_t>& loop : loops) {
      for (const int32_t start : loop) {
        if (visited[start]) continue;
        std::vector<int32_t>& joined = relinked.emplace_back();
        for (int32_t p = start; !visited[p]; p = next[p]) {
          visited[p] = 1;
          joined.push_back(p);
        }
      }
    }
    loops.swap(relinked);
    for (std::vector<int32_t>& loop : loops) Clean(loop);
    return true;
  }

 private:
  struct SegmentHash {
    size_t operator()(const std::pair<uint64_t, uint64_t>& segment) const {
      return std::hash<uint64_t>()(segment.first * 0x9E3779B97F4A7C15ull ^ segment.second);
    }
  };
  // The position of a point as one number: its two coordinates, floats
  // widened to double, as float bits.
  uint64_t PositionKey(int32_t point) const {
    const TriangulationPoint& p = points[point];
    return uint64_t{std::bit_cast<uint32_t>(static_cast<float>(p.x) + 0.0f)} << 32 |
           std::bit_cast<uint32_t>(static_cast<float>(p.y) + 0.0f);
  }
  void AddExtra(const MIndexedTriangle& triangle, int32_t outline) {
    extra.push_back(triangle);
    extraOutline.push_back(outline);
  }
};

}  // namespace

void SetOutlineFrame(OutlineReference& outline, const MOrthoMat4f& sectionMatrix) {
  const float* m = sectionMatrix.m;
  const float frame[9] = {m[0], m[1], 0, m[4], m[5], 0, m[12], m[13], 1};
  std::copy(frame, frame + 9, outline.frame);
}

std::vector<int32_t> EqualPointRuns(const std::vector<OutlineReference>& outlines) {
  std::vector<int32_t> runs;
  for (const OutlineReference& outline : outlines) {
    const auto base = static_cast<int32_t>(runs.size());
    const int32_t n = outline.count;
    const auto startsRun = [&](int32_t i) {
      return !(outline.first[i].planePoint == outline.first[(i + n - 1) % n].planePoint);
    };
    // Walked from a point that starts a run; with none, all points are one.
    int32_t start = 0;
    while (start < n && !startsRun(start)) ++start;
    runs.resize(static_cast<size_t>(base) + static_cast<size_t>(n), base);
    if (start == n) continue;
    for (int32_t k = 0, first = start; k < n; ++k) {
      const int32_t i = (start + k) % n;
      if (startsRun(i)) first = i;
      runs[base + i] = base + first;
    }
  }
  return runs;
}

void myCleanPolyline(std::vector<int32_t>& polyline, const std::vector<TriangulationPoint>& points, bool regionOnLeft,
                     std::vector<MIndexedTriangle>& extra) {
  if (polyline.size() < 2) return;
  for (size_t i = 1; i < polyline.size();) {
    if (!triangulationPointsMerge(points[polyline[i]], points[polyline[i - 1]])) {
      ++i;
      continue;
    }
    extra.push_back(
        triangulationSliver(polyline[i], polyline[i - 1], polyline[(i + 1) % polyline.size()], regionOnLeft));
    polyline.erase(polyline.begin() + static_cast<std::ptrdiff_t>(i));
  }
  // The loop closes from the last entry back to the first.
  while (polyline.size() >= 2 && triangulationPointsMerge(points[polyline.back()], points[polyline.front()])) {
    const size_t last = polyline.size() - 1;
    extra.push_back(triangulationSliver(polyline[last], polyline[last - 1], polyline.front(), regionOnLeft));
    polyline.pop_back();
  }
}

void RemovePolylineFolds(std::vector<int32_t>& polyline, const std::vector<TriangulationPoint>& points,
                         bool regionOnLeft, double tolerance, std::vector<MIndexedTriangle>& extra) {
  const size_t n = polyline.size();
  if (n <= 3) return;
  // Only a polyline turning back somewhere can fold.
  bool turnsBack = false;
  for (size_t i = 0; i < n && !turnsBack; ++i) {
    const TriangulationPoint& a = points[polyline[(i + n - 1) % n]];
    const TriangulationPoint& p = points[polyline[i]];
    const TriangulationPoint& b = points[polyline[(i + 1) % n]];
    turnsBack = (p.x - a.x) * (b.x - p.x) + (p.y - a.y) * (b.y - p.y) < 0;
  }
  if (!turnsBack) return;
  // The entries as a cyclic list; `first` is the entry the polyline starts at.
  std::vector<size_t> previous(n), next(n), pending(n);
  for (size_t i = 0; i < n; ++i) {
    previous[i] = (i + n - 1) % n;
    next[i] = (i + 1) % n;
    pending[i] = n - 1 - i;
  }
  std::vector<uint8_t> takenOut(n, 0);
  size_t first = 0, size = n;
  const auto point = [&](size_t i) -> const TriangulationPoint& { return points[polyline[i]]; };
  const auto takeOut = [&](size_t i) {
    const size_t a = previous[i], b = next[i];
    extra.push_back(triangulationSliver(polyline[i], polyline[a], polyline[b], regionOnLeft));
    next[a] = b;
    previous[b] = a;
    takenOut[i] = 1;
    --size;
    if (first == i) first = b;
    pending.push_back(a);
    pending.push_back(b);
  };
  while (!pending.empty() && size > 3) {
    const size_t p = pending.back();
    pending.pop_back();
    if (takenOut[p]) continue;
    if (triangulationPointsMerge(point(previous[p]), point(p))) {
      // As myCleanPolyline: the later point merges into the earlier.
      takeOut(p == first ? previous[p] : p);
    } else if (triangulationFoldsBack(point(previous[p]), point(p), point(next[p]), tolerance)) {
      takeOut(p);
    }
  }
  std::vector<int32_t> kept;
  kept.reserve(size);
  for (size_t i = first, k = 0; k < size; i = next[i], ++k) kept.push_back(polyline[i]);
  polyline.swap(kept);
}

TriangulationResult Triangulate(const std::vector<OutlineReference>& outlines,
                                std::vector<MIndexedTriangle>& triangles) {
  if (outlines.empty()) return TriangulationResult::Filled;
  size_t pointCount = 0;
  for (const OutlineReference& outline : outlines) pointCount += static_cast<size_t>(outline.count);
  TriangulationLoops cap;
  cap.points.resize(pointCount);
  cap.loops.resize(outlines.size());
  int32_t base = 0;
  for (size_t o = 0; o < outlines.size(); ++o) {
    triangulationAddOutline(outlines[o], base, cap.points, cap.loops[o]);
    cap.outlineOf.insert(cap.outlineOf.end(), outlines[o].count, static_cast<int32_t>(o));
    base += outlines[o].count;
  }
  double magnitude = 0;
  for (const TriangulationPoint& point : cap.points) {
    if (!std::isfinite(point.x) || !std::isfinite(point.y)) return TriangulationResult::DegenerateOutline;
    magnitude = std::max({magnitude, std::fabs(point.x), std::fabs(point.y)});
  }
  cap.roundingLength = kTriangulationRoundingUlps * FLT_EPSILON * magnitude;
  for (size_t o = 0; o < outlines.size(); ++o) {
    // The region lies inside an outer loop and outside a hole.
    const bool counterClockwise = !cap.loops[o].empty() && triangulationLoopArea(cap.loops[o], cap.points) > 0;
    cap.regionOnLeft.push_back(o == 0 ? counterClockwise : !counterClockwise);
    cap.Clean(cap.loops[o]);
  }
  if (!cap.LoopsEncloseArea()) return TriangulationResult::DegenerateOutline;
  CapTriangulation cdt;
  std::vector<CapTriangulation::Vertex_handle> vertices = triangulationInsertPoints(cdt, cap.loops, cap.points);
  // Segments can overlap only where points are shared, which the
  // triangulation finds as it inserts them.
  if (cdt.number_of_vertices() < cap.KeptPointCount()) {
    bool unzipped = false;
    if (!cap.UnzipOverlaps(unzipped) || !cap.LoopsEncloseArea()) return TriangulationResult::DegenerateOutline;
    if (unzipped) {
      cdt.clear();
      vertices = triangulationInsertPoints(cdt, cap.loops, cap.points);
    }
  }
  if (cdt.dimension() < 2) return TriangulationResult::DegenerateOutline;
  std::vector<std::vector<CapTriangulation::Vertex_handle>> loopVertices(cap.loops.size());
  try {
    for (size_t l = 0; l < cap.loops.size(); ++l)
      triangulationConstrainLoop(cdt, cap.loops[l], vertices, loopVertices[l]);
  } catch (const CapTriangulation::Intersection_of_constraints_exception&) {
    return TriangulationResult::CrossingOutlines;
  }
  triangulationMarkNesting(cdt);
  // Outlines handed as holes may bound the region from inside and the
  // reverse: the triangles of no area follow the region the nesting found.
  std::vector<uint8_t> turnOver(outlines.size(), 0);
  for (size_t l = 0; l < cap.loops.size(); ++l) {
    const int regionOnLeft = triangulationRegionOnLeft(loopVertices[l]);
    if (regionOnLeft < 0) continue;
    for (const int32_t point : cap.loops[l]) {
      const int32_t outline = cap.outlineOf[point];
      if ((regionOnLeft == 1) != static_cast<bool>(cap.regionOnLeft[outline])) turnOver[outline] = 1;
    }
  }
  for (size_t t = 0; t < cap.extra.size(); ++t) {
    if (turnOver[cap.extraOutline[t]]) std::swap(cap.extra[t][0], cap.extra[t][1]);
  }
  TriangulationTouchingPoints touching;
  std::vector<MIndexedTriangle> seams;
  if (const TriangulationResult resolved = touching.Resolve(cdt, cap.loops, vertices, seams);
      resolved != TriangulationResult::Filled)
    return resolved;
  std::vector<MIndexedTriangle> fill;
  fill.reserve(cdt.number_of_faces() + seams.size() + cap.extra.size());
  for (CapTriangulation::Face_handle face : cdt.finite_face_handles()) {
    if (face->info() % 2 == 0) continue;
    fill.push_back({{touching.Corner(face, 0), touching.Corner(face, 1), touching.Corner(face, 2)}});
  }
  fill.insert(fill.end(), seams.begin(), seams.end());
  fill.insert(fill.end(), cap.extra.begin(), cap.extra.end());
  triangles.swap(fill);
  return TriangulationResult::Filled;
}

}  // namespace volcore
