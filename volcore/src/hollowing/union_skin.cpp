#include "hollowing/union_skin.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <deque>
#include <limits>
#include <numbers>
#include <numeric>
#include <vector>

#include "kernels/facet_components.h"
#include "parallel/ParallelThreadCount.h"
#include "parallel/parallel_for_loop.h"

namespace volcore {

namespace {

using Point = Eigen::RowVector3f;
using Triangle = std::array<Point, 3>;

// Below this sine of the angle between their planes, faces that meet each
// other's planes count as crossing.
constexpr float kLeastCrossingSine = 1e-2f;
// A piece whose height over its longest side is below this share of that
// side is a sliver.
constexpr float kSliverHeight = 0.4f;
// Faces handed to a thread at a time for their contacts: few, as some meet
// many more faces than others.
constexpr size_t kFacesPerTask = 4;
// Faces judged by a thread at a time, in the order of the query tree's
// leaves: the solid angle is evaluated in front of the first one and carried
// from each to the next, a short way as neighbouring leaves hold
// neighbouring faces. Not many, as the faces crossed by other bodies, cut
// into many pieces, cost far more than the others.
constexpr size_t kFacesPerRun = 32;
// A way between two probes that meets the boxes of more faces than this is
// not followed: the solid angle at its end is evaluated afresh.
constexpr int kMostFacesAlongAWay = 64;
constexpr auto kFourPi = static_cast<float>(4.0 * std::numbers::pi);
// The corners of a smallest piece are judged this share of the way towards
// its centroid: a step off a corner of a face must not pass through the
// faces that meet there.
constexpr float kCornerPull = 1.0f / 16.0f;

Eigen::AlignedBox3f boxOf(const Triangle& t, float margin) {
  const Point low = t[0].cwiseMin(t[1]).cwiseMin(t[2]), high = t[0].cwiseMax(t[1]).cwiseMax(t[2]);
  return {(low.array() - margin).matrix().transpose(), (high.array() + margin).matrix().transpose()};
}

// The box of the segment between two points.
Eigen::AlignedBox3f boxOf(const Point& a, const Point& b) {
  return {a.cwiseMin(b).transpose(), a.cwiseMax(b).transpose()};
}

Point centroidOf(const Triangle& t) { return (t[0] + t[1] + t[2]) / 3.0f; }

// Whether the values at a piece's corners lie on both sides of 0, beyond
// the tolerance.
bool straddles(const std::array<float, 3>& values, float tolerance) {
  const auto [low, high] = std::minmax({values[0], values[1], values[2]});
  return low < -tolerance && high > tolerance;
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

// How the winding number of a triangle changes from a to b: +1 where the
// segment between them crosses it against its normal, -1 along it, 0 where
// it misses it; nullopt where an end lies on its plane or the segment
// passes through one of its edges or corners, within a rounding margin far
// above that of the arithmetic. Evaluated in double: the differences and
// products of the float coordinates lose little there, and the sides of a
// shared edge are told apart by the same product, with opposite signs.
std::optional<int> windingChange(const Point& from, const Point& to, const Triangle& t) {
  // The margin, squared, relative to the size of each product.
  constexpr double kMarginSquared = 1e-18;
  const Eigen::Vector3d a = from.transpose().cast<double>(), b = to.transpose().cast<double>();
  const std::array<Eigen::Vector3d, 3> c{t[0].transpose().cast<double>(), t[1].transpose().cast<double>(),
                                         t[2].transpose().cast<double>()};
  const Eigen::Vector3d normal = (c[1] - c[0]).cross(c[2] - c[0]);
  const double normalSquared = normal.squaredNorm();
  // A triangle without area subtends no solid angle.
  if (normalSquared == 0) return 0;
  // The side of the plane a point lies on: +1 or -1, 0 within the margin.
  const auto sideOf = [&](const Eigen::Vector3d& point) {
    const double d = normal.dot(point - c[0]);
    if (d * d <= kMarginSquared * normalSquared * (point - c[0]).squaredNorm()) return 0;
    return d > 0 ? 1 : -1;
  };
  const int sideA = sideOf(a), sideB = sideOf(b);
  if (sideA * sideB > 0) return 0;
  if (sideA == 0 || sideB == 0) return std::nullopt;
  // The ends lie on either side of the plane: the segment meets the
  // triangle where it passes on the same side of each of its edges.
  const Eigen::Vector3d along = b - a;
  const double alongSquared = along.squaredNorm();
  int sides = 0;
  for (size_t k = 0; k < 3; ++k) {
    const Eigen::Vector3d p = c[k] - a, q = c[(k + 1) % 3] - a;
    const double side = along.dot(p.cross(q));
    if (side * side <= kMarginSquared * alongSquared * p.squaredNorm() * q.squaredNorm()) return std::nullopt;
    sides += side > 0 ? 1 : -1;
  }
  if (std::abs(sides) != 3) return 0;
  return sideB < 0 ? 1 : -1;
}

// A point a step off a face, the solid angle the mesh subtends there, and
// the share of it that the bodies that are not closed subtend.
struct Probe {
  Point at;
  float angle;
  float open = 0.0f;
};

// How the faces of other bodies meet a face: a face that one crosses may
// bound the union in parts; a face that one covers, lying in its plane and
// facing the other way, may be buried though nothing crosses it.
enum class Contact : uint8_t { kNone, kCovered, kCrossed };

// A face near the face being judged: of another body, or of its own where
// the face is cut.
struct OtherFace {
  Triangle corners;
  Point normal;  // unit
  Eigen::AlignedBox3f box;
  int32_t body;
  // Set for the faces near a face being cut: this one lies, seen along
  // that face's normal, wholly beside it, so that no way across the face
  // through a point of it meets this one.
  bool beside = false;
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
            const kernels::AABB& tree, const BodyWindings& windings, float pieceSize)
      : V_(V), F_(F), body_(body), tree_(tree), windings_(windings), pieceSize_(pieceSize) {
    const float largest = V.cwiseAbs().maxCoeff();
    step_ = std::max(1e-3f * pieceSize, std::ldexp(largest, -17));
  }

  // How the faces of other bodies meet the face.
  Contact contact(Eigen::Index f) const {
    const Triangle face = faceOf(f);
    const Point normal = normalOf(face);
    if (!(normal.norm() > 0)) return Contact::kNone;
    const Point unit = normal.normalized();
    const Eigen::AlignedBox3f box = boxOf(face, step_);
    Contact found = Contact::kNone;
    forEachFaceNear(f, face, false, [&](const OtherFace& other) {
      if (crosses(face, unit, box, other))
        found = Contact::kCrossed;
      else if (facesAgainst(face, unit, box, other))
        found = Contact::kCovered;
      return found != Contact::kCrossed;
    });
    return found;
  }

  // Whether the face bounds the union at its centroid; false for a face
  // without area.
  bool boundsAtCentroid(Eigen::Index f) const {
    const Triangle face = faceOf(f);
    const Point normal = normalOf(face);
    return normal.norm() > 0 && boundsAt(centroidOf(face), normal.normalized());
  }

  // The probe a step in front of the face's centroid, carried there from
  // `previous` when given, else evaluated afresh; nullopt for a face
  // without area.
  std::optional<Probe> frontOf(Eigen::Index f, const std::optional<Probe>& previous) const {
    const Triangle face = faceOf(f);
    const Point normal = normalOf(face);
    if (!(normal.norm() > 0)) return std::nullopt;
    const Point front = centroidOf(face) + step_ * normal.normalized();
    if (previous)
      if (const std::optional<Probe> carried = carriedThroughMesh(*previous, front)) return *carried;
    return freshAt(front);
  }

  // The fate of a face with area that no face of another body crosses
  // (contact is not kCrossed), `front` its probe: kept or dropped whole, as
  // it bounds the union at its centroid. The same as judge gives it,
  // without its search.
  FaceFate judgeWhole(Eigen::Index f, const Probe& front) const {
    const Point behind = front.at - 2.0f * step_ * normalOf(faceOf(f)).normalized();
    const std::optional<Probe> carried = carriedThroughMesh(front, behind);
    if (inside(front.angle) != inside((carried ? *carried : freshAt(behind)).angle)) return {};
    return {FaceFate::Kind::kDropped, {}};
  }

  // The fate of a face with area that faces of other bodies may cross,
  // `front` its probe: cut into pieces, each kept where it bounds the
  // union. The solid angle is carried from the face's probe to the points
  // the pieces are judged at.
  FaceFate judge(Eigen::Index f, const Probe& front) const {
    const Triangle face = faceOf(f);
    Cutting cutting{normalOf(face).normalized(), facesNear(f, face), {}, 0, windings_.isClosed(body_[f]) ? 1 : 0};
    std::vector<int> candidates, meeting;
    const FaceSides sides(face);
    for (size_t i = 0; i < cutting.near.size(); ++i) {
      cutting.near[i].beside = sides.isBeside(cutting.near[i].corners);
      if (cutting.near[i].body != body_[f]) candidates.push_back(int(i));
      if (mayCrossTheWays(face, cutting.normal, cutting.near[i])) meeting.push_back(int(i));
    }
    cut(face, front, candidates, meeting, 0, cutting);
    FaceFate fate;
    if (cutting.kept.size() == cutting.pieceCount) return fate;
    fate.kind = cutting.kept.empty() ? FaceFate::Kind::kDropped : FaceFate::Kind::kCut;
    fate.pieces = std::move(cutting.kept);
    return fate;
  }

 private:
  // One face being cut: its unit normal, the faces (of any body but itself)
  // whose boxes meet its box, the pieces kept so far out of how many, and
  // how the closed bodies' winding number changes across it (1, or 0 for a
  // face of a body that is not closed).
  struct Cutting {
    Point normal;
    std::vector<OtherFace> near;
    std::vector<Triangle> kept;
    size_t pieceCount;
    int ownTurn;
    // The faces crossing and meeting the pieces being cut, one entry per
    // depth, kept for the next piece at that depth.
    struct Lists {
      std::vector<int> crossing, meeting;
    };
    std::deque<Lists> atDepth;
  };

  Triangle faceOf(Eigen::Index f) const { return {V_.row(F_(f, 0)), V_.row(F_(f, 1)), V_.row(F_(f, 2))}; }
  static Point normalOf(const Triangle& t) { return (t[1] - t[0]).cross(t[2] - t[0]); }

  // visit(other) for the faces with area of other bodies, and with
  // `ownBody` the other faces of its own, whose boxes meet the face's,
  // until a visit returns false.
  template <class Visit>
  void forEachFaceNear(Eigen::Index f, const Triangle& face, bool ownBody, const Visit& visit) const {
    forEachLeafMeeting(tree_, boxOf(face, step_), [&](int32_t g) {
      if (g == f || (!ownBody && body_[g] == body_[f])) return true;
      OtherFace other{faceOf(g), Point::Zero(), {}, body_[g]};
      const Point normal = normalOf(other.corners);
      if (!(normal.norm() > 0)) return true;
      other.normal = normal.normalized();
      other.box = boxOf(other.corners, step_);
      return visit(other);
    });
  }

  // The faces of any body but the face itself whose boxes meet its box.
  std::vector<OtherFace> facesNear(Eigen::Index f, const Triangle& face) const {
    std::vector<OtherFace> others;
    forEachFaceNear(f, face, true, [&](const OtherFace& other) {
      others.push_back(other);
      return true;
    });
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
    std::array<float, 3> otherD;
    for (int k = 0; k < 3; ++k) otherD[k] = normal.dot(other.corners[k] - piece[0]);
    const auto [otherLow, otherHigh] = std::minmax({otherD[0], otherD[1], otherD[2]});
    if (otherLow > step_ || otherHigh < -step_) return false;
    // Both meet the line where the planes meet: they cross where the spans
    // they meet it along overlap. Nearly parallel planes leave that line
    // ill defined: the faces count as crossing.
    const Point along = normal.cross(other.normal);
    const float sine = along.norm();
    if (!(sine >= kLeastCrossingSine)) return true;
    const Span mine = spanOnPlane(piece, d, along / sine, step_);
    const Span theirs = spanOnPlane(other.corners, otherD, along / sine, step_);
    const float slack = step_ / sine;
    return mine.high >= theirs.low - slack && theirs.high >= mine.low - slack;
  }

  // The span along `direction` of the points where the triangle meets the
  // plane its corners' signed distances d are taken from: its corners
  // within the tolerance of the plane and the crossings of its edges.
  struct Span {
    float low = std::numeric_limits<float>::infinity();
    float high = -std::numeric_limits<float>::infinity();
  };
  static Span spanOnPlane(const Triangle& t, const std::array<float, 3>& d, const Point& direction, float tolerance) {
    Span span;
    const auto add = [&](float at) {
      span.low = std::min(span.low, at);
      span.high = std::max(span.high, at);
    };
    std::array<float, 3> at;
    for (int k = 0; k < 3; ++k) at[size_t(k)] = direction.dot(t[size_t(k)]);
    for (size_t k = 0; k < 3; ++k) {
      const size_t j = (k + 1) % 3;
      if (std::abs(d[k]) <= tolerance) add(at[k]);
      if ((d[k] < -tolerance && d[j] > tolerance) || (d[k] > tolerance && d[j] < -tolerance))
        add(at[k] + (at[j] - at[k]) * (d[k] / (d[k] - d[j])));
    }
    return span;
  }

  // Whether another body's face lies in the piece's plane facing the other
  // way, their boxes meeting: where it covers the piece, neither bounds the
  // union, though neither crosses the other.
  bool facesAgainst(const Triangle& piece, const Point& normal, const Eigen::AlignedBox3f& box,
                    const OtherFace& other) const {
    if (!box.intersects(other.box) || !(other.normal.dot(normal) < 0)) return false;
    return std::all_of(piece.begin(), piece.end(), [&](const Point& corner) {
      return std::abs(other.normal.dot(corner - other.corners[0])) <= step_;
    });
  }

  // Cuts the piece in four, again and again, while a face of another body
  // (of `candidates`, those crossing the piece it was cut from) crosses it
  // and it is longer than the piece size, and judges the pieces it ends
  // with. `probe` is in front of the piece's centroid; `meeting` holds the
  // near faces that may come within a step of the face being cut and whose
  // boxes meet the box of the piece it was cut from.
  void cut(const Triangle& piece, const Probe& probe, const std::vector<int>& candidates,
           const std::vector<int>& meeting, size_t depth, Cutting& cutting) const {
    const Eigen::AlignedBox3f box = boxOf(piece, step_);
    if (cutting.atDepth.size() <= depth) cutting.atDepth.emplace_back();
    std::vector<int>& crossing = cutting.atDepth[depth].crossing;
    std::vector<int>& meetingHere = cutting.atDepth[depth].meeting;
    crossing.clear();
    meetingHere.clear();
    for (const int o : candidates)
      if (crosses(piece, cutting.normal, box, cutting.near[size_t(o)])) crossing.push_back(o);
    for (const int o : meeting)
      if (box.intersects(cutting.near[size_t(o)].box)) meetingHere.push_back(o);
    const std::array<float, 3> sides{(piece[1] - piece[0]).norm(), (piece[2] - piece[1]).norm(),
                                     (piece[0] - piece[2]).norm()};
    const auto k = size_t(std::max_element(sides.begin(), sides.end()) - sides.begin());
    if (crossing.empty() || sides[k] <= pieceSize_) {
      ++cutting.pieceCount;
      if (pieceBounds(piece, probe, !crossing.empty(), meetingHere, cutting)) cutting.kept.push_back(piece);
      return;
    }
    if (buriedAll(piece, probe, meetingHere, cutting)) {
      ++cutting.pieceCount;
      return;
    }
    const auto cutPart = [&](const Triangle& part) {
      const Probe partProbe = carried(probe, centroidOf(part) + step_ * cutting.normal, meetingHere, cutting);
      cut(part, partProbe, crossing, meetingHere, depth + 1, cutting);
    };
    // A sliver is halved across its longest side: its quarters would be
    // slivers as thin, down to a width far below the piece size, and many
    // more of them along where another face crosses it.
    if (normalOf(piece).norm() < kSliverHeight * sides[k] * sides[k]) {
      const Point& a = piece[k];
      const Point& b = piece[(k + 1) % 3];
      const Point& c = piece[(k + 2) % 3];
      const Point middle = 0.5f * (a + b);
      for (const Triangle& half : {Triangle{a, middle, c}, Triangle{middle, b, c}}) cutPart(half);
      return;
    }
    const Point m01 = 0.5f * (piece[0] + piece[1]), m12 = 0.5f * (piece[1] + piece[2]),
                m20 = 0.5f * (piece[2] + piece[0]);
    for (const Triangle& quarter : {Triangle{piece[0], m01, m20}, Triangle{m01, piece[1], m12},
                                    Triangle{m20, m12, piece[2]}, Triangle{m01, m12, m20}})
      cutPart(quarter);
  }

  // Whether a piece bounds the union: at its centroid, or for a piece that
  // another body's face crosses, at any of its corners. The corners are
  // judged only where the centroid does not bound, and the faces near the
  // piece could bring the winding number in front of a corner or behind it
  // below 1/2: along the way there from the centroid's point, each face
  // that comes within a step of the piece changes it by one at most.
  bool pieceBounds(const Triangle& piece, const Probe& probe, bool crossed, const std::vector<int>& meeting,
                   const Cutting& cutting) const {
    const Point centroid = centroidOf(piece);
    if (probe.angle >= insideBehindAngle(meeting, crossed ? buriedWinding(meeting) : 0.5f)) return false;
    const Probe behind = behindOf(centroid, probe, meeting, cutting);
    if (inside(probe.angle) != inside(behind.angle)) return true;
    if (!crossed) return false;
    const float least = kFourPi * buriedWinding(meeting);
    if (probe.angle >= least && behind.angle >= least) return false;
    return std::any_of(piece.begin(), piece.end(), [&](const Point& corner) {
      const Point pulled = corner + kCornerPull * (centroid - corner);
      const Probe front = carried(probe, pulled + step_ * cutting.normal, meeting, cutting);
      if (front.angle >= insideBehindAngle(meeting, 0.5f)) return false;
      return inside(front.angle) != inside(behindOf(pulled, front, meeting, cutting).angle);
    });
  }

  // Whether no point of the piece can bound the union, so that it need not
  // be cut: the points a step in front of it and behind it are all inside,
  // the winding numbers in front of its centroid and behind it being too
  // high for the faces near it to bring below 1/2 (as for the corners, see
  // pieceBounds).
  bool buriedAll(const Triangle& piece, const Probe& probe, const std::vector<int>& meeting,
                 const Cutting& cutting) const {
    const float least = kFourPi * buriedWinding(meeting);
    if (!(probe.angle >= least)) return false;
    return probe.angle >= insideBehindAngle(meeting, buriedWinding(meeting)) ||
           behindOf(centroidOf(piece), probe, meeting, cutting).angle >= least;
  }

  // The winding number above which a point a step off a piece, in front or
  // behind, stays inside wherever it is moved along the piece: the faces
  // of `meeting` change it by one at most each.
  static float buriedWinding(const std::vector<int>& meeting) { return float(meeting.size()) + 0.5f; }

  // The solid angle a step in front of a point of the face at and above
  // which the winding numbers there and a step behind are both at least
  // `least`: going behind winds once more across the face itself, and
  // once less at most across each face of `meeting`.
  static float insideBehindAngle(const std::vector<int>& meeting, float least) {
    return kFourPi * std::max(least, least + float(meeting.size()) - 1.0f);
  }

  // The probe a step behind the point of the face being cut, `front` being
  // a step in front of it. Going behind crosses the face itself, which
  // winds once more against its normal, and whatever faces of `meeting`
  // lie between.
  Probe behindOf(const Point& point, const Probe& front, const std::vector<int>& meeting,
                 const Cutting& cutting) const {
    return carried(front, point - step_ * cutting.normal, meeting, cutting, true);
  }

  // The lines through the edges of a face, seen along its normal, in double.
  class FaceSides {
   public:
    explicit FaceSides(const Triangle& face) {
      for (size_t k = 0; k < 3; ++k) corner_[k] = face[k].transpose().cast<double>();
      const Eigen::Vector3d normal = (corner_[1] - corner_[0]).cross(corner_[2] - corner_[0]);
      for (size_t k = 0; k < 3; ++k) {
        inwards_[k] = normal.cross(corner_[(k + 1) % 3] - corner_[k]);
        inwardsNorm_[k] = inwards_[k].norm();
      }
    }

    // Whether the other triangle lies wholly beside the face: on the outer
    // side of one of the lines, or on it. Neighbouring faces in the face's
    // plane (the other half of a quad, the rest of a fan) are the most
    // common. The margin is far below windingChange's: a way across the
    // face that passes that near the line is one windingChange cannot tell
    // from the seam between the two faces anyway, where the surface is
    // crossed once.
    bool isBeside(const Triangle& other) const {
      constexpr double kMargin = 1e-12;
      for (size_t k = 0; k < 3; ++k) {
        const bool outside = std::all_of(other.begin(), other.end(), [&](const Point& point) {
          const Eigen::Vector3d offset = point.transpose().cast<double>() - corner_[k];
          return inwards_[k].dot(offset) <= kMargin * inwardsNorm_[k] * offset.norm();
        });
        if (outside) return true;
      }
      return false;
    }

   private:
    std::array<Eigen::Vector3d, 3> corner_;
    // Perpendicular to each edge in the face's plane, towards the face.
    std::array<Eigen::Vector3d, 3> inwards_;
    std::array<double, 3> inwardsNorm_;
  };

  // Whether the other face may cross the ways the cutting follows: between
  // points a step in front of the face, and across it through a point of
  // it. It does not where it lies wholly beyond a step of the face's plane
  // on one side, nor where it lies beside the face and below half a step
  // in front of it (its neighbours in its plane, or folding away from it),
  // with margins far above the rounding of the single-precision distances.
  bool mayCrossTheWays(const Triangle& face, const Point& normal, const OtherFace& other) const {
    const float clear = 1.25f * step_;
    std::array<float, 3> d;
    for (size_t c = 0; c < 3; ++c) d[c] = normal.dot(other.corners[c] - face[0]);
    const auto [low, high] = std::minmax({d[0], d[1], d[2]});
    if (other.beside && high <= 0.5f * step_) return false;
    return low <= clear && high >= -clear;
  }

  // Whether the point of a face with the unit normal bounds the union:
  // exactly one of the points a step in front and a step behind is inside,
  // both evaluated afresh.
  bool boundsAt(const Point& point, const Point& normal) const {
    return inside(windings_.solidAngle(point + step_ * normal)) != inside(windings_.solidAngle(point - step_ * normal));
  }

  // Inside where the winding number, the solid angle over 4 pi, is at least 1/2.
  static bool inside(float angle) { return angle >= static_cast<float>(2.0 * std::numbers::pi); }

  // The probe at `to`, evaluated afresh.
  Probe freshAt(const Point& to) const { return {to, windings_.solidAngle(to), windings_.openSolidAngle(to)}; }

  // The probe at `to`, the closed bodies' winding number there being
  // `turns` more than at `from`. The share of the bodies that are not
  // closed is evaluated afresh: it changes off their faces too, and by
  // about one across their gaps, where no face is crossed.
  Probe turnedFrom(const Probe& from, const Point& to, int turns) const {
    if (!windings_.hasOpenBodies()) return {to, from.angle + kFourPi * float(turns)};
    const float open = windings_.openSolidAngle(to);
    return {to, from.angle - from.open + kFourPi * float(turns) + open, open};
  }

  // The probe at `to`, carried from `from` along the segment between them:
  // the closed bodies' winding number changes by one at each of their
  // faces the segment crosses, the faces of `meeting` and, `across` it,
  // the face being cut. A way across the face being cut runs along its
  // normal through a point of it and so meets no face beside it. Where the
  // segment passes too near a face's edge or plane to tell, the solid
  // angle at `to` is evaluated afresh.
  Probe carried(const Probe& from, const Point& to, const std::vector<int>& meeting, const Cutting& cutting,
                bool across = false) const {
    // The middle quarter of a piece has the piece's centroid.
    if (!across && to == from.at) return from;
    int turns = across ? cutting.ownTurn : 0;
    const Eigen::AlignedBox3f way = boxOf(from.at, to);
    for (const int o : meeting) {
      const OtherFace& other = cutting.near[size_t(o)];
      if ((across && other.beside) || !windings_.isClosed(other.body) || !way.intersects(other.box) ||
          clearlyOnOneSide(from.at, to, other))
        continue;
      const std::optional<int> turn = windingChange(from.at, to, other.corners);
      if (!turn) return freshAt(to);
      turns += *turn;
    }
    return turnedFrom(from, to, turns);
  }

  // Whether both points lie off the face's plane on one side, by far more
  // than the rounding of the single-precision distances to it.
  bool clearlyOnOneSide(const Point& a, const Point& b, const OtherFace& other) const {
    const float clear = 0.5f * step_;
    const float da = other.normal.dot(a - other.corners[0]), db = other.normal.dot(b - other.corners[0]);
    return (da > clear && db > clear) || (da < -clear && db < -clear);
  }

  // The probe at `to`, carried from `from` by the faces of the closed
  // bodies that the way between them crosses; nullopt where the way meets
  // the boxes of too many faces to be worth following, or passes too near
  // a face's edge or plane to tell.
  std::optional<Probe> carriedThroughMesh(const Probe& from, const Point& to) const {
    const Eigen::AlignedBox3f way = boxOf(from.at, to);
    int turns = 0, met = 0;
    bool followed = true;
    forEachLeafMeeting(tree_, way, [&](int32_t g) {
      if (!windings_.isClosed(body_[g])) return true;
      const std::optional<int> turn =
          ++met <= kMostFacesAlongAWay ? windingChange(from.at, to, faceOf(g)) : std::nullopt;
      if (turn) turns += *turn;
      followed = turn.has_value();
      return followed;
    });
    if (!followed) return std::nullopt;
    return turnedFrom(from, to, turns);
  }

  const kernels::VerticesRef& V_;
  const kernels::FacesRef& F_;
  const Eigen::VectorXi& body_;
  const kernels::AABB& tree_;
  const BodyWindings& windings_;
  float pieceSize_;
  // The step off a face at which sides are told apart, and the distance
  // within which a point counts as lying in a plane.
  float step_ = 0.0f;
};

// visit(first, end) for runs [first, end) that share out 0 to count - 1,
// handed out to the threads `perRun` at a time.
template <class Visit>
void forEachRunInParallel(size_t count, size_t perRun, const Visit& visit) {
  std::atomic<size_t> next{0};
  const unsigned threads = parallelThreadCount();
  parallel_for_loop_no_reminder(
      threads, threads,
      [&](int, int, unsigned) {
        for (size_t first = next.fetch_add(perRun); first < count; first = next.fetch_add(perRun))
          visit(first, std::min(count, first + perRun));
      },
      true);
}

// The places in `faces` in the order of the tree's leaves.
std::vector<size_t> inLeafOrder(const kernels::AABB& tree, const std::vector<Eigen::Index>& faces,
                                Eigen::Index faceCount) {
  std::vector<int32_t> rank(size_t(faceCount), 0);
  int32_t leaves = 0;
  for (int32_t node = 0; node < tree.node_count(); ++node)
    if (tree.is_leaf(node)) rank[size_t(tree.node(node).primitive)] = leaves++;
  std::vector<size_t> order(faces.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return rank[size_t(faces[a])] < rank[size_t(faces[b])]; });
  return order;
}

// The faces to judge one by one: those of the bodies that meet others, but
// for the bodies whose faces no face of another body crosses or covers and
// that bound the union at the centroid of their first face. Such a body
// bounds the union all over (but where it crosses itself): it keeps its
// faces. Sets `crossed` for each face returned: whether a face of another
// body crosses it.
std::vector<Eigen::Index> facesToJudge(const FaceJudge& judge, const Eigen::VectorXi& body,
                                       const std::vector<bool>& meets, std::vector<uint8_t>& crossed) {
  std::vector<Eigen::Index> faces;
  for (Eigen::Index f = 0; f < body.size(); ++f)
    if (meets[size_t(body[f])]) faces.push_back(f);
  std::vector<Contact> contacts(faces.size());
  forEachRunInParallel(faces.size(), kFacesPerTask, [&](size_t first, size_t end) {
    for (size_t i = first; i < end; ++i) contacts[i] = judge.contact(faces[i]);
  });
  std::vector<bool> bodyMet(meets.size(), false);
  for (size_t i = 0; i < faces.size(); ++i)
    if (contacts[i] != Contact::kNone) bodyMet[size_t(body[faces[i]])] = true;
  std::vector<bool> tried(meets.size(), false), keepsAll(meets.size(), false);
  for (const Eigen::Index f : faces) {
    const auto c = size_t(body[f]);
    if (bodyMet[c] || tried[c]) continue;
    tried[c] = true;
    keepsAll[c] = judge.boundsAtCentroid(f);
  }
  crossed.clear();
  size_t kept = 0;
  for (size_t i = 0; i < faces.size(); ++i) {
    if (keepsAll[size_t(body[faces[i]])]) continue;
    faces[kept++] = faces[i];
    crossed.push_back(contacts[i] == Contact::kCrossed);
  }
  faces.resize(kept);
  return faces;
}

UnionSkin skinOf(const kernels::VerticesRef& V, const kernels::FacesRef& F, const std::vector<Eigen::Index>& judged,
                 const std::vector<FaceFate>& fates) {
  std::vector<bool> kept(size_t(F.rows()), true);
  // The first piece of each fate, counted over all fates.
  std::vector<size_t> firstPiece(fates.size() + 1, 0);
  for (size_t i = 0; i < judged.size(); ++i) {
    kept[size_t(judged[i])] = fates[i].kind == FaceFate::Kind::kKept;
    firstPiece[i + 1] = firstPiece[i] + fates[i].pieces.size();
  }
  const auto pieceCount = Eigen::Index(firstPiece.back());
  UnionSkin skin;
  skin.V.resize(V.rows() + 3 * pieceCount, 3);
  skin.V.topRows(V.rows()) = V;
  const auto keptCount = Eigen::Index(std::count(kept.begin(), kept.end(), true));
  skin.F.resize(keptCount + pieceCount, 3);
  Eigen::Index face = 0;
  for (Eigen::Index f = 0; f < F.rows(); ++f)
    if (kept[size_t(f)]) skin.F.row(face++) = F.row(f);
  // The pieces are written side by side: there can be millions.
  forEachRunInParallel(fates.size(), kFacesPerRun, [&](size_t first, size_t end) {
    for (size_t i = first; i < end; ++i)
      for (size_t p = 0; p < fates[i].pieces.size(); ++p) {
        const auto piece = Eigen::Index(firstPiece[i] + p);
        for (int k = 0; k < 3; ++k) {
          const Eigen::Index vertex = V.rows() + 3 * piece + k;
          skin.V.row(vertex) = fates[i].pieces[p][size_t(k)];
          skin.F(keptCount + piece, k) = static_cast<int32_t>(vertex);
        }
      }
  });
  return skin;
}

}  // namespace

std::optional<UnionSkin> union_skin(const kernels::VerticesRef& V, const kernels::FacesRef& F,
                                    const kernels::AABB& tree, float pieceSize) {
  Eigen::VectorXi body;
  const int bodies = kernels::facet_components(F, V.rows(), body);
  if (bodies < 2) return std::nullopt;
  const std::vector<bool> meets = bodiesMeetingOthers(V, F, body, bodies);
  if (std::none_of(meets.begin(), meets.end(), [](bool m) { return m; })) return std::nullopt;
  auto windings = std::make_unique<const BodyWindings>(V, F, body, bodies);
  const FaceJudge judge(V, F, body, tree, *windings,
                        pieceSize > 0 ? pieceSize : std::numeric_limits<float>::infinity());
  std::vector<uint8_t> crossed;
  const std::vector<Eigen::Index> judged = facesToJudge(judge, body, meets, crossed);
  std::vector<FaceFate> fates(judged.size());
  const std::vector<size_t> order = inLeafOrder(tree, judged, F.rows());
  forEachRunInParallel(order.size(), kFacesPerRun, [&](size_t first, size_t end) {
    std::optional<Probe> last;
    for (size_t k = first; k < end; ++k) {
      const size_t i = order[k];
      const std::optional<Probe> front = judge.frontOf(judged[i], last);
      if (!front) continue;
      fates[i] = crossed[i] ? judge.judge(judged[i], *front) : judge.judgeWhole(judged[i], *front);
      last = front;
    }
  });
  if (std::all_of(fates.begin(), fates.end(), [](const FaceFate& fate) { return fate.kind == FaceFate::Kind::kKept; }))
    return std::nullopt;
  UnionSkin skin = skinOf(V, F, judged, fates);
  skin.windings = std::move(windings);
  return skin;
}

}  // namespace volcore
