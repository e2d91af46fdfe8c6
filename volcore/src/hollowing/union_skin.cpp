#include "hollowing/union_skin.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>
#include <vector>

#include "parallel/ParallelThreadCount.h"
#include "parallel/parallel_for_loop.h"

namespace volcore {

namespace {

using Point = Eigen::RowVector3f;
using Triangle = std::array<Point, 3>;

// Faces handed to a thread at a time.
constexpr int kFacesPerTask = 64;
// The corners of a smallest piece are judged this share of the way towards
// its centroid: a step off a corner of a face must not pass through the
// faces that meet there.
constexpr float kCornerPull = 1.0f / 16.0f;

Eigen::AlignedBox3f boxOf(const Triangle& t, float margin) {
  Eigen::AlignedBox3f box(t[0].transpose());
  box.extend(t[1].transpose());
  box.extend(t[2].transpose());
  box.min().array() -= margin;
  box.max().array() += margin;
  return box;
}

Point centroidOf(const Triangle& t) { return (t[0] + t[1] + t[2]) / 3.0f; }

// Whether the values at a piece's corners lie on both sides of 0, beyond
// the tolerance.
bool straddles(const std::array<float, 3>& values, float tolerance) {
  const auto [low, high] = std::minmax({values[0], values[1], values[2]});
  return low < -tolerance && high > tolerance;
}

// The bodies of the mesh: faces joined through shared vertices, labelled
// from 0 in the order of their lowest face, into body; returns their count.
// One pass of union-find over the vertices: much cheaper than walking the
// faces' edges, which the bodies of a mesh do not need.
int bodiesOf(const kernels::FacesRef& F, Eigen::Index vertexCount, Eigen::VectorXi& body) {
  std::vector<int32_t> parent(static_cast<size_t>(vertexCount));
  std::iota(parent.begin(), parent.end(), 0);
  const auto root = [&](int32_t v) {
    while (parent[size_t(v)] != v) v = parent[size_t(v)] = parent[size_t(parent[size_t(v)])];
    return v;
  };
  for (Eigen::Index f = 0; f < F.rows(); ++f)
    for (int k = 1; k < 3; ++k) {
      const int32_t a = root(F(f, 0)), b = root(F(f, k));
      if (a != b) parent[size_t(std::max(a, b))] = std::min(a, b);
    }
  std::vector<int32_t> label(static_cast<size_t>(vertexCount), -1);
  int count = 0;
  body.resize(F.rows());
  for (Eigen::Index f = 0; f < F.rows(); ++f) {
    int32_t& l = label[size_t(root(F(f, 0)))];
    if (l < 0) l = count++;
    body[f] = l;
  }
  return count;
}

// Whether the box of each body meets the box of another one.
std::vector<bool> bodiesMeetingOthers(const kernels::VerticesRef& V, const kernels::FacesRef& F,
                                      const Eigen::VectorXi& body, int count) {
  std::vector<Eigen::AlignedBox3f> boxes(static_cast<size_t>(count));
  for (Eigen::Index f = 0; f < F.rows(); ++f)
    for (int k = 0; k < 3; ++k) boxes[size_t(body[f])].extend(V.row(F(f, k)).transpose());
  std::vector<int> order(static_cast<size_t>(count));
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](int a, int b) { return boxes[a].min().x() < boxes[b].min().x(); });
  std::vector<bool> meets(static_cast<size_t>(count), false);
  for (size_t i = 0; i < order.size(); ++i)
    for (size_t j = i + 1; j < order.size() && boxes[order[j]].min().x() <= boxes[order[i]].max().x(); ++j)
      if (boxes[order[i]].intersects(boxes[order[j]])) meets[order[i]] = meets[order[j]] = true;
  return meets;
}

// A face of another body near the face being judged.
struct OtherFace {
  Triangle corners;
  Point normal;  // unit
  Eigen::AlignedBox3f box;
};

// What becomes of a face: kept whole, dropped, or replaced by the pieces
// that bound the union.
struct FaceFate {
  enum class Kind : uint8_t { kKept, kDropped, kCut } kind = Kind::kKept;
  std::vector<Triangle> pieces;
};

class FaceJudge {
 public:
  FaceJudge(const kernels::VerticesRef& V, const kernels::FacesRef& F, const Eigen::VectorXi& body,
            const kernels::AABB& tree, const kernels::FastWindingNumber& winding, float pieceSize)
      : V_(V), F_(F), body_(body), tree_(tree), winding_(winding), pieceSize_(pieceSize) {
    const float largest = V.cwiseAbs().maxCoeff();
    step_ = std::max(1e-3f * pieceSize, std::ldexp(largest, -17));
  }

  // Whether a face of another body crosses the face.
  bool crossed(Eigen::Index f) const {
    const Triangle face = faceOf(f);
    const Point normal = normalOf(face);
    if (!(normal.norm() > 0)) return false;
    const Eigen::AlignedBox3f box = boxOf(face, step_);
    const std::vector<OtherFace> others = othersNear(f, face);
    return std::any_of(others.begin(), others.end(),
                       [&](const OtherFace& other) { return crosses(face, normal.normalized(), box, other); });
  }

  // Whether the face bounds the union at its centroid; false for a face
  // without area.
  bool boundsAtCentroid(Eigen::Index f) const {
    const Triangle face = faceOf(f);
    const Point normal = normalOf(face);
    return normal.norm() > 0 && bounding({{face, false}}, normal.normalized())[0];
  }

  // The fate of a face that no face of another body crosses (crossed is
  // false): kept or dropped whole, as it bounds the union at its centroid;
  // kept without area. The same as judge gives it, without its search.
  FaceFate judgeWhole(Eigen::Index f) const {
    const Triangle face = faceOf(f);
    const Point normal = normalOf(face);
    if (!(normal.norm() > 0) || bounding({{face, false}}, normal.normalized())[0]) return {};
    return {FaceFate::Kind::kDropped, {}};
  }

  FaceFate judge(Eigen::Index f) const {
    const Triangle face = faceOf(f);
    const Point normal = normalOf(face);
    if (!(normal.norm() > 0)) return {};
    const std::vector<OtherFace> others = othersNear(f, face);
    std::vector<int> crossing(others.size());
    std::iota(crossing.begin(), crossing.end(), 0);
    std::vector<Piece> pieces;
    cut(face, normal.normalized(), others, crossing, pieces);
    const std::vector<bool> keep = bounding(pieces, normal.normalized());
    FaceFate fate;
    for (size_t i = 0; i < pieces.size(); ++i)
      if (keep[i]) fate.pieces.push_back(pieces[i].corners);
    if (fate.pieces.size() == pieces.size()) return {};
    fate.kind = fate.pieces.empty() ? FaceFate::Kind::kDropped : FaceFate::Kind::kCut;
    return fate;
  }

 private:
  // A piece of a face, and whether a face of another body crosses it.
  struct Piece {
    Triangle corners;
    bool crossed;
  };

  Triangle faceOf(Eigen::Index f) const { return {V_.row(F_(f, 0)), V_.row(F_(f, 1)), V_.row(F_(f, 2))}; }
  static Point normalOf(const Triangle& t) { return (t[1] - t[0]).cross(t[2] - t[0]); }

  // The faces of other bodies whose boxes meet the face's.
  std::vector<OtherFace> othersNear(Eigen::Index f, const Triangle& face) const {
    std::vector<OtherFace> others;
    const Eigen::AlignedBox3f box = boxOf(face, step_);
    std::vector<int32_t> stack{tree_.root()};
    while (!stack.empty()) {
      const int32_t node = stack.back();
      stack.pop_back();
      if (!tree_.node(node).box.intersects(box)) continue;
      if (!tree_.is_leaf(node)) {
        stack.push_back(tree_.left(node));
        stack.push_back(tree_.right(node));
        continue;
      }
      const int32_t g = tree_.node(node).primitive;
      if (body_[g] == body_[f]) continue;
      OtherFace other{faceOf(g), Point::Zero(), {}};
      const Point normal = normalOf(other.corners);
      if (!(normal.norm() > 0)) continue;
      other.normal = normal.normalized();
      other.box = boxOf(other.corners, step_);
      others.push_back(other);
    }
    return others;
  }

  // Whether another body's face may change, across the piece, whether it
  // bounds the union: it passes through the piece or, lying in the piece's
  // plane, one of its edges does.
  bool crosses(const Triangle& piece, const Point& normal, const Eigen::AlignedBox3f& box,
               const OtherFace& other) const {
    if (!box.intersects(other.box)) return false;
    std::array<float, 3> d;
    for (int k = 0; k < 3; ++k) d[k] = other.normal.dot(piece[k] - other.corners[0]);
    const auto [low, high] = std::minmax({d[0], d[1], d[2]});
    if (low >= -step_ && high <= step_) {
      for (int edge = 0; edge < 3; ++edge) {
        const Point& from = other.corners[size_t(edge)];
        const Point across = (other.corners[size_t((edge + 1) % 3)] - from).cross(other.normal);
        for (int k = 0; k < 3; ++k) d[k] = across.dot(piece[k] - from);
        if (straddles(d, step_ * across.norm())) return true;
      }
      return false;
    }
    if (!straddles(d, step_)) return false;
    for (int k = 0; k < 3; ++k) d[k] = normal.dot(other.corners[k] - piece[0]);
    const auto [otherLow, otherHigh] = std::minmax({d[0], d[1], d[2]});
    return otherLow <= step_ && otherHigh >= -step_;
  }

  // Cuts the piece in four, again and again, while a face of another body
  // crosses it and it is longer than the piece size; appends the pieces.
  void cut(const Triangle& piece, const Point& normal, const std::vector<OtherFace>& others,
           const std::vector<int>& candidates, std::vector<Piece>& pieces) const {
    const Eigen::AlignedBox3f box = boxOf(piece, step_);
    std::vector<int> crossing;
    for (const int o : candidates)
      if (crosses(piece, normal, box, others[size_t(o)])) crossing.push_back(o);
    const float longest =
        std::max({(piece[1] - piece[0]).norm(), (piece[2] - piece[1]).norm(), (piece[0] - piece[2]).norm()});
    if (crossing.empty() || longest <= pieceSize_) {
      pieces.push_back({piece, !crossing.empty()});
      return;
    }
    const Point m01 = 0.5f * (piece[0] + piece[1]), m12 = 0.5f * (piece[1] + piece[2]),
                m20 = 0.5f * (piece[2] + piece[0]);
    for (const Triangle& quarter : {Triangle{piece[0], m01, m20}, Triangle{m01, piece[1], m12},
                                    Triangle{m20, m12, piece[2]}, Triangle{m01, m12, m20}})
      cut(quarter, normal, others, crossing, pieces);
  }

  // Whether each piece bounds the union: at its centroid, and for a piece
  // that another body's face crosses, at any of its corners too. The points
  // a step off either side are evaluated together.
  std::vector<bool> bounding(const std::vector<Piece>& pieces, const Point& normal) const {
    std::vector<Point> judged;
    for (const Piece& piece : pieces) {
      const Point centroid = centroidOf(piece.corners);
      judged.push_back(centroid);
      if (piece.crossed)
        for (const Point& corner : piece.corners) judged.push_back(corner + kCornerPull * (centroid - corner));
    }
    kernels::MatrixX3f sides(Eigen::Index(2 * judged.size()), 3);
    for (size_t i = 0; i < judged.size(); ++i) {
      sides.row(Eigen::Index(2 * i)) = judged[i] + step_ * normal;
      sides.row(Eigen::Index(2 * i + 1)) = judged[i] - step_ * normal;
    }
    std::vector<float> angles(size_t(sides.rows()));
    winding_.solid_angles(sides, angles);
    // Inside where the winding number, the solid angle over 4 pi, is at least 1/2.
    const auto inside = [&](size_t row) { return angles[row] >= static_cast<float>(2.0 * std::numbers::pi); };
    std::vector<bool> keep(pieces.size(), false);
    size_t point = 0;
    for (size_t i = 0; i < pieces.size(); ++i)
      for (size_t k = 0; k < (pieces[i].crossed ? 4u : 1u); ++k, ++point)
        keep[i] = keep[i] || inside(2 * point) != inside(2 * point + 1);
    return keep;
  }

  const kernels::VerticesRef& V_;
  const kernels::FacesRef& F_;
  const Eigen::VectorXi& body_;
  const kernels::AABB& tree_;
  const kernels::FastWindingNumber& winding_;
  float pieceSize_;
  // The step off a face at which sides are told apart, and the distance
  // within which a point counts as lying in a plane.
  float step_ = 0.0f;
};

// visit(i) for i from 0 to count - 1, handed out to the threads
// kFacesPerTask at a time.
template <class Visit>
void forEachInParallel(size_t count, const Visit& visit) {
  std::atomic<size_t> next{0};
  const unsigned threads = parallelThreadCount();
  parallel_for_loop_no_reminder(
      threads, threads,
      [&](int, int, unsigned) {
        for (size_t first = next.fetch_add(kFacesPerTask); first < count; first = next.fetch_add(kFacesPerTask))
          for (size_t i = first; i < std::min(count, first + kFacesPerTask); ++i) visit(i);
      },
      true);
}

// The faces to judge one by one: those of the bodies that meet others, but
// for the bodies that no other body's face crosses and that bound the union
// at the centroid of their first face. Such a body bounds the union all
// over (but where it crosses itself): it keeps its faces. Sets `crossed`
// for each face returned: whether a face of another body crosses it.
std::vector<Eigen::Index> facesToJudge(const FaceJudge& judge, const Eigen::VectorXi& body,
                                       const std::vector<bool>& meets, std::vector<uint8_t>& crossed) {
  std::vector<Eigen::Index> faces;
  for (Eigen::Index f = 0; f < body.size(); ++f)
    if (meets[size_t(body[f])]) faces.push_back(f);
  crossed.assign(faces.size(), 0);
  forEachInParallel(faces.size(), [&](size_t i) { crossed[i] = judge.crossed(faces[i]); });
  std::vector<bool> bodyCrossed(meets.size(), false);
  for (size_t i = 0; i < faces.size(); ++i)
    if (crossed[i]) bodyCrossed[size_t(body[faces[i]])] = true;
  std::vector<bool> tried(meets.size(), false), keepsAll(meets.size(), false);
  for (const Eigen::Index f : faces) {
    const auto c = size_t(body[f]);
    if (bodyCrossed[c] || tried[c]) continue;
    tried[c] = true;
    keepsAll[c] = judge.boundsAtCentroid(f);
  }
  size_t kept = 0;
  for (size_t i = 0; i < faces.size(); ++i) {
    if (keepsAll[size_t(body[faces[i]])]) continue;
    faces[kept] = faces[i];
    crossed[kept++] = crossed[i];
  }
  faces.resize(kept);
  crossed.resize(kept);
  return faces;
}

UnionSkin skinOf(const kernels::VerticesRef& V, const kernels::FacesRef& F, const std::vector<Eigen::Index>& judged,
                 const std::vector<FaceFate>& fates) {
  std::vector<bool> kept(size_t(F.rows()), true);
  size_t pieceCount = 0;
  for (size_t i = 0; i < judged.size(); ++i) {
    kept[size_t(judged[i])] = fates[i].kind == FaceFate::Kind::kKept;
    pieceCount += fates[i].pieces.size();
  }
  UnionSkin skin;
  skin.V.resize(V.rows() + 3 * Eigen::Index(pieceCount), 3);
  skin.V.topRows(V.rows()) = V;
  skin.F.resize(std::count(kept.begin(), kept.end(), true) + Eigen::Index(pieceCount), 3);
  Eigen::Index face = 0;
  for (Eigen::Index f = 0; f < F.rows(); ++f)
    if (kept[size_t(f)]) skin.F.row(face++) = F.row(f);
  Eigen::Index vertex = V.rows();
  for (const FaceFate& fate : fates)
    for (const Triangle& piece : fate.pieces) {
      for (int k = 0; k < 3; ++k) {
        skin.V.row(vertex) = piece[k];
        skin.F(face, k) = static_cast<int32_t>(vertex++);
      }
      ++face;
    }
  return skin;
}

}  // namespace

std::optional<UnionSkin> union_skin(const kernels::VerticesRef& V, const kernels::FacesRef& F,
                                    const kernels::AABB& tree, const kernels::FastWindingNumber& winding,
                                    float pieceSize) {
  Eigen::VectorXi body;
  const int bodies = bodiesOf(F, V.rows(), body);
  if (bodies < 2) return std::nullopt;
  const std::vector<bool> meets = bodiesMeetingOthers(V, F, body, bodies);
  if (std::none_of(meets.begin(), meets.end(), [](bool m) { return m; })) return std::nullopt;
  const FaceJudge judge(V, F, body, tree, winding, pieceSize > 0 ? pieceSize : std::numeric_limits<float>::infinity());
  std::vector<uint8_t> crossed;
  const std::vector<Eigen::Index> judged = facesToJudge(judge, body, meets, crossed);
  std::vector<FaceFate> fates(judged.size());
  forEachInParallel(judged.size(),
                    [&](size_t i) { fates[i] = crossed[i] ? judge.judge(judged[i]) : judge.judgeWhole(judged[i]); });
  if (std::all_of(fates.begin(), fates.end(), [](const FaceFate& fate) { return fate.kind == FaceFate::Kind::kKept; }))
    return std::nullopt;
  return skinOf(V, F, judged, fates);
}

}  // namespace volcore
