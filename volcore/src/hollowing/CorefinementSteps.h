// A visitor of CGAL's corefinement and refinement of surfaces that hands
// each step of their work to a callback, so that work stopped from outside
// (the callback throws) ends within a step rather than when it is done.
#pragma once

#include <CGAL/Polygon_mesh_processing/corefinement.h>

#include <functional>

namespace volcore {

// Calls step at each face triangulated, each edge's crossings worked out and
// each pair of faces in one plane handled. The search for the faces that
// cross, which also looks for a surface crossing itself, reports no steps.
template <class Mesh>
struct CorefinementSteps : CGAL::Polygon_mesh_processing::Corefinement::Default_visitor<Mesh> {
  const std::function<void()>* step;

  explicit CorefinementSteps(const std::function<void()>& onStep) : step(&onStep) {}
  void triangulating_faces_step() const { (*step)(); }
  void edge_face_intersections_step() const { (*step)(); }
  void intersection_of_coplanar_faces_step() const { (*step)(); }
};

}  // namespace volcore
