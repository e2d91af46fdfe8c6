#include "hollowing/sealedCavities.h"

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/box_intersection_d.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "kernels/MeshMatrices.h"
#include "kernels/facet_components.h"
#include "kernels/fast_winding_number.h"

namespace volcore {

namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;

Kernel::Triangle_3 triangleOf(const FaceSoup& soup, size_t face) {
  const auto corner = [&](int k) {
    const float* p = soup.positions + 3 * static_cast<size_t>(soup.indices[3 * face + k]);
    return Kernel::Point_3(p[0], p[1], p[2]);
  };
  return {corner(0), corner(1), corner(2)};
}

// A set of faces of one soup: their numbers and their box.
struct FaceSet {
  const FaceSoup* soup = nullptr;
  std::vector<size_t> faces;
  CGAL::Bbox_3 box;
  // Every edge used as often one way as the other.
  bool closed = false;

  void Add(size_t face) {
    faces.push_back(face);
    box += triangleOf(*soup, face).bbox();
  }
};

// Six times the signed volume the faces enclose.
double volume6Of(const FaceSet& set) {
  double sum = 0;
  for (const size_t face : set.faces) {
    const Kernel::Triangle_3 t = triangleOf(*set.soup, face);
    sum += CGAL::determinant(t[0] - CGAL::ORIGIN, t[1] - CGAL::ORIGIN, t[2] - CGAL::ORIGIN);
  }
  return sum;
}

// The components of a soup joined through edges, and which of them are
// cavities: closed, enclosing a negative volume.
struct Components {
  std::vector<FaceSet> sets;
  std::vector<bool> cavity;
  Eigen::VectorXi label;
};

Components componentsOf(const FaceSoup& soup) {
  Components components;
  std::vector<kernels::ComponentEdgeUse> edgeUse;
  kernels::facet_components(kernels::MapFaces(soup.indices, static_cast<Eigen::Index>(soup.triangleCount)),
                            static_cast<Eigen::Index>(soup.vertexCount), components.label, edgeUse);
  components.sets.resize(edgeUse.size());
  for (FaceSet& set : components.sets) set.soup = &soup;
  for (size_t t = 0; t < soup.triangleCount; ++t)
    components.sets[components.label[static_cast<Eigen::Index>(t)]].Add(t);
  for (size_t i = 0; i < edgeUse.size(); ++i) {
    components.sets[i].closed = edgeUse[i].closed;
    components.cavity.push_back(edgeUse[i].closed && volume6Of(components.sets[i]) < 0);
  }
  return components;
}

void takeCavities(Components& components, std::vector<FaceSet>& cavities) {
  for (size_t i = 0; i < components.sets.size(); ++i) {
    if (components.cavity[i]) cavities.push_back(std::move(components.sets[i]));
  }
}

// The model's bodies (its components but for its cavities): those holding
// the given faces, and the others.
struct ModelBodies {
  std::vector<FaceSet> given, others;
};

ModelBodies bodiesOf(Components& model, const std::vector<int32_t>& givenFaces) {
  std::vector<bool> given(model.sets.size(), false);
  for (const int32_t face : givenFaces) given[model.label[face]] = true;
  ModelBodies bodies;
  for (size_t i = 0; i < model.sets.size(); ++i) {
    if (model.cavity[i]) continue;
    (given[i] ? bodies.given : bodies.others).push_back(std::move(model.sets[i]));
  }
  return bodies;
}

bool boxHolds(const CGAL::Bbox_3& outer, const CGAL::Bbox_3& inner) {
  for (int i = 0; i < 3; ++i) {
    if (inner.min(i) < outer.min(i) || inner.max(i) > outer.max(i)) return false;
  }
  return true;
}

Eigen::RowVector3f cornerOf(const FaceSoup& soup, int32_t vertex) {
  return Eigen::RowVector3f(soup.positions + 3 * static_cast<size_t>(vertex));
}

// Whether the cavity, whose faces meet none of the body's, lies in the body:
// one of its corners does, when the body is closed (its faces wind about
// the corner); when it is open, whether the body's box holds the cavity's.
bool holdsWhole(const FaceSet& body, const FaceSet& cavity) {
  if (!boxHolds(body.box, cavity.box)) return false;
  if (!body.closed) return true;
  const Eigen::RowVector3f corner = cornerOf(*cavity.soup, cavity.soup->indices[3 * cavity.faces.front()]);
  double solidAngle = 0;
  for (const size_t face : body.faces) {
    const int32_t* corners = body.soup->indices + 3 * face;
    solidAngle += kernels::triangle_solid_angle(cornerOf(*body.soup, corners[0]), cornerOf(*body.soup, corners[1]),
                                                cornerOf(*body.soup, corners[2]), corner);
  }
  return solidAngle > 2 * M_PI;
}

// A body reaches into a cavity when its faces meet the cavity's, or when
// the cavity lies in it whole. Per cavity, the bodies that reach into it, up
// to two: enough to tell whether it is one body's own. Only the cavities
// `asked` are looked at.
std::vector<std::vector<size_t>> reachingBodies(const std::vector<FaceSet>& cavities,
                                                const std::vector<FaceSet>& bodies, const std::vector<bool>& asked) {
  std::vector<std::vector<size_t>> reaching(cavities.size());
  const auto known = [&](size_t c, size_t b) {
    return std::find(reaching[c].begin(), reaching[c].end(), b) != reaching[c].end();
  };
  CGAL::Bbox_3 near;
  for (size_t c = 0; c < cavities.size(); ++c) {
    if (asked[c]) near += cavities[c].box;
  }
  // Info: the set (cavity number, or the body number after the cavities)
  // and the face. Only faces near the cavities asked about are boxed.
  using Box = CGAL::Box_intersection_d::Box_with_info_d<double, 3, std::array<size_t, 2>>;
  const auto boxesOf = [&](const std::vector<FaceSet>& sets, size_t first, const auto& wanted) {
    std::vector<Box> boxes;
    for (size_t s = 0; s < sets.size(); ++s) {
      if (!wanted(s) || !CGAL::do_overlap(sets[s].box, near)) continue;
      for (const size_t face : sets[s].faces) {
        const CGAL::Bbox_3 box = triangleOf(*sets[s].soup, face).bbox();
        if (CGAL::do_overlap(box, near)) boxes.emplace_back(box, std::array<size_t, 2>{first + s, face});
      }
    }
    return boxes;
  };
  std::vector<Box> cavityBoxes = boxesOf(cavities, 0, [&](size_t c) { return asked[c]; });
  std::vector<Box> bodyBoxes = boxesOf(bodies, cavities.size(), [](size_t) { return true; });
  CGAL::box_intersection_d(cavityBoxes.begin(), cavityBoxes.end(), bodyBoxes.begin(), bodyBoxes.end(),
                           [&](const Box& cavity, const Box& body) {
                             const auto [c, cavityFace] = cavity.info();
                             const auto [bodyNumber, bodyFace] = body.info();
                             const size_t b = bodyNumber - cavities.size();
                             if (reaching[c].size() >= 2 || known(c, b)) return;
                             const Kernel::Triangle_3 x = triangleOf(*cavities[c].soup, cavityFace);
                             const Kernel::Triangle_3 y = triangleOf(*bodies[b].soup, bodyFace);
                             // A face of no area bounds nothing.
                             if (!x.is_degenerate() && !y.is_degenerate() && CGAL::do_intersect(x, y)) {
                               reaching[c].push_back(b);
                             }
                           });
  for (size_t c = 0; c < cavities.size(); ++c) {
    if (!asked[c]) continue;
    for (size_t b = 0; b < bodies.size() && reaching[c].size() < 2; ++b) {
      if (!known(c, b) && holdsWhole(bodies[b], cavities[c])) reaching[c].push_back(b);
    }
  }
  return reaching;
}

// Per cavity, whether bodies that are not one united surface share it: a
// body left as given reaches into it, and so does another body. A cavity
// that only the body left as given reaches is that body's own.
std::vector<bool> cavitiesShared(const std::vector<FaceSet>& cavities, const ModelBodies& bodies) {
  const std::vector<std::vector<size_t>> given =
      reachingBodies(cavities, bodies.given, std::vector<bool>(cavities.size(), true));
  std::vector<bool> shared(cavities.size(), false), reachedByOne(cavities.size(), false);
  for (size_t c = 0; c < cavities.size(); ++c) {
    shared[c] = given[c].size() >= 2;
    reachedByOne[c] = given[c].size() == 1;
  }
  if (std::none_of(reachedByOne.begin(), reachedByOne.end(), [](bool one) { return one; })) return shared;
  const std::vector<std::vector<size_t>> others = reachingBodies(cavities, bodies.others, reachedByOne);
  for (size_t c = 0; c < cavities.size(); ++c) shared[c] = shared[c] || (reachedByOne[c] && !others[c].empty());
  return shared;
}

}  // namespace

std::vector<uint8_t> sealedCavityFaces(const FaceSoup& model, const std::vector<int32_t>& bodyFaces,
                                       const FaceSoup* second) {
  if (bodyFaces.empty()) return {};
  Components modelComponents = componentsOf(model);
  std::vector<FaceSet> cavities;
  takeCavities(modelComponents, cavities);
  if (second) {
    Components secondComponents = componentsOf(*second);
    takeCavities(secondComponents, cavities);
  }
  const std::vector<bool> reached = cavitiesShared(cavities, bodiesOf(modelComponents, bodyFaces));
  if (std::none_of(reached.begin(), reached.end(), [](bool r) { return r; })) return {};
  std::vector<uint8_t> sealed(model.triangleCount + (second ? second->triangleCount : 0), 0);
  for (size_t c = 0; c < cavities.size(); ++c) {
    if (!reached[c]) continue;
    const size_t first = cavities[c].soup == &model ? 0 : model.triangleCount;
    for (const size_t face : cavities[c].faces) sealed[first + face] = 1;
  }
  return sealed;
}

}  // namespace volcore
