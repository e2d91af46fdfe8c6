#include "planarcut/Triangulate.h"

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Spatial_sort_traits_adapter_2.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>
#include <CGAL/spatial_sort.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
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

bool triangulationPointsMerge(const TriangulationPoint& a, const TriangulationPoint& b) {
  return std::hypot(a.x - b.x, a.y - b.y) < 1e-10;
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
// in polyline order.
void triangulationConstrainLoop(CapTriangulation& cdt, const std::vector<int32_t>& polyline,
                                const std::vector<CapTriangulation::Vertex_handle>& vertices,
                                std::vector<CapTriangulation::Vertex_handle>& loop) {
  loop.clear();
  for (int32_t index : polyline) loop.push_back(vertices[index]);
  for (size_t i = 0; i < loop.size(); ++i) {
    const CapTriangulation::Vertex_handle a = loop[i], b = loop[(i + 1) % loop.size()];
    if (a != b) cdt.insert_constraint(a, b);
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

// The slivers of one loop, recorded while cleaning it with the turning
// guessed from its area, and the side the region was guessed on.
struct TriangulationLoopSlivers {
  size_t first;
  size_t end;
  bool regionOnLeft;
};

}  // namespace

void SetOutlineFrame(OutlineReference& outline, const MOrthoMat4f& sectionMatrix) {
  const float* m = sectionMatrix.m;
  const float frame[9] = {m[0], m[1], 0, m[4], m[5], 0, m[12], m[13], 1};
  std::copy(frame, frame + 9, outline.frame);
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

void Triangulate(const std::vector<OutlineReference>& outlines, std::vector<MIndexedTriangle>& triangles) {
  if (outlines.empty()) return;
  size_t pointCount = 0;
  for (const OutlineReference& outline : outlines) pointCount += static_cast<size_t>(outline.count);
  std::vector<TriangulationPoint> points(pointCount);
  std::vector<std::vector<int32_t>> polylines(outlines.size());
  std::vector<MIndexedTriangle> extra;
  std::vector<TriangulationLoopSlivers> slivers(outlines.size());
  int32_t base = 0;
  for (size_t o = 0; o < outlines.size(); ++o) {
    std::vector<int32_t>& polyline = polylines[o];
    triangulationAddOutline(outlines[o], base, points, polyline);
    base += outlines[o].count;
    for (int32_t index : polyline) {
      if (!std::isfinite(points[index].x) || !std::isfinite(points[index].y))
        throw std::runtime_error("a cap outline has a point that is not finite");
    }
    // The region lies inside an outer loop and outside a hole.
    const bool counterClockwise = !polyline.empty() && triangulationLoopArea(polyline, points) > 0;
    slivers[o] = {extra.size(), 0, o == 0 ? counterClockwise : !counterClockwise};
    myCleanPolyline(polyline, points, slivers[o].regionOnLeft, extra);
    slivers[o].end = extra.size();
  }
  CapTriangulation cdt;
  const std::vector<CapTriangulation::Vertex_handle> vertices = triangulationInsertPoints(cdt, polylines, points);
  std::vector<std::vector<CapTriangulation::Vertex_handle>> loops(outlines.size());
  try {
    for (size_t o = 0; o < outlines.size(); ++o) triangulationConstrainLoop(cdt, polylines[o], vertices, loops[o]);
  } catch (const CapTriangulation::Intersection_of_constraints_exception&) {
    throw std::runtime_error("the outlines of a cap cross each other");
  }
  triangulationMarkNesting(cdt);
  // Outlines handed as holes may bound the region from inside and the
  // reverse: each loop's slivers follow the region the nesting found.
  for (size_t o = 0; o < outlines.size(); ++o) {
    const int regionOnLeft = triangulationRegionOnLeft(loops[o]);
    if (regionOnLeft < 0 || (regionOnLeft == 1) == slivers[o].regionOnLeft) continue;
    for (size_t t = slivers[o].first; t < slivers[o].end; ++t) std::swap(extra[t][0], extra[t][1]);
  }
  std::vector<MIndexedTriangle> fill;
  fill.reserve(cdt.number_of_faces() + extra.size());
  for (CapTriangulation::Face_handle face : cdt.finite_face_handles()) {
    if (face->info() % 2 == 0) continue;
    fill.push_back({{face->vertex(0)->info(), face->vertex(1)->info(), face->vertex(2)->info()}});
  }
  fill.insert(fill.end(), extra.begin(), extra.end());
  triangles.swap(fill);
}

}  // namespace volcore
