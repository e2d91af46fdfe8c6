#include "slicing/BodyRoles.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

#include "kernels/Hit.h"
#include "kernels/facet_components.h"
#include "mesh/getFaceNormal.h"

namespace volcore {

namespace {

using Box = Eigen::AlignedBox3f;

struct BodyMeasures {
  double volume = 0;
  Box box;
  // The face of largest area, whose centroid stands for the body in the
  // tests of what lies inside what; -1 when every face is degenerate.
  int32_t largestFace = -1;
  float largestArea = 0;
};

std::vector<BodyMeasures> measureBodies(const kernels::VerticesRef& V, const kernels::FacesRef& F,
                                        const Eigen::VectorXi& body, int bodyCount) {
  std::vector<BodyMeasures> measures(static_cast<size_t>(bodyCount));
  for (Eigen::Index f = 0; f < F.rows(); ++f) {
    BodyMeasures& m = measures[body(f)];
    const Eigen::Vector3d a = V.row(F(f, 0)).cast<double>().transpose();
    const Eigen::Vector3d b = V.row(F(f, 1)).cast<double>().transpose();
    const Eigen::Vector3d c = V.row(F(f, 2)).cast<double>().transpose();
    m.volume += a.dot(b.cross(c)) / 6;
    for (int k = 0; k < 3; ++k) m.box.extend(V.row(F(f, k)).transpose());
    const auto area = static_cast<float>((b - a).cross(c - a).norm());
    if (area > m.largestArea) {
      m.largestArea = area;
      m.largestFace = static_cast<int32_t>(f);
    }
  }
  return measures;
}

// The balance of crossings of a ray with each body it meets: +1 for each
// face it leaves through (facing along the ray), -1 for each it enters by.
// From a point inside a closed solid the balance of that solid is +1, from
// a point inside a closed inward-facing body -1, elsewhere 0. The ray leaves
// along a direction no mesh built on axes or simple angles runs along.
std::map<int32_t, int> crossingBalances(const kernels::VerticesRef& V, const kernels::FacesRef& F,
                                        const kernels::AABB& tree, const Eigen::VectorXi& body,
                                        const Eigen::RowVector3f& origin) {
  static const Eigen::RowVector3f kDirection = Eigen::RowVector3f(0.5377f, 0.2913f, 0.7915f).normalized();
  std::vector<kernels::Hit> hits;
  tree.intersect_ray(V, F, origin, kDirection, hits);
  std::map<int32_t, int> balances;
  for (const kernels::Hit& hit : hits) {
    const float along = getFaceNormal(V, F, hit.id).dot(kDirection.transpose());
    if (along != 0) balances[body(hit.id)] += along > 0 ? 1 : -1;
  }
  return balances;
}

class RoleFinder {
 public:
  RoleFinder(const kernels::VerticesRef& V, const kernels::FacesRef& F, const kernels::AABB& tree,
             const Eigen::VectorXi& body, std::vector<BodyMeasures> measures)
      : V_(V), F_(F), tree_(tree), body_(body), measures_(std::move(measures)) {}

  // Marks the inward-facing bodies that lie inside a solid as cavities.
  void findCavities(BodyRoles& roles) {
    for (size_t b = 0; b < measures_.size(); ++b) {
      if (!(measures_[b].volume < 0)) continue;
      const auto balances = balancesFrom(static_cast<int32_t>(b));
      roles.isCavity[b] = std::any_of(balances.begin(), balances.end(), [&](const auto& entry) {
        return measures_[entry.first].volume > 0 && entry.second == 1;
      });
    }
  }

  // The level of every body that a cavity's box reaches (the others lie in
  // no cavity).
  void findLevels(BodyRoles& roles) {
    std::vector<size_t> cavities;
    for (size_t b = 0; b < measures_.size(); ++b)
      if (roles.isCavity[b]) cavities.push_back(b);
    if (cavities.empty()) return;
    for (size_t b = 0; b < measures_.size(); ++b) {
      const bool reached = std::any_of(cavities.begin(), cavities.end(), [&](size_t cavity) {
        return cavity != b && measures_[cavity].box.intersects(measures_[b].box);
      });
      if (!reached) continue;
      const auto balances = balancesFrom(static_cast<int32_t>(b));
      roles.level[b] = static_cast<int32_t>(std::count_if(cavities.begin(), cavities.end(), [&](size_t cavity) {
        const auto found = balances.find(static_cast<int32_t>(cavity));
        return cavity != b && found != balances.end() && found->second == -1 &&
               strictlyInside(measures_[b].box, measures_[cavity].box);
      }));
    }
  }

  // Whether containment nesting would slice the bodies wrong: two solids of
  // one level whose boxes meet, or a cavity whose box meets those of
  // several solids of its level.
  bool bodiesShareSpace(const BodyRoles& roles) const {
    std::vector<size_t> order(measures_.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return measures_[a].box.min().x() < measures_[b].box.min().x(); });
    std::vector<int> solidsMet(measures_.size(), 0);
    for (size_t i = 0; i < order.size(); ++i) {
      const size_t a = order[i];
      for (size_t j = i + 1; j < order.size() && measures_[order[j]].box.min().x() <= measures_[a].box.max().x(); ++j) {
        const size_t b = order[j];
        if (roles.level[a] != roles.level[b] || !measures_[a].box.intersects(measures_[b].box)) continue;
        if (!roles.isCavity[a] && !roles.isCavity[b]) return true;
        if (roles.isCavity[a] != roles.isCavity[b] && ++solidsMet[roles.isCavity[a] ? a : b] > 1) return true;
      }
    }
    return false;
  }

 private:
  static bool strictlyInside(const Box& inner, const Box& outer) {
    return (inner.min().array() > outer.min().array()).all() && (inner.max().array() < outer.max().array()).all();
  }

  std::map<int32_t, int> balancesFrom(int32_t b) const {
    const int32_t face = measures_[b].largestFace;
    if (face < 0) return {};
    const Eigen::RowVector3f centroid = (V_.row(F_(face, 0)) + V_.row(F_(face, 1)) + V_.row(F_(face, 2))) / 3.0f;
    auto balances = crossingBalances(V_, F_, tree_, body_, centroid);
    balances.erase(b);
    return balances;
  }

  const kernels::VerticesRef& V_;
  const kernels::FacesRef& F_;
  const kernels::AABB& tree_;
  const Eigen::VectorXi& body_;
  std::vector<BodyMeasures> measures_;
};

}  // namespace

BodyRoles FindBodyRoles(const kernels::VerticesRef& V, const kernels::FacesRef& F, const kernels::AABB& tree) {
  BodyRoles roles;
  if (F.rows() == 0 || !V.allFinite()) return roles;
  std::vector<kernels::ComponentEdgeUse> edgeUse;
  const int bodyCount = kernels::facet_components(F, V.rows(), roles.bodyOfFace, edgeUse);
  const auto closed = [](const kernels::ComponentEdgeUse& use) { return use.closed; };
  const auto manifold = [](const kernels::ComponentEdgeUse& use) { return use.manifold; };
  if (!std::all_of(edgeUse.begin(), edgeUse.end(), closed) ||
      (bodyCount == 1 && std::all_of(edgeUse.begin(), edgeUse.end(), manifold))) {
    return BodyRoles{};
  }
  roles.isCavity.assign(static_cast<size_t>(bodyCount), 0);
  for (const kernels::ComponentEdgeUse& use : edgeUse) roles.isTangled.push_back(!use.manifold);
  roles.level.assign(static_cast<size_t>(bodyCount), 0);
  RoleFinder finder(V, F, tree, roles.bodyOfFace, measureBodies(V, F, roles.bodyOfFace, bodyCount));
  finder.findCavities(roles);
  finder.findLevels(roles);
  roles.unite = !std::all_of(edgeUse.begin(), edgeUse.end(), manifold) || finder.bodiesShareSpace(roles);
  if (!roles.unite) return BodyRoles{};
  return roles;
}

std::shared_ptr<const BodyRoles> BodyRolesOf(Mesh& mesh, const kernels::VerticesRef& V, const kernels::FacesRef& F,
                                             const std::shared_ptr<const kernels::AABB>& tree) {
  std::lock_guard<std::mutex> lock(mesh.jobStateMutex);
  if (mesh.bodyRoles && mesh.bodyRolesTree.lock() == tree) return mesh.bodyRoles;
  auto roles = std::make_shared<const BodyRoles>(FindBodyRoles(V, F, *tree));
  mesh.bodyRoles = roles;
  mesh.bodyRolesTree = tree;
  return roles;
}

}  // namespace volcore
