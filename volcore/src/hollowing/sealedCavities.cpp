#include "hollowing/sealedCavities.h"

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/box_intersection_d.h>

#include <algorithm>
#include <array>

#include "kernels/MeshMatrices.h"
#include "kernels/facet_components.h"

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

// The closed components of the soup that enclose a negative volume.
std::vector<FaceSet> cavitiesOf(const FaceSoup& soup) {
  Eigen::VectorXi label;
  std::vector<kernels::ComponentEdgeUse> edgeUse;
  kernels::facet_components(kernels::MapFaces(soup.indices, static_cast<Eigen::Index>(soup.triangleCount)),
                            static_cast<Eigen::Index>(soup.vertexCount), label, edgeUse);
  std::vector<FaceSet> components(edgeUse.size());
  for (FaceSet& component : components) component.soup = &soup;
  for (size_t t = 0; t < soup.triangleCount; ++t) components[label[static_cast<Eigen::Index>(t)]].Add(t);
  std::vector<FaceSet> cavities;
  for (size_t i = 0; i < components.size(); ++i) {
    if (edgeUse[i].closed && volume6Of(components[i]) < 0) cavities.push_back(std::move(components[i]));
  }
  return cavities;
}

// The bodies of the model among the faces, as components joined through
// edges.
std::vector<FaceSet> bodiesAmong(const FaceSoup& model, const std::vector<int32_t>& bodyFaces) {
  Eigen::VectorXi label;
  kernels::facet_components(kernels::MapFaces(model.indices, static_cast<Eigen::Index>(model.triangleCount)),
                            static_cast<Eigen::Index>(model.vertexCount), label);
  std::vector<FaceSet> bodies;
  std::vector<int> bodyOfLabel(static_cast<size_t>(label.size() > 0 ? label.maxCoeff() + 1 : 0), -1);
  for (const int32_t face : bodyFaces) {
    int& body = bodyOfLabel[label[face]];
    if (body < 0) {
      body = static_cast<int>(bodies.size());
      bodies.emplace_back().soup = &model;
    }
    bodies[body].Add(static_cast<size_t>(face));
  }
  return bodies;
}

bool boxHolds(const CGAL::Bbox_3& outer, const CGAL::Bbox_3& inner) {
  for (int i = 0; i < 3; ++i) {
    if (inner.min(i) < outer.min(i) || inner.max(i) > outer.max(i)) return false;
  }
  return true;
}

// Per cavity, whether a body reaches into it.
std::vector<bool> cavitiesReached(const std::vector<FaceSet>& cavities, const std::vector<FaceSet>& bodies) {
  std::vector<bool> reached(cavities.size(), false);
  for (size_t c = 0; c < cavities.size(); ++c) {
    reached[c] = std::any_of(bodies.begin(), bodies.end(),
                             [&](const FaceSet& body) { return boxHolds(body.box, cavities[c].box); });
  }
  // Info: the set (cavity number, or the body number after the cavities)
  // and the face.
  using Box = CGAL::Box_intersection_d::Box_with_info_d<double, 3, std::array<size_t, 2>>;
  const auto boxesOf = [](const std::vector<FaceSet>& sets, size_t first) {
    std::vector<Box> boxes;
    for (size_t s = 0; s < sets.size(); ++s) {
      for (const size_t face : sets[s].faces) {
        boxes.emplace_back(triangleOf(*sets[s].soup, face).bbox(), std::array<size_t, 2>{first + s, face});
      }
    }
    return boxes;
  };
  std::vector<Box> cavityBoxes = boxesOf(cavities, 0);
  std::vector<Box> bodyBoxes = boxesOf(bodies, cavities.size());
  CGAL::box_intersection_d(cavityBoxes.begin(), cavityBoxes.end(), bodyBoxes.begin(), bodyBoxes.end(),
                           [&](const Box& cavity, const Box& body) {
                             const auto [c, cavityFace] = cavity.info();
                             const auto [b, bodyFace] = body.info();
                             if (reached[c]) return;
                             const Kernel::Triangle_3 x = triangleOf(*cavities[c].soup, cavityFace);
                             const Kernel::Triangle_3 y = triangleOf(*bodies[b - cavities.size()].soup, bodyFace);
                             // A face of no area bounds nothing.
                             reached[c] = !x.is_degenerate() && !y.is_degenerate() && CGAL::do_intersect(x, y);
                           });
  return reached;
}

}  // namespace

std::vector<uint8_t> sealedCavityFaces(const FaceSoup& model, const std::vector<int32_t>& bodyFaces,
                                       const FaceSoup* second) {
  if (bodyFaces.empty()) return {};
  std::vector<FaceSet> cavities = cavitiesOf(model);
  if (second) {
    std::vector<FaceSet> inner = cavitiesOf(*second);
    std::move(inner.begin(), inner.end(), std::back_inserter(cavities));
  }
  const std::vector<bool> reached = cavitiesReached(cavities, bodiesAmong(model, bodyFaces));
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
