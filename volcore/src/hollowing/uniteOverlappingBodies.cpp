#include "hollowing/uniteOverlappingBodies.h"

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/corefinement.h>
#include <CGAL/Polygon_mesh_processing/polygon_soup_to_polygon_mesh.h>
#include <CGAL/Polygon_mesh_processing/self_intersections.h>
#include <CGAL/Polygon_mesh_processing/shape_predicates.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/boost/graph/helpers.h>
#include <CGAL/box_intersection_d.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <exception>
#include <new>
#include <numeric>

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

// Disjoint sets over 0..n-1, with path halving.
struct DisjointSets {
  std::vector<size_t> parent;

  explicit DisjointSets(size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), size_t{0}); }
  size_t Find(size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  }
  void Join(size_t a, size_t b) { parent[Find(a)] = Find(b); }
};

// One component of faces joined through shared vertices.
struct Component {
  std::vector<size_t> faces;
  std::array<float, 3> low{};
  std::array<float, 3> high{};
  // Six times the enclosed volume, from the faces' tetrahedra with the origin.
  double volume6 = 0;
};

const float* cornerPoint(const float* positions, const int32_t* indices, size_t face, int k) {
  return positions + 3 * static_cast<size_t>(indices[3 * face + k]);
}

// The vertices joined through the faces.
DisjointSets verticesJoinedByFaces(size_t vertexCount, const int32_t* indices, size_t triangleCount) {
  DisjointSets joined(vertexCount);
  for (size_t t = 0; t < triangleCount; ++t) {
    joined.Join(indices[3 * t], indices[3 * t + 1]);
    joined.Join(indices[3 * t], indices[3 * t + 2]);
  }
  return joined;
}

// Whether the faces make one component (the model of one body, the common
// case, which is then left as it is at the cost of the joins alone).
bool isOneComponent(DisjointSets& joined, const int32_t* indices, size_t triangleCount) {
  if (triangleCount == 0) return true;
  const size_t first = joined.Find(indices[0]);
  for (size_t t = 1; t < triangleCount; ++t) {
    if (joined.Find(indices[3 * t]) != first) return false;
  }
  return true;
}

std::vector<Component> componentsOf(DisjointSets& joined, const float* positions, const int32_t* indices,
                                    size_t triangleCount) {
  std::vector<int64_t> componentOfRoot(joined.parent.size(), -1);
  std::vector<Component> components;
  for (size_t t = 0; t < triangleCount; ++t) {
    int64_t& id = componentOfRoot[joined.Find(indices[3 * t])];
    if (id < 0) {
      id = static_cast<int64_t>(components.size());
      Component& fresh = components.emplace_back();
      const float* p = cornerPoint(positions, indices, t, 0);
      fresh.low = fresh.high = {p[0], p[1], p[2]};
    }
    Component& component = components[id];
    component.faces.push_back(t);
    const float* a = cornerPoint(positions, indices, t, 0);
    const float* b = cornerPoint(positions, indices, t, 1);
    const float* c = cornerPoint(positions, indices, t, 2);
    for (const float* p : {a, b, c}) {
      for (int i = 0; i < 3; ++i) {
        component.low[i] = std::min(component.low[i], p[i]);
        component.high[i] = std::max(component.high[i], p[i]);
      }
    }
    component.volume6 += double(a[0]) * (double(b[1]) * c[2] - double(b[2]) * c[1]) -
                         double(a[1]) * (double(b[0]) * c[2] - double(b[2]) * c[0]) +
                         double(a[2]) * (double(b[0]) * c[1] - double(b[1]) * c[0]);
  }
  return components;
}

bool boxesOverlap(const Component& a, const Component& b) {
  for (int i = 0; i < 3; ++i) {
    if (a.high[i] < b.low[i] || b.high[i] < a.low[i]) return false;
  }
  return true;
}

// The pairs of bodies (components of positive volume) whose boxes overlap.
std::vector<std::array<size_t, 2>> bodyPairsWithOverlappingBoxes(const std::vector<Component>& components) {
  std::vector<size_t> bodies;
  for (size_t i = 0; i < components.size(); ++i) {
    if (components[i].volume6 > 0) bodies.push_back(i);
  }
  std::sort(bodies.begin(), bodies.end(),
            [&](size_t a, size_t b) { return components[a].low[0] < components[b].low[0]; });
  std::vector<std::array<size_t, 2>> pairs;
  for (size_t i = 0; i < bodies.size(); ++i) {
    for (size_t j = i + 1; j < bodies.size() && components[bodies[j]].low[0] <= components[bodies[i]].high[0]; ++j) {
      if (boxesOverlap(components[bodies[i]], components[bodies[j]])) pairs.push_back({bodies[i], bodies[j]});
    }
  }
  return pairs;
}

// The component as a surface mesh; false when a corner is not a finite
// point or its faces do not make a closed, manifold surface.
bool surfaceOf(const Component& component, const float* positions, const int32_t* indices, Surface& surface) {
  std::vector<int32_t> used;
  used.reserve(3 * component.faces.size());
  for (const size_t t : component.faces) used.insert(used.end(), indices + 3 * t, indices + 3 * t + 3);
  std::sort(used.begin(), used.end());
  used.erase(std::unique(used.begin(), used.end()), used.end());
  std::vector<Kernel::Point_3> points;
  points.reserve(used.size());
  for (const int32_t v : used) {
    const float* p = positions + 3 * static_cast<size_t>(v);
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) return false;
    points.emplace_back(p[0], p[1], p[2]);
  }
  std::vector<std::array<size_t, 3>> polygons;
  polygons.reserve(component.faces.size());
  const auto local = [&](int32_t v) {
    return static_cast<size_t>(std::lower_bound(used.begin(), used.end(), v) - used.begin());
  };
  for (const size_t t : component.faces) {
    polygons.push_back({local(indices[3 * t]), local(indices[3 * t + 1]), local(indices[3 * t + 2])});
  }
  if (!PMP::is_polygon_soup_a_polygon_mesh(polygons)) return false;
  PMP::polygon_soup_to_polygon_mesh(points, polygons, surface);
  return CGAL::is_closed(surface);
}

// Whether the body can enter a union: no face of no area, and no face
// crossing another.
bool isCleanBody(const Surface& surface) {
  for (const auto face : faces(surface)) {
    if (PMP::is_degenerate_triangle_face(face, surface)) return false;
  }
  return !PMP::does_self_intersect(surface);
}

// Joins in `groups` the bodies among `paired` whose surfaces meet (touch or
// cross): one pass over the boxes of all their faces, a pair of boxes of two
// bodies not yet joined tested triangle against triangle. Each body's faces
// are boxed once, however many bodies it meets. Returns whether any met.
bool joinBodiesWhoseSurfacesMeet(const std::vector<Component>& components, const float* positions,
                                 const int32_t* indices, const std::vector<size_t>& paired, DisjointSets& groups) {
  using FaceBox = CGAL::Box_intersection_d::Box_with_info_d<double, 3, std::array<size_t, 2>>;
  const auto corner = [&](size_t face, int k) {
    const float* p = cornerPoint(positions, indices, face, k);
    return Kernel::Point_3(p[0], p[1], p[2]);
  };
  const auto triangle = [&](size_t face) {
    return Kernel::Triangle_3(corner(face, 0), corner(face, 1), corner(face, 2));
  };
  std::vector<FaceBox> boxes;
  for (const size_t body : paired) {
    for (const size_t face : components[body].faces) {
      const Kernel::Triangle_3 t = triangle(face);
      boxes.emplace_back(t.bbox(), std::array<size_t, 2>{body, face});
    }
  }
  bool met = false;
  CGAL::box_self_intersection_d(boxes.begin(), boxes.end(), [&](const FaceBox& a, const FaceBox& b) {
    const auto [bodyA, faceA] = a.info();
    const auto [bodyB, faceB] = b.info();
    if (groups.Find(bodyA) == groups.Find(bodyB)) return;
    if (!CGAL::do_intersect(triangle(faceA), triangle(faceB))) return;
    groups.Join(bodyA, bodyB);
    met = true;
  });
  return met;
}

// Appends the faces of a component as they are, its vertices numbered in
// their order of first use; number holds -1 for every vertex of the mesh.
void appendComponent(const Component& component, const float* positions, const int32_t* indices,
                     std::vector<int32_t>& number, UnitedBodies& result) {
  for (const size_t t : component.faces) {
    for (int k = 0; k < 3; ++k) {
      const int32_t v = indices[3 * t + k];
      if (number[v] < 0) {
        number[v] = static_cast<int32_t>(result.positions.size() / 3);
        result.positions.insert(result.positions.end(), positions + 3 * static_cast<size_t>(v),
                                positions + 3 * static_cast<size_t>(v) + 3);
      }
      result.indices.push_back(number[v]);
    }
  }
}

// The union of the surfaces, united in pairs side by side, then the pairs'
// unions in pairs, and so on: each round corefines surfaces of about the
// size of the whole once, where uniting them one by one into a growing
// surface would corefine it once per body. nullopt when a union is not a
// manifold.
std::optional<Surface> unionOf(std::vector<Surface> surfaces) {
  while (surfaces.size() > 1) {
    const size_t pairCount = surfaces.size() / 2;
    std::vector<Surface> next((surfaces.size() + 1) / 2);
    std::atomic<bool> manifold = true;
    parallel_for_loop(
        static_cast<unsigned>(pairCount),
        [&](int begin, int end) {
          for (int i = begin; i < end; ++i) {
            Surface& united = next[i] = std::move(surfaces[2 * i]);
            if (!PMP::corefine_and_compute_union(united, surfaces[2 * i + 1], united,
                                                 CGAL::parameters::throw_on_self_intersection(true))) {
              manifold = false;
            }
          }
        },
        pairCount > 1);
    if (!manifold) return std::nullopt;
    if (surfaces.size() % 2) next.back() = std::move(surfaces.back());
    surfaces = std::move(next);
  }
  return std::move(surfaces.front());
}

void appendSurface(const Surface& surface, UnitedBodies& result) {
  const auto first = static_cast<int32_t>(result.positions.size() / 3);
  std::vector<int32_t> number(surface.number_of_vertices() + surface.number_of_removed_vertices(), -1);
  int32_t next = first;
  for (const auto vertex : vertices(surface)) {
    const auto& p = surface.point(vertex);
    for (const auto& coordinate : {p.x(), p.y(), p.z()}) {
      result.positions.push_back(static_cast<float>(CGAL::to_double(coordinate)));
    }
    number[vertex.idx()] = next++;
  }
  for (const auto face : faces(surface)) {
    for (const auto vertex : vertices_around_face(halfedge(face, surface), surface)) {
      result.indices.push_back(number[vertex.idx()]);
    }
  }
}

}  // namespace

std::optional<UnitedBodies> uniteOverlappingBodies(const float* positions, size_t vertexCount, const int32_t* indices,
                                                   size_t triangleCount) {
  DisjointSets joined = verticesJoinedByFaces(vertexCount, indices, triangleCount);
  if (isOneComponent(joined, indices, triangleCount)) return std::nullopt;
  const std::vector<Component> components = componentsOf(joined, positions, indices, triangleCount);
  const std::vector<std::array<size_t, 2>> pairs = bodyPairsWithOverlappingBoxes(components);
  if (pairs.empty()) return std::nullopt;
  try {
    // The bodies in a pair, as surfaces, each closed and clean.
    std::vector<size_t> paired;
    for (const auto& pair : pairs) paired.insert(paired.end(), pair.begin(), pair.end());
    std::sort(paired.begin(), paired.end());
    paired.erase(std::unique(paired.begin(), paired.end()), paired.end());
    std::vector<Surface> surfaces(components.size());
    std::atomic<bool> clean = true;
    parallel_for_loop(
        static_cast<unsigned>(paired.size()),
        [&](int begin, int end) {
          for (int i = begin; i < end && clean; ++i) {
            Surface& surface = surfaces[paired[i]];
            if (!surfaceOf(components[paired[i]], positions, indices, surface) || !isCleanBody(surface)) clean = false;
          }
        },
        true);
    if (!clean) return std::nullopt;
    DisjointSets groups(components.size());
    if (!joinBodiesWhoseSurfacesMeet(components, positions, indices, paired, groups)) return std::nullopt;
    std::vector<std::vector<size_t>> members(components.size());
    for (size_t i = 0; i < components.size(); ++i) members[groups.Find(i)].push_back(i);
    UnitedBodies result;
    result.positions.reserve(3 * vertexCount);
    result.indices.reserve(3 * triangleCount);
    std::vector<int32_t> number(vertexCount, -1);
    for (const std::vector<size_t>& group : members) {
      if (group.size() == 1) appendComponent(components[group[0]], positions, indices, number, result);
      if (group.size() < 2) continue;
      std::vector<Surface> bodies;
      bodies.reserve(group.size());
      for (const size_t body : group) bodies.push_back(std::move(surfaces[body]));
      const std::optional<Surface> united = unionOf(std::move(bodies));
      if (!united) return std::nullopt;
      appendSurface(*united, result);
    }
    return result;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    // CGAL refuses the union (a surface crossing itself where bodies meet,
    // a failed check): the mesh is taken as it is.
    return std::nullopt;
  }
}

}  // namespace volcore
