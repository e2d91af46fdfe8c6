#include "kernels/cotmatrix.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "kernels/face_corners.h"
#include "parallel/parallel_for_loop.h"

namespace volcore::kernels {

namespace {

// Meshes with fewer faces are assembled on the calling thread alone.
constexpr Eigen::Index kParallelFaces = Eigen::Index{1} << 14;

// Half the cotangent of each corner of a triangle from its squared edge
// lengths (l2[k] opposite corner k) and its doubled area:
// (b^2 + c^2 - a^2) / (4 * doubled area) with a^2 = l2[k].
Eigen::Array3d cotHalfCotangents(const Eigen::Array3d& l2, double doubleArea) {
  return Eigen::Array3d(l2[1] + l2[2] - l2[0], l2[2] + l2[0] - l2[1], l2[0] + l2[1] - l2[2]) / (4.0 * doubleArea);
}

// The weight of the edge opposite each corner of face f; 0 for a face
// without area.
std::array<double, 3> cotWeightsOf(const DoubleVerticesRef& V, const FacesRef& F, Eigen::Index f) {
  const auto corners = face_corners(V, F, f);
  Eigen::Array3d l2;
  for (int k = 0; k < 3; ++k) l2[k] = (corners[(k + 2) % 3] - corners[(k + 1) % 3]).squaredNorm();
  const double doubleArea = (corners[1] - corners[0]).cross(corners[2] - corners[0]).norm();
  if (!(doubleArea > 0)) return {0.0, 0.0, 0.0};
  const Eigen::Array3d weight = cotHalfCotangents(l2, doubleArea);
  return {weight[0], weight[1], weight[2]};
}

// The faces around each vertex, each face once and in increasing order.
struct VertexFaces {
  std::vector<int64_t> start;
  std::vector<int32_t> faces;
};

VertexFaces facesAroundVertices(Eigen::Index vertices, const FacesRef& F) {
  VertexFaces around;
  around.start.assign(static_cast<size_t>(vertices) + 1, 0);
  const auto forEachCorner = [&](const auto& visit) {
    for (Eigen::Index f = 0; f < F.rows(); ++f)
      for (int k = 0; k < 3; ++k)
        if ((k == 0 || F(f, k) != F(f, 0)) && (k != 2 || F(f, 2) != F(f, 1))) visit(F(f, k), static_cast<int32_t>(f));
  };
  forEachCorner([&](int32_t v, int32_t) { ++around.start[size_t(v) + 1]; });
  std::partial_sum(around.start.begin(), around.start.end(), around.start.begin());
  around.faces.resize(size_t(around.start.back()));
  std::vector<int64_t> next(around.start.begin(), around.start.end() - 1);
  forEachCorner([&](int32_t v, int32_t f) { around.faces[size_t(next[size_t(v)]++)] = f; });
  return around;
}

}  // namespace

// Straight into compressed storage, one column per vertex on the parallel
// helpers' threads: column v gathers, face by face in increasing order and
// corner by corner, exactly the terms a triplet list made face by face
// would sum into it, in that order, so the matrix is the one
// setFromTriplets builds from that list, bit for bit.
void cotmatrix(const DoubleVerticesRef& V, const FacesRef& F, Eigen::SparseMatrix<double>& L) {
  for (Eigen::Index f = 0; f < F.rows(); ++f) face_corners(V, F, f);
  const bool threaded = F.rows() >= kParallelFaces;
  std::vector<std::array<double, 3>> weights(static_cast<size_t>(F.rows()));
  parallel_for_loop(
      static_cast<unsigned>(F.rows()),
      [&](int begin, int end) {
        for (int f = begin; f < end; ++f) weights[size_t(f)] = cotWeightsOf(V, F, f);
      },
      threaded);
  const VertexFaces around = facesAroundVertices(V.rows(), F);
  const auto vertices = static_cast<int32_t>(V.rows());
  // The rows of column v: the corners of its faces (v among them), sorted.
  const auto rowsOf = [&](int32_t v, std::vector<int32_t>& rows) {
    rows.clear();
    for (int64_t p = around.start[size_t(v)]; p < around.start[size_t(v) + 1]; ++p)
      for (int k = 0; k < 3; ++k) rows.push_back(F(around.faces[size_t(p)], k));
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  };
  std::vector<int32_t> columnSizes(static_cast<size_t>(vertices));
  parallel_for_loop(
      static_cast<unsigned>(vertices),
      [&](int begin, int end) {
        std::vector<int32_t> rows;
        for (int v = begin; v < end; ++v) {
          rowsOf(v, rows);
          columnSizes[size_t(v)] = static_cast<int32_t>(rows.size());
        }
      },
      threaded);
  L.resize(V.rows(), V.rows());
  int64_t entries = 0;
  for (int32_t v = 0; v < vertices; ++v) {
    L.outerIndexPtr()[v] = static_cast<int>(entries);
    entries += columnSizes[size_t(v)];
  }
  L.outerIndexPtr()[vertices] = static_cast<int>(entries);
  L.resizeNonZeros(static_cast<Eigen::Index>(entries));
  parallel_for_loop(
      static_cast<unsigned>(vertices),
      [&](int begin, int end) {
        std::vector<int32_t> rows;
        for (int v = begin; v < end; ++v) {
          rowsOf(v, rows);
          int* inner = L.innerIndexPtr() + L.outerIndexPtr()[v];
          double* values = L.valuePtr() + L.outerIndexPtr()[v];
          std::copy(rows.begin(), rows.end(), inner);
          std::fill(values, values + rows.size(), 0.0);
          const auto add = [&](int32_t row, double value) {
            values[std::lower_bound(rows.begin(), rows.end(), row) - rows.begin()] += value;
          };
          for (int64_t p = around.start[size_t(v)]; p < around.start[size_t(v) + 1]; ++p) {
            const int32_t f = around.faces[size_t(p)];
            // The edge opposite corner k joins corners k + 1 and k + 2: the
            // terms (i, j, w), (j, i, w), (i, i, -w), (j, j, -w) in that order.
            for (int k = 0; k < 3; ++k) {
              const int32_t i = F(f, (k + 1) % 3), j = F(f, (k + 2) % 3);
              const double w = weights[size_t(f)][size_t(k)];
              if (j == v) add(i, w);
              if (i == v) add(j, w);
              if (i == v) add(i, -w);
              if (j == v) add(j, -w);
            }
          }
        }
      },
      threaded);
}

}  // namespace volcore::kernels
