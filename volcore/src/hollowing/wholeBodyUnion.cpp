#include "hollowing/wholeBodyUnion.h"

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/corefinement.h>
#include <CGAL/Polygon_mesh_processing/polygon_soup_to_polygon_mesh.h>
#include <CGAL/Polygon_mesh_processing/repair_degeneracies.h>
#include <CGAL/Polygon_mesh_processing/shape_predicates.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/boost/graph/helpers.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <exception>
#include <functional>
#include <iterator>
#include <new>

#include "parallel/parallel_for_loop.h"

namespace volcore {

namespace {

namespace PMP = CGAL::Polygon_mesh_processing;

// Exact predicates, constructions in double: the corefinement computes the
// points where faces cross exactly and rounds them, which the float output
// does much more coarsely anyway. A union whose rounded surface a later
// union finds crossing itself is refused there (throw_on_self_intersection).
using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Surface = CGAL::Surface_mesh<Kernel::Point_3>;

// Whether the faces around each vertex make one fan: the fans walked from
// each vertex's half-edge hold every corner.
bool hasOneFanPerVertex(const Surface& surface) {
  size_t corners = 0;
  for (const auto vertex : vertices(surface)) {
    const auto fan = CGAL::halfedges_around_target(surface.halfedge(vertex), surface);
    corners += static_cast<size_t>(std::distance(fan.begin(), fan.end()));
  }
  return corners == 3 * surface.number_of_faces();
}

// The body as a surface mesh, its faces in their order; false when they do
// not make a closed surface with one fan of faces around each vertex.
bool surfaceOf(const FaceSoup& model, const std::vector<int32_t>& faces, Surface& surface) {
  std::vector<int32_t> used;
  used.reserve(3 * faces.size());
  for (const int32_t t : faces) used.insert(used.end(), model.indices + 3 * t, model.indices + 3 * t + 3);
  std::sort(used.begin(), used.end());
  used.erase(std::unique(used.begin(), used.end()), used.end());
  std::vector<Kernel::Point_3> points;
  points.reserve(used.size());
  for (const int32_t v : used) {
    const float* p = model.positions + 3 * static_cast<size_t>(v);
    points.emplace_back(p[0], p[1], p[2]);
  }
  std::vector<std::array<size_t, 3>> polygons;
  polygons.reserve(faces.size());
  const auto local = [&](int32_t v) {
    return static_cast<size_t>(std::lower_bound(used.begin(), used.end(), v) - used.begin());
  };
  for (const int32_t t : faces) {
    const int32_t* corners = model.indices + 3 * static_cast<size_t>(t);
    polygons.push_back({local(corners[0]), local(corners[1]), local(corners[2])});
  }
  // Every edge is used once each way (the body's edge use): the build
  // refuses only a face that would pinch a vertex, which the check finds.
  PMP::polygon_soup_to_polygon_mesh(points, polygons, surface);
  return surface.number_of_faces() == polygons.size() && CGAL::is_closed(surface) && hasOneFanPerVertex(surface);
}

// Takes the faces of no area out of a closed surface; false when some are
// left or the surface is no longer closed.
bool withoutFacesOfNoArea(Surface& surface) {
  const auto degenerate = [&](Surface::Face_index face) { return PMP::is_degenerate_triangle_face(face, surface); };
  const auto faceRange = faces(surface);
  if (std::none_of(faceRange.begin(), faceRange.end(), degenerate)) return true;
  if (!PMP::remove_degenerate_faces(surface)) return false;
  surface.collect_garbage();
  const auto left = faces(surface);
  return std::none_of(left.begin(), left.end(), degenerate) && CGAL::is_closed(surface) &&
         CGAL::is_valid_polygon_mesh(surface);
}

// Hands each step CGAL reports within one corefinement (a face
// triangulated, an edge's crossings or a pair of faces in one plane handled)
// to `step`, so that a union stopped from outside (step throws) ends within
// a step rather than after the pair. The search for the crossing faces, which
// also looks for a surface crossing itself, reports no steps.
struct StepReports : PMP::Corefinement::Default_visitor<Surface> {
  const std::function<void()>* step;

  explicit StepReports(const std::function<void()>& onStep) : step(&onStep) {}
  void triangulating_faces_step() const { (*step)(); }
  void edge_face_intersections_step() const { (*step)(); }
  void intersection_of_coplanar_faces_step() const { (*step)(); }
};

// The union of the surfaces, united in pairs side by side, then the pairs'
// unions in pairs, and so on: each round corefines surfaces of about the
// size of the whole once, where uniting them one by one into a growing
// surface would corefine it once per body. nullopt when a union is not a
// manifold; throws what CGAL throws (a surface crossing itself where bodies
// meet). shareDone receives the share of the rounds done after each pair,
// and again at each step of the pairs' corefinements, from the threads that
// unite them.
std::optional<Surface> unionOf(std::vector<Surface> surfaces, const std::function<void(double)>& shareDone) {
  const double rounds = std::ceil(std::log2(static_cast<double>(surfaces.size())));
  for (int round = 1; surfaces.size() > 1; ++round) {
    const size_t pairCount = surfaces.size() / 2;
    std::vector<Surface> next((surfaces.size() + 1) / 2);
    std::atomic<bool> manifold = true;
    std::atomic<size_t> pairsDone = 0;
    parallel_for_loop(
        static_cast<unsigned>(pairCount),
        [&](int begin, int end) {
          const auto roundsDone = [&](size_t pairs) {
            return (round - 1 + static_cast<double>(pairs) / static_cast<double>(pairCount)) / rounds;
          };
          const std::function<void()> step = [&] { shareDone(roundsDone(pairsDone)); };
          for (int i = begin; i < end; ++i) {
            Surface& united = next[i] = std::move(surfaces[2 * i]);
            if (!PMP::corefine_and_compute_union(
                    united, surfaces[2 * i + 1], united,
                    CGAL::parameters::throw_on_self_intersection(true).visitor(StepReports(step)))) {
              manifold = false;
            }
            shareDone(roundsDone(++pairsDone));
          }
        },
        pairCount > 1);
    if (!manifold) return std::nullopt;
    if (surfaces.size() % 2) next.back() = std::move(surfaces.back());
    surfaces = std::move(next);
  }
  return std::move(surfaces.front());
}

}  // namespace

std::optional<GroupUnion> uniteWholeBodies(const FaceSoup& model, const std::vector<std::vector<int32_t>>& bodies,
                                           int32_t firstNewVertex, const std::function<void(double)>& shareDone) {
  std::vector<Surface> surfaces(bodies.size());
  std::atomic<bool> ready = true;
  parallel_for_loop(
      static_cast<unsigned>(bodies.size()),
      [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
          if (!surfaceOf(model, bodies[i], surfaces[i]) || !withoutFacesOfNoArea(surfaces[i])) ready = false;
        }
      },
      true);
  if (!ready) return std::nullopt;
  std::optional<Surface> united;
  try {
    united = unionOf(std::move(surfaces), shareDone);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    // CGAL refuses the union (a surface crossing itself where bodies meet,
    // a failed check).
    return std::nullopt;
  }
  if (!united) return std::nullopt;
  GroupUnion result;
  for (const std::vector<int32_t>& faces : bodies) {
    result.droppedFaces.insert(result.droppedFaces.end(), faces.begin(), faces.end());
  }
  std::sort(result.droppedFaces.begin(), result.droppedFaces.end());
  std::vector<int32_t> number(united->number_of_vertices() + united->number_of_removed_vertices(), -1);
  int32_t next = firstNewVertex;
  for (const auto vertex : vertices(*united)) {
    const auto& p = united->point(vertex);
    for (const auto& coordinate : {p.x(), p.y(), p.z()}) result.addedPoints.push_back(CGAL::to_double(coordinate));
    number[vertex.idx()] = next++;
  }
  for (const auto face : faces(*united)) {
    for (const auto vertex : vertices_around_face(halfedge(face, *united), *united)) {
      result.pieces.push_back(number[vertex.idx()]);
    }
  }
  return result;
}

}  // namespace volcore
