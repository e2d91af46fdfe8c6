#include "hollowing/uniteOverlappingBodies.h"

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/corefinement.h>
#include <CGAL/Polygon_mesh_processing/polygon_soup_to_polygon_mesh.h>
#include <CGAL/Polygon_mesh_processing/repair_degeneracies.h>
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
#include <iterator>
#include <new>
#include <numeric>
#include <optional>
#include <utility>

#include "kernels/MeshMatrices.h"
#include "kernels/facet_components.h"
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

// Share of the progress reported once the bodies are found, checked and
// matched; the unions take the rest.
constexpr int kPercentBeforeUnions = 20;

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

// One component of faces joined through edges.
struct Component {
  std::vector<size_t> faces;
  std::array<float, 3> low{};
  std::array<float, 3> high{};
  // Six times the enclosed volume, from the faces' tetrahedra with the origin.
  double volume6 = 0;
  // Every edge used as often one way as the other.
  bool closed = false;
  // Every edge used by exactly two faces, once each way.
  bool manifold = false;
};

const float* cornerPoint(const float* positions, const int32_t* indices, size_t face, int k) {
  return positions + 3 * static_cast<size_t>(indices[3 * face + k]);
}

Kernel::Triangle_3 triangleOf(const float* positions, const int32_t* indices, size_t face) {
  const auto corner = [&](int k) {
    const float* p = cornerPoint(positions, indices, face, k);
    return Kernel::Point_3(p[0], p[1], p[2]);
  };
  return {corner(0), corner(1), corner(2)};
}

std::vector<Component> componentsOf(const float* positions, const int32_t* indices, size_t triangleCount,
                                    size_t vertexCount) {
  Eigen::VectorXi label;
  std::vector<kernels::ComponentEdgeUse> edgeUse;
  kernels::facet_components(kernels::MapFaces(indices, static_cast<Eigen::Index>(triangleCount)),
                            static_cast<Eigen::Index>(vertexCount), label, edgeUse);
  std::vector<Component> components(edgeUse.size());
  for (size_t i = 0; i < components.size(); ++i) {
    components[i].closed = edgeUse[i].closed;
    components[i].manifold = edgeUse[i].manifold;
  }
  for (size_t t = 0; t < triangleCount; ++t) {
    Component& component = components[static_cast<size_t>(label[static_cast<Eigen::Index>(t)])];
    const float* a = cornerPoint(positions, indices, t, 0);
    const float* b = cornerPoint(positions, indices, t, 1);
    const float* c = cornerPoint(positions, indices, t, 2);
    if (component.faces.empty()) component.low = component.high = {a[0], a[1], a[2]};
    component.faces.push_back(t);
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

CGAL::Bbox_3 boxOf(const Component& component) {
  return {component.low[0],  component.low[1],  component.low[2],
          component.high[0], component.high[1], component.high[2]};
}

// The bodies (components of positive volume, and open ones, which bound no
// volume of either sign).
struct OverlappingBodies {
  // Those whose box overlaps another body's, in increasing order.
  std::vector<size_t> bodies;
  // Per component, the box of the boxes of the other bodies its box
  // overlaps (empty for the others): a face outside it meets none of them.
  std::vector<CGAL::Bbox_3> reach;
};

OverlappingBodies bodiesWithOverlappingBoxes(const std::vector<Component>& components) {
  std::vector<size_t> bodies;
  for (size_t i = 0; i < components.size(); ++i) {
    if (components[i].volume6 > 0 || !components[i].closed) bodies.push_back(i);
  }
  std::sort(bodies.begin(), bodies.end(),
            [&](size_t a, size_t b) { return components[a].low[0] < components[b].low[0]; });
  OverlappingBodies result;
  result.reach.resize(components.size());
  std::vector<bool> paired(components.size(), false);
  for (size_t i = 0; i < bodies.size(); ++i) {
    const Component& a = components[bodies[i]];
    for (size_t j = i + 1; j < bodies.size() && components[bodies[j]].low[0] <= a.high[0]; ++j) {
      const Component& b = components[bodies[j]];
      if (!boxesOverlap(a, b)) continue;
      paired[bodies[i]] = paired[bodies[j]] = true;
      result.reach[bodies[i]] += boxOf(b);
      result.reach[bodies[j]] += boxOf(a);
    }
  }
  for (size_t i = 0; i < components.size(); ++i) {
    if (paired[i]) result.bodies.push_back(i);
  }
  return result;
}

// Per component, its faces (by their place in the component) whose boxes
// meet the box of another of the bodies: the only faces that can meet
// another body. The rest of a large body is left out of every later test.
std::vector<std::vector<size_t>> facesNearOtherBodies(const std::vector<Component>& components, const float* positions,
                                                      const int32_t* indices, const OverlappingBodies& overlapping) {
  const std::vector<size_t>& bodies = overlapping.bodies;
  // Info: the component, and the face's place in it (or SIZE_MAX for the
  // component's own box).
  using Box = CGAL::Box_intersection_d::Box_with_info_d<double, 3, std::array<size_t, 2>>;
  std::vector<Box> faceBoxes, bodyBoxes;
  for (const size_t body : bodies) {
    bodyBoxes.emplace_back(boxOf(components[body]), std::array<size_t, 2>{body, SIZE_MAX});
    const std::vector<size_t>& faces = components[body].faces;
    for (size_t k = 0; k < faces.size(); ++k) {
      const CGAL::Bbox_3 box = triangleOf(positions, indices, faces[k]).bbox();
      if (CGAL::do_overlap(box, overlapping.reach[body])) faceBoxes.emplace_back(box, std::array<size_t, 2>{body, k});
    }
  }
  std::vector<std::vector<bool>> near(components.size());
  for (const size_t body : bodies) near[body].assign(components[body].faces.size(), false);
  CGAL::box_intersection_d(faceBoxes.begin(), faceBoxes.end(), bodyBoxes.begin(), bodyBoxes.end(),
                           [&](const Box& face, const Box& body) {
                             if (face.info()[0] != body.info()[0]) near[face.info()[0]][face.info()[1]] = true;
                           });
  std::vector<std::vector<size_t>> result(components.size());
  for (const size_t body : bodies) {
    for (size_t k = 0; k < near[body].size(); ++k) {
      if (near[body][k]) result[body].push_back(k);
    }
  }
  return result;
}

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

// The component as a surface mesh, its faces in the component's order;
// false when a corner is not a finite point or its faces do not make a
// closed, manifold surface.
bool surfaceOf(const Component& component, const float* positions, const int32_t* indices, Surface& surface) {
  if (!component.closed || !component.manifold) return false;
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
  // Every edge is used once each way (the component's edge use): the build
  // refuses only a face that would pinch a vertex, which the check finds.
  PMP::polygon_soup_to_polygon_mesh(points, polygons, surface);
  return surface.number_of_faces() == polygons.size() && CGAL::is_closed(surface) && hasOneFanPerVertex(surface);
}

// Whether two faces of the surface whose boxes meet `reach` cross each
// other.
bool facesCrossWithin(const Surface& surface, const CGAL::Bbox_3& reach) {
  std::vector<Surface::Face_index> near;
  for (const auto face : faces(surface)) {
    CGAL::Bbox_3 box;
    for (const auto vertex : vertices_around_face(halfedge(face, surface), surface))
      box += surface.point(vertex).bbox();
    if (CGAL::do_overlap(box, reach)) near.push_back(face);
  }
  return PMP::does_self_intersect(near, surface);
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

// Whether the body can enter a union, made ready for it in surface: its
// faces of no area taken out first, as their neighbours touch along their
// edges without sharing them.
bool bodyForUnion(const Component& component, const CGAL::Bbox_3& reach, const float* positions, const int32_t* indices,
                  Surface& surface) {
  return surfaceOf(component, positions, indices, surface) && withoutFacesOfNoArea(surface) &&
         !facesCrossWithin(surface, reach);
}

// Joins in `groups` the bodies among `usable` whose surfaces meet (touch or
// cross): one pass over the boxes of their faces near other bodies, a pair
// of boxes of two bodies not yet joined tested triangle against triangle.
void joinBodiesWhoseSurfacesMeet(const std::vector<Component>& components, const float* positions,
                                 const int32_t* indices, const std::vector<size_t>& usable,
                                 const std::vector<std::vector<size_t>>& nearFaces, DisjointSets& groups) {
  using FaceBox = CGAL::Box_intersection_d::Box_with_info_d<double, 3, std::array<size_t, 2>>;
  std::vector<FaceBox> boxes;
  for (const size_t body : usable) {
    for (const size_t k : nearFaces[body]) {
      const size_t face = components[body].faces[k];
      boxes.emplace_back(triangleOf(positions, indices, face).bbox(), std::array<size_t, 2>{body, face});
    }
  }
  CGAL::box_self_intersection_d(boxes.begin(), boxes.end(), [&](const FaceBox& a, const FaceBox& b) {
    const auto [bodyA, faceA] = a.info();
    const auto [bodyB, faceB] = b.info();
    if (groups.Find(bodyA) == groups.Find(bodyB)) return;
    const Kernel::Triangle_3 x = triangleOf(positions, indices, faceA), y = triangleOf(positions, indices, faceB);
    // A face of no area is left out: it bounds nothing, and the exact test
    // does not take it.
    if (x.is_degenerate() || y.is_degenerate() || !CGAL::do_intersect(x, y)) return;
    groups.Join(bodyA, bodyB);
  });
}

// Appends the faces of a component as they are, its vertices numbered in
// their order of first use; number holds -1 for every vertex of the mesh not
// yet appended.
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
// manifold; throws what CGAL throws (a surface crossing itself where bodies
// meet). roundDone receives the share of the rounds done.
std::optional<Surface> unionOf(std::vector<Surface> surfaces, const std::function<void(double)>& roundDone) {
  const double rounds = std::ceil(std::log2(static_cast<double>(surfaces.size())));
  for (int round = 1; surfaces.size() > 1; ++round) {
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
    roundDone(round / rounds);
  }
  return std::move(surfaces.front());
}

// The union of a group of bodies; nullopt when it cannot be formed.
std::optional<Surface> unionOfGroup(std::vector<Surface> bodies, const std::function<void(double)>& roundDone) {
  try {
    return unionOf(std::move(bodies), roundDone);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    // CGAL refuses the union (a surface crossing itself where bodies meet,
    // a failed check): the group's bodies are kept as they are.
    return std::nullopt;
  }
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

// The faces of the component, numbered as they come at `first`.
void appendFaceNumbers(const Component& component, size_t first, std::vector<int32_t>& list) {
  for (size_t k = 0; k < component.faces.size(); ++k) list.push_back(static_cast<int32_t>(first + k));
}

// Each body with its surface made ready for a union, or with an empty one
// when it cannot enter a union.
std::vector<Surface> surfacesForUnion(const std::vector<Component>& components, const float* positions,
                                      const int32_t* indices, const OverlappingBodies& overlapping,
                                      std::vector<bool>& usable) {
  const std::vector<size_t>& bodies = overlapping.bodies;
  std::vector<Surface> surfaces(components.size());
  std::vector<char> ready(bodies.size(), 0);
  parallel_for_loop(
      static_cast<unsigned>(bodies.size()),
      [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
          const size_t body = bodies[i];
          Surface& surface = surfaces[body];
          ready[i] = bodyForUnion(components[body], overlapping.reach[body], positions, indices, surface);
          if (!ready[i]) surface = Surface();
        }
      },
      true);
  usable.assign(components.size(), false);
  for (size_t i = 0; i < bodies.size(); ++i) usable[bodies[i]] = ready[i] != 0;
  return surfaces;
}

// Per group of bodies (members[root], of two bodies or more) the union of
// their surfaces, or nullopt where it cannot be formed or the group is of
// one body. Reports the share of the faces united so far.
std::vector<std::optional<Surface>> unionsOfGroups(const std::vector<std::vector<size_t>>& members,
                                                   const std::vector<Component>& components,
                                                   std::vector<Surface> surfaces,
                                                   const std::function<void(int)>& progress) {
  const auto facesOf = [&](const std::vector<size_t>& group) {
    size_t count = 0;
    for (const size_t body : group) count += components[body].faces.size();
    return group.size() > 1 ? count : 0;
  };
  size_t facesToUnite = 0;
  for (const std::vector<size_t>& group : members) facesToUnite += facesOf(group);
  std::vector<std::optional<Surface>> unions(members.size());
  size_t facesUnited = 0;
  for (size_t root = 0; root < members.size(); ++root) {
    const size_t groupFaces = facesOf(members[root]);
    if (groupFaces == 0) continue;
    std::vector<Surface> groupSurfaces;
    for (const size_t body : members[root]) groupSurfaces.push_back(std::move(surfaces[body]));
    const auto roundDone = [&](double share) {
      const double done = static_cast<double>(facesUnited) + share * static_cast<double>(groupFaces);
      progress(kPercentBeforeUnions +
               static_cast<int>((100 - kPercentBeforeUnions) * done / static_cast<double>(facesToUnite)));
    };
    unions[root] = unionOfGroup(std::move(groupSurfaces), roundDone);
    facesUnited += groupFaces;
  }
  return unions;
}

}  // namespace

UnitedBodies uniteOverlappingBodies(const float* positions, size_t vertexCount, const int32_t* indices,
                                    size_t triangleCount, const std::function<void(int)>& progress) {
  UnitedBodies result;
  if (triangleCount == 0) return result;
  const std::vector<Component> components = componentsOf(positions, indices, triangleCount, vertexCount);
  if (components.size() < 2) return result;
  const OverlappingBodies overlapping = bodiesWithOverlappingBoxes(components);
  const std::vector<size_t>& bodies = overlapping.bodies;
  if (bodies.empty()) return result;
  progress(5);
  const std::vector<std::vector<size_t>> nearFaces = facesNearOtherBodies(components, positions, indices, overlapping);
  std::vector<bool> usable;
  std::vector<Surface> surfaces = surfacesForUnion(components, positions, indices, overlapping, usable);
  progress(15);
  std::vector<size_t> usableBodies;
  std::copy_if(bodies.begin(), bodies.end(), std::back_inserter(usableBodies), [&](size_t b) { return usable[b]; });
  DisjointSets groups(components.size());
  joinBodiesWhoseSurfacesMeet(components, positions, indices, usableBodies, nearFaces, groups);
  progress(kPercentBeforeUnions);

  std::vector<std::vector<size_t>> members(components.size());
  for (size_t i = 0; i < components.size(); ++i) members[groups.Find(i)].push_back(i);
  const std::vector<std::optional<Surface>> unions = unionsOfGroups(members, components, std::move(surfaces), progress);
  std::vector<bool> paired(components.size(), false);
  for (const size_t body : bodies) paired[body] = true;
  if (std::none_of(unions.begin(), unions.end(), [](const auto& united) { return united.has_value(); })) {
    for (const size_t body : bodies) {
      for (const size_t face : components[body].faces) result.facesLeftAsGiven.push_back(static_cast<int32_t>(face));
    }
    std::sort(result.facesLeftAsGiven.begin(), result.facesLeftAsGiven.end());
    return result;
  }
  result.positions.reserve(3 * vertexCount);
  result.indices.reserve(3 * triangleCount);
  std::vector<int32_t> number(vertexCount, -1);
  for (size_t root = 0; root < members.size(); ++root) {
    if (unions[root]) {
      appendSurface(*unions[root], result);
      continue;
    }
    for (const size_t body : members[root]) {
      if (paired[body]) appendFaceNumbers(components[body], result.indices.size() / 3, result.facesLeftAsGiven);
      appendComponent(components[body], positions, indices, number, result);
    }
  }
  return result;
}

}  // namespace volcore
