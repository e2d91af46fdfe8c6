// Hole frames from marker meshes, and whole drain-hole jobs run on a cutter
// of their own (initialise, cut a list of holes, and for the second one
// finalise and hand out the mesh and the plugs).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "hollowing/HolesAlgo.h"
#include "mesh/IndicesInRange.h"

namespace volcore {

namespace {

// Edges meeting within about 1.8 degrees continue one straight chain.
constexpr float kMarkerStraightCosineSquared = 0.999f;

// Reads the marker mesh and follows straight chains of edges through it.
struct MarkerChains {
  const TempJSMesh& marker;
  MTopoCache topology;
  std::vector<char> visited;

  MVec3f Point(int32_t corner) const {
    const float* p = marker.positions + 3 * static_cast<size_t>(marker.indices[corner]);
    return {p[0], p[1], p[2]};
  }
  void Visit(int32_t e) {
    visited[e] = 1;
    const int32_t o = topology.oppositeHalfEdges[e];
    if (o >= 0) visited[o] = 1;
  }
  // Whether a step from `from` along `step` continues `direction` straight.
  static bool Straight(const MVec3f& step, const MVec3f& direction) {
    const float along = step.Dot(direction);
    return along >= 0 &&
           along * along / (step.SquaredLength() * direction.SquaredLength()) > kMarkerStraightCosineSquared;
  }

  // Extends the chain ending at `end` (direction `direction`) over the
  // half-edges leaving it, starting with `e`: the first unvisited one that
  // goes on straight, until a border or a full turn.
  void Forward(int32_t e, MVec3f& end, MVec3f direction) {
    for (int32_t first = e;;) {
      const MVec3f step = Point(HolesAlgo::Next(e)) - end;
      if (!visited[e] && Straight(step, direction)) {
        Visit(e);
        direction = step;
        end = Point(HolesAlgo::Next(e));
        first = e = HolesAlgo::Next(e);
        continue;
      }
      const int32_t o = topology.oppositeHalfEdges[e];
      if (o < 0) return;
      e = HolesAlgo::Next(o);
      if (e == first) return;
    }
  }
  // The same backwards from `start` over the half-edges ending at it,
  // starting with `e`.
  void Backward(int32_t e, MVec3f& start, MVec3f direction) {
    for (int32_t first = e;;) {
      const MVec3f step = start - Point(e);
      if (!visited[e] && Straight(step, direction)) {
        Visit(e);
        direction = step;
        start = Point(e);
        first = e = HolesAlgo::Prev(e);
        continue;
      }
      const int32_t o = topology.oppositeHalfEdges[e];
      if (o < 0) return;
      e = HolesAlgo::Prev(o);
      if (e == first) return;
    }
  }
};

MVec3f markerScaled(const MVec3f& v, float length) { return v * (length / v.Length()); }

}  // namespace

// The frame of a prism-like marker: its longest straight edge chains (within
// 1% of the longest found) run from one end to the other; the origin is the
// mean of their first ends, the axis runs to the mean of their second ends,
// and the radii are the largest and smallest distance of the first ends from
// the origin.
bool HolesAlgo::CreateHoleFromMesh(MOrthoMat4f& frame, int32_t& count, const TempJSMesh& marker) {
  const auto vertexCount = static_cast<int32_t>(marker.VertexCount());
  const auto cornerCount = static_cast<int32_t>(3 * marker.TriangleCount());
  if (cornerCount == 0 || !IndicesInRange(marker.indices, cornerCount, vertexCount)) return false;
  MarkerChains chains{marker, {}, std::vector<char>(cornerCount, 0)};
  chains.topology.BuildOppositeIndices(vertexCount, cornerCount, marker.indices);

  std::vector<std::pair<MVec3f, MVec3f>> pairs;
  pairs.reserve(cornerCount / 2);
  float low = -1, high = -1;
  for (int32_t i = 0; i < cornerCount; ++i) {
    if (chains.visited[i]) continue;
    chains.Visit(i);
    MVec3f start = chains.Point(i), end = chains.Point(Next(i));
    const MVec3f direction = end - start;
    chains.Forward(Next(i), end, direction);
    chains.Backward(Prev(i), start, direction);
    const float length = (end - start).SquaredLength();
    if (length > low) {
      if (length > high) {
        low = 0.99f * length;
        high = 1.01f * length;
        pairs.clear();
      }
      pairs.emplace_back(start, end);
    }
  }
  if (pairs.empty()) return false;

  const MVec3f reference = pairs.front().second - pairs.front().first;
  MVec3f S, T;
  for (auto& [a, b] : pairs) {
    if ((b - a).Dot(reference) < 0) std::swap(a, b);
    S += a;
    T += b;
  }
  S *= 1.0f / static_cast<float>(pairs.size());
  T *= 1.0f / static_cast<float>(pairs.size());

  MVec3f closest = pairs.front().first;
  float nearest = (closest - S).SquaredLength(), farthest = nearest;
  for (size_t k = 1; k < pairs.size(); ++k) {
    const float distance = (pairs[k].first - S).SquaredLength();
    if (distance < nearest) {
      closest = pairs[k].first;
      nearest = distance;
    } else {
      farthest = std::max(farthest, distance);
    }
  }

  const MVec3f Z = T - S;
  const MVec3f X = markerScaled(Z.Cross(closest - S), std::sqrt(farthest));
  const MVec3f Y = markerScaled(X.Cross(Z), std::sqrt(nearest));
  frame = MMat4fBase::s_identity;
  for (int axis = 0; axis < 3; ++axis) {
    frame[axis] = X[axis];
    frame[4 + axis] = Y[axis];
    frame[8 + axis] = Z[axis];
    frame[12 + axis] = S[axis];
  }
  count = static_cast<int32_t>(pairs.size());
  return true;
}

void HolesAlgo::Example_TestHoles(std::vector<int32_t>& results, TempJSMesh* model, TempJSMesh* second,
                                  const std::vector<MOrthoMat4f>& frames, const HolesOptions& holesOptions,
                                  HoleType type, int32_t segments, bool withPlug) {
  HolesAlgo holes;
  MMesh plugMesh;
  results.assign(frames.size(), 0);
  holes.options = holesOptions;
  holes.Initialize(MMat4fBase::s_identity, model, second);
  for (size_t i = 0; i < frames.size(); ++i) {
    results[i] = holes.DoHole(frames[i], type, segments, withPlug ? &plugMesh : nullptr);
  }
}

void HolesAlgo::Example_BuildHoles(MMesh& result, std::vector<MMesh>& plugs, TempJSMesh* model, TempJSMesh* second,
                                   const std::vector<MOrthoMat4f>& frames, const HolesOptions& holesOptions,
                                   HoleType type, int32_t segments, bool withPlug) {
  HolesAlgo holes;
  MMesh plugMesh;
  plugs.clear();
  if (withPlug) plugs.resize(frames.size());
  holes.options = holesOptions;
  holes.Initialize(MMat4fBase::s_identity, model, second);
  for (size_t i = 0; i < frames.size(); ++i) {
    if (holes.DoHole(frames[i], type, segments, withPlug ? &plugMesh : nullptr) != 0 && withPlug) {
      std::swap(plugs[i].vertices, plugMesh.vertices);
      std::swap(plugs[i].triangles, plugMesh.triangles);
    }
  }
  holes.Finalize();
  std::swap(result.vertices, holes.vertices);
  result.triangles.resize(holes.triangles.size() / 3);
  if (!holes.triangles.empty()) {
    std::memcpy(result.triangles.data(), holes.triangles.data(), holes.triangles.size() * sizeof(int32_t));
  }
}

}  // namespace volcore
