// A visitor of CGAL's corefinement and refinement of surfaces that hands
// each step of their work to a callback, with the share of the work done, so
// that a long corefinement shows its progress and work stopped from outside
// (the callback throws) ends within a step rather than when it is done.
#pragma once

#include <CGAL/Polygon_mesh_processing/corefinement.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>

namespace volcore {

// Calls shareDone with the share of the work done (0 to 1, never less than
// before) as each stage starts, at each face triangulated, each edge's
// crossings worked out and each pair of faces in one plane handled, and when
// the output is built. The search for the faces that cross, which also
// looks for a surface crossing itself, and the building of the output report
// no steps: each stage's share is its usual part of a long corefinement's
// time.
template <class Mesh>
struct CorefinementSteps : CGAL::Polygon_mesh_processing::Corefinement::Default_visitor<Mesh> {
  // Where each stage starts, as a share of the work; the triangulation runs
  // to the building of the output.
  static constexpr double kCoplanarFaces = 0.25;
  static constexpr double kEdgeFaceCrossings = 0.28;
  static constexpr double kTriangulation = 0.38;
  static constexpr double kOutput = 0.85;

  // The stage under way: its share of the work, its steps and those done.
  // Shared by the copies CGAL makes of the visitor.
  struct Stage {
    double begin = 0;
    double end = 0;
    size_t steps = 0;
    size_t done = 0;
    // The edge-face crossings are worked out in one or two passes (each
    // surface's edges against the other's faces).
    int edgeFacePasses = 0;
  };

  const std::function<void(double)>* shareDone;
  std::shared_ptr<Stage> stage = std::make_shared<Stage>();

  explicit CorefinementSteps(const std::function<void(double)>& onShare) : shareDone(&onShare) {}

  void start_filtering_intersections() const { Start(0, kCoplanarFaces, 0); }
  void start_handling_intersection_of_coplanar_faces(size_t steps) const {
    Start(kCoplanarFaces, kEdgeFaceCrossings, steps);
  }
  void intersection_of_coplanar_faces_step() const { Step(); }
  void start_handling_edge_face_intersections(size_t steps) const {
    const double half = (kTriangulation - kEdgeFaceCrossings) / 2;
    const double begin = kEdgeFaceCrossings + half * std::min(stage->edgeFacePasses++, 1);
    Start(begin, begin + half, steps);
  }
  void edge_face_intersections_step() const { Step(); }
  void start_triangulating_faces(size_t steps) const { Start(kTriangulation, kOutput, steps); }
  void triangulating_faces_step() const { Step(); }
  void start_building_output() const { Start(kOutput, 1, 0); }
  void end_building_output() const { (*shareDone)(1); }

 private:
  void Start(double begin, double end, size_t steps) const {
    stage->begin = begin;
    stage->end = end;
    stage->steps = steps;
    stage->done = 0;
    (*shareDone)(begin);
  }
  void Step() const {
    Stage& now = *stage;
    now.done = std::min(now.done + 1, now.steps);
    (*shareDone)(now.begin + (now.end - now.begin) * static_cast<double>(now.done) /
                                 static_cast<double>(std::max<size_t>(now.steps, 1)));
  }
};

}  // namespace volcore
