// Checks of the surfaces the hollowing kernels make: closed and consistently
// oriented, Euler characteristic, signed volume.
#pragma once

#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "kernels/MeshMatrices.h"

namespace volcore::meshchecks {

// Closed and consistently oriented: every directed edge once, and its reverse once.
inline void expectClosedAndOriented(const kernels::MatrixX3i& F) {
  std::map<std::pair<int, int>, int> directed;
  for (Eigen::Index f = 0; f < F.rows(); ++f) {
    for (int k = 0; k < 3; ++k) ++directed[{F(f, k), F(f, (k + 1) % 3)}];
  }
  for (const auto& [edge, count] : directed) {
    ASSERT_EQ(count, 1) << edge.first << "-" << edge.second;
    ASSERT_EQ(directed.count({edge.second, edge.first}), 1u) << "border edge " << edge.first << "-" << edge.second;
  }
}

inline int64_t eulerCharacteristic(const kernels::MatrixX3f& V, const kernels::MatrixX3i& F) {
  std::set<std::pair<int, int>> edges;
  for (Eigen::Index f = 0; f < F.rows(); ++f) {
    for (int k = 0; k < 3; ++k) edges.insert(std::minmax(F(f, k), F(f, (k + 1) % 3)));
  }
  return int64_t(V.rows()) - int64_t(edges.size()) + int64_t(F.rows());
}

// The volume enclosed, positive when the faces face outwards.
inline double signedVolume(const kernels::MatrixX3f& V, const kernels::MatrixX3i& F) {
  double volume = 0;
  for (Eigen::Index f = 0; f < F.rows(); ++f) {
    const Eigen::Vector3d a = V.row(F(f, 0)).cast<double>(), b = V.row(F(f, 1)).cast<double>(),
                          c = V.row(F(f, 2)).cast<double>();
    volume += a.dot(b.cross(c)) / 6;
  }
  return volume;
}

}  // namespace volcore::meshchecks
