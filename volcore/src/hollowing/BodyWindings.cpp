#include "hollowing/BodyWindings.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "parallel/ParallelThreadCount.h"
#include "parallel/parallel_for_loop.h"

namespace volcore {

namespace {

// Whether each body is closed: each of its edges is used as often one way
// as the other, so that its winding number is a whole number off its
// faces, and 0 outside its box.
std::vector<bool> closedBodies(const kernels::FacesRef& F, const Eigen::VectorXi& body, int count) {
  // An edge as its vertex numbers, lower first, +1 or -1 as it runs up or
  // down them, and the body of the face using it (all the faces on an edge
  // are of one body).
  struct EdgeUse {
    uint64_t key;
    int32_t sense;
    int32_t body;
  };
  std::vector<EdgeUse> edges;
  edges.reserve(size_t(3 * F.rows()));
  for (Eigen::Index f = 0; f < F.rows(); ++f)
    for (int k = 0; k < 3; ++k) {
      const auto a = uint32_t(F(f, k)), b = uint32_t(F(f, (k + 1) % 3));
      if (a != b) edges.push_back({uint64_t(std::min(a, b)) << 32 | std::max(a, b), a < b ? 1 : -1, body[f]});
    }
  std::sort(edges.begin(), edges.end(), [](const EdgeUse& x, const EdgeUse& y) { return x.key < y.key; });
  std::vector<bool> closed(size_t(count), true);
  for (size_t i = 0, j = 0; i < edges.size(); i = j) {
    int balance = 0;
    for (j = i; j < edges.size() && edges[j].key == edges[i].key; ++j) balance += edges[j].sense;
    if (balance != 0) closed[size_t(edges[i].body)] = false;
  }
  return closed;
}

void initOver(kernels::FastWindingNumber& winding, const kernels::VerticesRef& V, const kernels::FacesRef& F,
              const std::vector<Eigen::Index>& faces) {
  if (faces.empty()) return;
  kernels::MatrixX3i some(Eigen::Index(faces.size()), 3);
  for (size_t i = 0; i < faces.size(); ++i) some.row(Eigen::Index(i)) = F.row(faces[i]);
  winding.init(V, some);
}

}  // namespace

BodyWindings::BodyWindings(const kernels::VerticesRef& V, const kernels::FacesRef& F, const Eigen::VectorXi& body,
                           int count)
    : closed_(closedBodies(F, body, count)), windings_(size_t(count)) {
  std::vector<std::vector<Eigen::Index>> faces(static_cast<size_t>(count));
  std::vector<Eigen::Index> open;
  for (Eigen::Index f = 0; f < F.rows(); ++f) (closed_[size_t(body[f])] ? faces[size_t(body[f])] : open).push_back(f);
  // The bodies are built side by side, the largest first.
  std::vector<int> order;
  for (int b = 0; b < count; ++b)
    if (closed_[size_t(b)]) order.push_back(b);
  std::stable_sort(order.begin(), order.end(),
                   [&](int x, int y) { return faces[size_t(x)].size() > faces[size_t(y)].size(); });
  std::atomic<size_t> next{0};
  const unsigned threads = parallelThreadCount();
  parallel_for_loop_no_reminder(
      threads, threads,
      [&](int, int, unsigned) {
        for (size_t k = next++; k < order.size(); k = next++)
          initOver(windings_[size_t(order[k])], V, F, faces[size_t(order[k])]);
      },
      true);
  initOver(open_, V, F, open);
  indexBoxes(V, F, faces);
}

float BodyWindings::solidAngle(const Eigen::RowVector3f& q, float accuracyScale) const {
  float angle = openSolidAngle(q, accuracyScale);
  forEachLeafMeeting(boxTree_, Eigen::AlignedBox3f(q.transpose(), q.transpose()), [&](int32_t leaf) {
    const int32_t b = boxedBodies_[size_t(leaf)];
    if (boxes_[size_t(b)].contains(q.transpose())) angle += windings_[size_t(b)].solid_angle(q, accuracyScale);
  });
  return angle;
}

void BodyWindings::solidAngles(const kernels::VerticesRef& Q, std::span<float> out, float accuracyScale) const {
  if (open_.empty())
    std::fill(out.begin(), out.end(), 0.0f);
  else
    open_.solid_angles(Q, out, accuracyScale);
  Eigen::AlignedBox3f near;
  for (Eigen::Index i = 0; i < Q.rows(); ++i) near.extend(Q.row(i).transpose());
  // Kept from call to call: the grid's batches come by the thousand.
  thread_local kernels::MatrixX3f held;
  thread_local std::vector<Eigen::Index> rows;
  thread_local std::vector<float> some;
  if (held.rows() < Q.rows()) held.resize(Q.rows(), 3);
  forEachLeafMeeting(boxTree_, near, [&](int32_t leaf) {
    const int32_t b = boxedBodies_[size_t(leaf)];
    rows.clear();
    for (Eigen::Index i = 0; i < Q.rows(); ++i)
      if (boxes_[size_t(b)].contains(Q.row(i).transpose())) rows.push_back(i);
    if (rows.empty()) return;
    for (size_t k = 0; k < rows.size(); ++k) held.row(Eigen::Index(k)) = Q.row(rows[k]);
    some.resize(rows.size());
    windings_[size_t(b)].solid_angles(held.topRows(Eigen::Index(rows.size())), some, accuracyScale);
    for (size_t k = 0; k < rows.size(); ++k) out[size_t(rows[k])] += some[k];
  });
}

// The tree over the boxes is a tree of triangles whose boxes are theirs
// (two corners at a box's top).
void BodyWindings::indexBoxes(const kernels::VerticesRef& V, const kernels::FacesRef& F,
                              const std::vector<std::vector<Eigen::Index>>& faces) {
  boxes_.resize(faces.size());
  for (size_t b = 0; b < faces.size(); ++b) {
    if (faces[b].empty()) continue;
    for (const Eigen::Index f : faces[b])
      for (int k = 0; k < 3; ++k) boxes_[b].extend(V.row(F(f, k)).transpose());
    boxedBodies_.push_back(int32_t(b));
  }
  kernels::MatrixX3f corners(2 * Eigen::Index(boxedBodies_.size()), 3);
  kernels::MatrixX3i triangles(Eigen::Index(boxedBodies_.size()), 3);
  for (size_t i = 0; i < boxedBodies_.size(); ++i) {
    const auto row = Eigen::Index(i);
    corners.row(2 * row) = boxes_[size_t(boxedBodies_[i])].min().transpose();
    corners.row(2 * row + 1) = boxes_[size_t(boxedBodies_[i])].max().transpose();
    triangles.row(row) << int32_t(2 * row), int32_t(2 * row + 1), int32_t(2 * row + 1);
  }
  if (!boxedBodies_.empty()) boxTree_.init(corners, triangles);
}

}  // namespace volcore
