#include "kernels/facet_components.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace volcore::kernels {

namespace {

// Union-find over the faces.
class FaceSets {
 public:
  explicit FaceSets(Eigen::Index count) : parent_(static_cast<size_t>(count)) {
    for (size_t f = 0; f < parent_.size(); ++f) parent_[f] = static_cast<int32_t>(f);
  }

  int32_t find(int32_t f) {
    while (parent_[f] != f) {
      parent_[f] = parent_[parent_[f]];
      f = parent_[f];
    }
    return f;
  }

  void unite(int32_t a, int32_t b) {
    a = find(a);
    b = find(b);
    if (a != b) parent_[std::max(a, b)] = std::min(a, b);
  }

 private:
  std::vector<int32_t> parent_;
};

// The three edges of every face, grouped by their lower vertex number: for
// each lower vertex lo, the entries from start[lo] to start[lo + 1] hold the
// higher vertex number and the face of each edge.
struct EdgesByLowerVertex {
  std::vector<int32_t> start;
  std::vector<int32_t> upper;
  std::vector<int32_t> face;

  EdgesByLowerVertex(const FacesRef& F, Eigen::Index vertexCount)
      : start(static_cast<size_t>(vertexCount) + 1, 0),
        upper(static_cast<size_t>(3 * F.rows())),
        face(static_cast<size_t>(3 * F.rows())) {
    forEachEdge(F, vertexCount, [&](int32_t lo, int32_t, int32_t) { ++start[lo + 1]; });
    std::partial_sum(start.begin(), start.end(), start.begin());
    std::vector<int32_t> next(start.begin(), start.end() - 1);
    forEachEdge(F, vertexCount, [&](int32_t lo, int32_t hi, int32_t f) {
      upper[next[lo]] = hi;
      face[next[lo]++] = f;
    });
  }

  template <class Visit>
  static void forEachEdge(const FacesRef& F, Eigen::Index vertexCount, Visit&& visit) {
    for (Eigen::Index f = 0; f < F.rows(); ++f)
      for (int k = 0; k < 3; ++k) {
        const int32_t a = F(f, k), b = F(f, (k + 1) % 3);
        if (a < 0 || b < 0 || a >= vertexCount || b >= vertexCount)
          throw std::out_of_range("vertex number outside the vertex rows");
        visit(std::min(a, b), std::max(a, b), static_cast<int32_t>(f));
      }
  }
};

}  // namespace

int facet_components(const FacesRef& F, Eigen::Index vertexCount, Eigen::VectorXi& C) {
  if (3 * F.rows() > std::numeric_limits<int32_t>::max() || vertexCount >= std::numeric_limits<int32_t>::max())
    throw std::length_error("too many faces or vertices for the face components");
  const EdgesByLowerVertex edges(F, vertexCount);
  FaceSets sets(F.rows());
  // Faces on the same edge share its lower vertex: within that group, the
  // first face met on each higher vertex takes in the others.
  std::vector<int32_t> firstFaceOn(static_cast<size_t>(vertexCount), -1);
  for (Eigen::Index lo = 0; lo < vertexCount; ++lo) {
    const int32_t begin = edges.start[lo], end = edges.start[lo + 1];
    for (int32_t e = begin; e < end; ++e) {
      int32_t& first = firstFaceOn[edges.upper[e]];
      if (first == -1)
        first = edges.face[e];
      else
        sets.unite(first, edges.face[e]);
    }
    for (int32_t e = begin; e < end; ++e) firstFaceOn[edges.upper[e]] = -1;
  }
  C.resize(F.rows());
  std::vector<int32_t> labelOfRoot(static_cast<size_t>(F.rows()), -1);
  int count = 0;
  for (Eigen::Index f = 0; f < F.rows(); ++f) {
    int32_t& label = labelOfRoot[sets.find(static_cast<int32_t>(f))];
    if (label == -1) label = count++;
    C(f) = label;
  }
  return count;
}

}  // namespace volcore::kernels
