/*
 * Carries out the path edits declared in PathTools.h. Each public operation first checks through
 * RequireParallel that the normal lists match the paths, then edits a path and its normal list in
 * step. The nearest-path lookup and point distances come from Distance.h. Resampling works in
 * three steps: Measure maps points into scaled space and back, WholeSteps turns a path length into
 * a count of even spacings, and Resample walks the segments, carrying leftover length from one
 * segment into the next.
 */
#include "meshplane/PathTools.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "meshplane/Distance.h"

namespace volcore::Tarvo3D::LibrariesLEGACY::Math {

namespace {

// Runs before any edit, so a mismatch throws with nothing half changed; the loop stops at the
// first path whose lengths differ.
void RequireParallel(const Paths& paths, const Paths& normals) {
  bool parallel = paths.size() == normals.size();
  for (size_t i = 0; parallel && i < paths.size(); ++i) parallel = paths[i].size() == normals[i].size();
  if (!parallel) throw std::invalid_argument("the normal lists do not match the paths");
}

// Of the normals at the two ends of segment a-b, the one more nearly
// perpendicular to it; the one at b when both are equally so.
const MVec3f& NormalAcross(const MVec3f& a, const MVec3f& b, const MVec3f& normalA, const MVec3f& normalB) {
  const MVec3f ab = b - a;
  const float length = ab.Length();
  const MVec3f direction{ab.x / length, ab.y / length, ab.z / length};
  // Uses the absolute cosine between each normal and the segment direction, so the smaller one is
  // nearer to perpendicular; because the test is strict, ties go to normalB.
  return std::fabs(normalA.Dot(direction)) < std::fabs(normalB.Dot(direction)) ? normalA : normalB;
}

// Moves point j - 1 of the path, and all before it, to its end, with
// `point` inserted in front: the path then runs from point round to point.
void Restart(Path& path, Path& normals, size_t j, const MVec3f& point) {
  // Copied by value because the insert below may reallocate the list and leave a reference
  // dangling.
  const MVec3f normalAtJ = normals[j];
  path.insert(path.begin() + static_cast<std::ptrdiff_t>(j), point);
  normals.insert(normals.begin() + static_cast<std::ptrdiff_t>(j), normalAtJ);
  // The points before j go round to the end, except one that repeats the
  // current last point (the duplicate start of a closed path).
  Path moved, movedNormals;
  for (size_t t = 0; t < j; ++t) {
    const MVec3f& last = moved.empty() ? path.back() : moved.back();
    // This is a squared-length threshold, so points closer than about 0.0032 count as repeats.
    // Example: for [A,B,C,A] with j = 2, inserting P gives [A,B,P,C,A]; A is skipped as a repeat
    // of the last point, B moves, and the result is [P,C,A,B,P].
    if ((path[t] - last).SquaredLength() > 1e-5f) {
      moved.push_back(path[t]);
      movedNormals.push_back(normals[t]);
    }
  }
  path.erase(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(j));
  normals.erase(normals.begin(), normals.begin() + static_cast<std::ptrdiff_t>(j));
  path.insert(path.end(), moved.begin(), moved.end());
  normals.insert(normals.end(), movedNormals.begin(), movedNormals.end());
  path.push_back(path.front());
  normals.push_back(normals.front());
}

// The integer part of 1000 * factor, when it is a number of sane size.
std::optional<long long> Thousandths(float factor) {
  const float scaled = 1000.0f * factor;
  // The negated test also rejects NaN and infinity, and it keeps the cast to long long from
  // overflowing.
  if (!(std::fabs(scaled) < 1e15f)) return std::nullopt;
  return static_cast<long long>(std::trunc(scaled));
}

bool ScaleIsUniform(const MVec3f& scale) {
  const auto x = Thousandths(scale.x), y = Thousandths(scale.y), z = Thousandths(scale.z);
  // For example, thousandths of 1000, 1008 and 995 count as uniform: each differs from x by at
  // most 10.
  return x && y && z && std::llabs(*y - *x) <= 10 && std::llabs(*z - *x) <= 10;
}

// Lengths of a path are measured on its points times the scale, unless the
// scale is uniform.
struct Measure {
  bool uniform;
  MVec3f scale;

  MVec3f In(const MVec3f& p) const { return uniform ? p : MVec3f{p.x * scale.x, p.y * scale.y, p.z * scale.z}; }
  // Turns samples taken in scaled space back into the path's own coordinates.
  MVec3f Out(const MVec3f& p) const { return uniform ? p : MVec3f{p.x / scale.x, p.y / scale.y, p.z / scale.z}; }

  float Length(const Path& path) const {
    float total = 0;
    for (size_t j = 0; j + 1 < path.size(); ++j) total += (In(path[j + 1]) - In(path[j])).Length();
    return total;
  }
};

// The number of whole steps in a length; 0 when none (or not a number).
long WholeSteps(float length, float step) {
  const float steps = length / step;
  // The negated test also sends NaN to 0. Example: a length of 10 with a step of 3 gives 3.33, so
  // 3 steps and a spacing of 10/3.
  if (!(steps >= 1)) return 0;
  if (steps > static_cast<float>(kMaxSamplesPerPath))
    throw std::length_error("the step is too small for the length of the path");
  return static_cast<long>(steps);
}

// One path resampled at the spacing; see GetUniformDiscretization.
void Resample(const Path& path, const Path& normals, const Measure& measure, long steps, float spacing, Path& out,
              Path& outNormals) {
  out.push_back(path.front());
  outNormals.push_back(normals.front());
  // Length walked since the last sample, carried across segments shorter than what is left of the
  // spacing.
  float carried = 0;
  for (size_t j = 0; j + 1 < path.size(); ++j) {
    const MVec3f a = measure.In(path[j]), b = measure.In(path[j + 1]);
    const float length = (b - a).Length();
    if (carried + length < spacing) {
      carried += length;
      continue;
    }
    const MVec3f& normal = NormalAcross(path[j], path[j + 1], normals[j], normals[j + 1]);
    float along = spacing - carried;
    float remaining = length - along;
    for (;;) {
      out.push_back(measure.Out(a + (b - a) * (along / length)));
      outNormals.push_back(normal);
      if (!(remaining >= spacing)) break;
      along += spacing;
      remaining -= spacing;
    }
    carried = remaining;
  }
  // out holds the first point plus the samples. The last point is added only when rounding stopped
  // one sample short of it, so a final sample that already landed on the end is not doubled.
  if (static_cast<long>(out.size()) == steps) {
    out.push_back(path.back());
    outNormals.push_back(normals.back());
  }
}

}  // namespace

bool SegmentHoldsPoint(const MVec3f& a, const MVec3f& b, const MVec3f& q) {
  const MVec3f ab = b - a, aq = q - a;
  const float l = ab.Length(), d = aq.Length();
  const MVec3f u{ab.x / l, ab.y / l, ab.z / l}, w{aq.x / d, aq.y / d, aq.z / d};
  // A zero-length segment or q equal to a yields NaN here, and the comparison with NaN is false,
  // so nothing is held.
  return u.Dot(w) >= 0.9999f && l >= d;
}

bool RemovePointFromExtrimities(Paths& paths, Paths& normals, const MVec3f& point) {
  RequireParallel(paths, normals);
  bool removed = false;
  for (size_t i = 0; i < paths.size(); ++i) {
    Path& path = paths[i];
    if (path.empty()) continue;
    if (path.front() == point) {
      path.erase(path.begin());
      normals[i].erase(normals[i].begin());
      removed = true;
      // A one-point path equal to point is now empty; skipping it keeps back() from being called
      // on an empty list.
      if (path.empty()) continue;
    }
    if (path.back() == point) {
      path.pop_back();
      normals[i].pop_back();
      removed = true;
    }
  }
  return removed;
}

bool KeepPathsContainingPoint(Paths& paths, Paths& normals, const MVec3f& point) {
  RequireParallel(paths, normals);
  // Walks backwards so that erasing a path does not shift the indices still to be checked.
  for (size_t i = paths.size(); i-- > 0;) {
    const Path& path = paths[i];
    bool holds = false;
    for (size_t j = 1; j < path.size() && !holds; ++j) holds = SegmentHoldsPoint(path[j - 1], path[j], point);
    if (holds) continue;
    paths.erase(paths.begin() + static_cast<std::ptrdiff_t>(i));
    normals.erase(normals.begin() + static_cast<std::ptrdiff_t>(i));
  }
  return true;
}

bool ForceStartPoint(Paths& paths, Paths& normals, const MVec3f& point) {
  RequireParallel(paths, normals);
  bool restarted = false;
  for (size_t i = 0; i < paths.size(); ++i) {
    Path& path = paths[i];
    if (path.size() < 2) continue;
    const size_t lastSegment = restarted ? 1 : path.size() - 1;
    for (size_t j = 1; j <= lastSegment; ++j) {
      if (!SegmentHoldsPoint(path[j - 1], path[j], point)) continue;
      // Only the first segment that holds point restarts a given path.
      Restart(path, normals[i], j, point);
      restarted = true;
      break;
    }
  }
  return restarted;
}

bool CutAtPoint(Paths& paths, Paths& normals, const MVec3f& point) {
  RequireParallel(paths, normals);
  MVec3f cut;
  float distance = 0;
  const int nearest = GetClosestPath(paths, point, cut, distance);
  if (nearest < 0) return false;
  Path& path = paths[nearest];
  Path& pathNormals = normals[nearest];
  float total = 0;
  for (size_t j = 0; j + 1 < path.size(); ++j) total += GetDistancePointPoint(path[j], path[j + 1]);
  float before = 0;
  size_t j = 0;
  // Sums the length before the segment that holds X. If X is the path's first point, no segment
  // holds it, so the loop runs off the end.
  while (j + 1 < path.size() && !SegmentHoldsPoint(path[j], path[j + 1], cut)) {
    before += GetDistancePointPoint(path[j], path[j + 1]);
    ++j;
  }
  if (j + 1 >= path.size()) return true;
  const float position = before + GetDistancePointPoint(cut, path[j]);
  const MVec3f normal = NormalAcross(path[j], path[j + 1], pathNormals[j], pathNormals[j + 1]);
  // Example: with total 10 and X at 3, the start is kept as path[0..j] followed by X. At 7, X
  // replaces path[j], the points before it go, and the list is reversed.
  if (total * 0.5f > position) {
    path[j + 1] = cut;
    pathNormals[j + 1] = normal;
    path.resize(j + 2);
    pathNormals.resize(j + 2);
  } else {
    path[j] = cut;
    pathNormals[j] = normal;
    path.erase(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(j));
    pathNormals.erase(pathNormals.begin(), pathNormals.begin() + static_cast<std::ptrdiff_t>(j));
    std::reverse(path.begin(), path.end());
    std::reverse(pathNormals.begin(), pathNormals.end());
  }
  return true;
}

bool GetUniformDiscretization(const Paths& paths, const Paths& normals, float step, const MVec3f& scale,
                              Paths& outPaths, Paths& outNormals) {
  RequireParallel(paths, normals);
  const Measure measure{ScaleIsUniform(scale), scale};
  // A negative factor mirrors without changing lengths: the step is divided
  // by its size.
  const float measuredStep = measure.uniform ? step / std::fabs(scale.x) : step;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (paths[i].size() < 2) continue;
    const float total = measure.Length(paths[i]);
    const long steps = WholeSteps(total, measuredStep);
    if (steps == 0) continue;
    Path out, outPathNormals;
    // The spacing divides the measured length exactly by steps, so it lies within one step of the
    // one asked for.
    Resample(paths[i], normals[i], measure, steps, total / static_cast<float>(steps), out, outPathNormals);
    if (out.size() < 2) continue;
    outPaths.push_back(std::move(out));
    outNormals.push_back(std::move(outPathNormals));
  }
  return true;
}

}  // namespace volcore::Tarvo3D::LibrariesLEGACY::Math
