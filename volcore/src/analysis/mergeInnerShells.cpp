#include "analysis/mergeInnerShells.h"

#include <algorithm>
#include <limits>
#include <map>
#include <numeric>
#include <optional>

#include "mesh/getFaceNormal.h"

namespace volcore {

namespace {

constexpr int32_t kDropped = -1;

// Which part holds the triangles of each component while parts are dropped
// and merged. Part k starts as the part of component k; a merged part
// forwards to the part it joined, a dropped one to none. The parts' places in
// the list never shift, so a component never names a part it does not belong
// to.
class LiveParts {
 public:
  explicit LiveParts(size_t count) : forward_(count) { std::iota(forward_.begin(), forward_.end(), 0); }

  void drop(int32_t part) { forward_[part] = kDropped; }
  void merge(int32_t part, int32_t into) { forward_[part] = into; }

  // The live part holding the triangles of `component`, or kDropped.
  int32_t of(int32_t component) const {
    int32_t part = component;
    while (part != kDropped && forward_[part] != part) part = forward_[part];
    return part;
  }

 private:
  std::vector<int32_t> forward_;
};

struct Ray {
  Eigen::RowVector3f origin;
  Eigen::RowVector3f direction;
};

// From the first corner of the shell's first triangle that has a normal,
// along the negated normal: out of the cavity, into the material around it.
std::optional<Ray> rayIntoMaterial(const SharedJSMesh& shell) {
  for (Eigen::Index t = 0; t < shell.F.rows(); ++t) {
    const Eigen::Vector3f normal = getFaceNormal(shell.V, shell.F, t);
    if (normal.squaredNorm() > 0) return Ray{shell.V.row(shell.F(t, 0)), -normal.transpose()};
  }
  return std::nullopt;
}

// How often the ray leaves a part minus how often it enters it, and the
// nearest place where it leaves it.
struct Crossings {
  int balance = 0;
  float nearestExit = std::numeric_limits<float>::max();
};

class ShellMerger {
 public:
  ShellMerger(std::vector<std::unique_ptr<SharedJSMesh>>& parts, const Eigen::VectorXi& component,
              const kernels::VerticesRef& V, const kernels::FacesRef& F)
      : parts_(parts), component_(component), V_(V), F_(F), live_(parts.size()) {}

  void dropTinyParts() {
    for (size_t p = 0; p < parts_.size(); ++p) {
      if (parts_[p]->V.rows() > 3) continue;
      parts_[p].reset();
      live_.drop(static_cast<int32_t>(p));
    }
  }

  void mergeShells(const kernels::AABB& tree) {
    for (size_t s = 0; s < parts_.size(); ++s) {
      if (!parts_[s] || parts_[s]->volume >= 0) continue;
      const std::optional<Ray> ray = rayIntoMaterial(*parts_[s]);
      if (!ray) continue;
      const std::optional<int32_t> enclosing = enclosingPart(tree, *ray, static_cast<int32_t>(s));
      if (!enclosing) continue;
      append(*parts_[*enclosing], *parts_[s]);
      parts_[s].reset();
      live_.merge(static_cast<int32_t>(s), *enclosing);
    }
  }

  void removeEmptyPlaces() { std::erase(parts_, nullptr); }

 private:
  // The live part of positive volume, other than the shell, that the ray
  // leaves more often than it enters, with the nearest exit; of equal exits
  // the lowest part number. None when no part qualifies.
  std::optional<int32_t> enclosingPart(const kernels::AABB& tree, const Ray& ray, int32_t shell) const {
    std::vector<kernels::Hit> hits;
    tree.intersect_ray(V_, F_, ray.origin, ray.direction, hits);
    std::map<int32_t, Crossings> crossingsByPart;
    for (const kernels::Hit& hit : hits) {
      const int32_t part = live_.of(component_(hit.id));
      if (part == kDropped || part == shell || parts_[part]->volume <= 0) continue;
      Crossings& crossings = crossingsByPart[part];
      if (getFaceNormal(V_, F_, hit.id).dot(ray.direction.transpose()) > 0) {
        ++crossings.balance;
        crossings.nearestExit = std::min(crossings.nearestExit, hit.t);
      } else {
        --crossings.balance;
      }
    }
    std::optional<int32_t> nearest;
    float nearestExit = std::numeric_limits<float>::infinity();
    for (const auto& [part, crossings] : crossingsByPart) {
      if (crossings.balance <= 0 || crossings.nearestExit >= nearestExit) continue;
      nearest = part;
      nearestExit = crossings.nearestExit;
    }
    return nearest;
  }

  // The part's vertices after those of `into`, its triangles renumbered to
  // match after those of `into`, its volume added.
  static void append(SharedJSMesh& into, const SharedJSMesh& part) {
    const Eigen::Index vertexBase = into.V.rows(), faceBase = into.F.rows();
    into.V.conservativeResize(vertexBase + part.V.rows(), Eigen::NoChange);
    into.V.bottomRows(part.V.rows()) = part.V;
    into.F.conservativeResize(faceBase + part.F.rows(), Eigen::NoChange);
    into.F.bottomRows(part.F.rows()) = part.F.array() + static_cast<int32_t>(vertexBase);
    into.volume += part.volume;
  }

  std::vector<std::unique_ptr<SharedJSMesh>>& parts_;
  const Eigen::VectorXi& component_;
  const kernels::VerticesRef& V_;
  const kernels::FacesRef& F_;
  LiveParts live_;
};

}  // namespace

void mergeInnerShells(std::vector<std::unique_ptr<SharedJSMesh>>& parts, const Eigen::VectorXi& component,
                      const kernels::VerticesRef& V, const kernels::FacesRef& F, const kernels::AABB* tree) {
  ShellMerger merger(parts, component, V, F);
  merger.dropTinyParts();
  if (tree != nullptr) merger.mergeShells(*tree);
  merger.removeEmptyPlaces();
}

}  // namespace volcore
