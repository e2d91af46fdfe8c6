#include "planarcut/MeshParts.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <utility>

#include "T3D/MBoundingBox.h"
#include "T3D/MTriangle3f.h"
#include "parallel/parallel_for_loop.h"

namespace volcore {

namespace {

// Whether `inner` lies within `outer`, bounds included.
bool partsBoxWithin(const MBoundingBox3f& inner, const MBoundingBox3f& outer) {
  for (int axis = 0; axis < 3; ++axis) {
    if (inner.min[axis] < outer.min[axis] || inner.max[axis] > outer.max[axis]) return false;
  }
  return true;
}

// The number of chunks the triangles are measured in, each with boxes of its
// own: one per thread while that costs no more memory than the triangles.
unsigned partsChunkCount(const InputMesh& mesh, int32_t partCount) {
  const unsigned threads = parallelThreadCount();
  return static_cast<int64_t>(partCount) * threads <= mesh.triangleCount ? threads : 1;
}

// Whether the half of a triangle on side s (0 first, 1 second) is followed
// across edge k, whose end sides are bits k and k + 1 of the code: an edge
// crossing the plane always, an edge wholly on one side for that side's half.
bool partsFollowsEdge(uint8_t code, int k, int side) {
  const int ends = (code >> k) & 3;
  return ends == 1 || ends == 2 || (ends == 0 && side == 0) || (ends == 3 && side == 1);
}

// Whether the edge of half-edge h is held by more than two triangles.
bool partsOnRing(const int32_t* opposite, int32_t h) {
  if (opposite[h] >= 0) return false;
  int32_t others = 0;
  ForEachHalfEdgeAcross(opposite, h, [&](int32_t) { ++others; });
  return others >= 2;
}

// The root of a half-face's set, halving the path on the way; safe while
// other threads join sets.
int32_t partsFindRootConcurrently(int32_t* parents, int32_t x) {
  for (;;) {
    const int32_t parent = std::atomic_ref<int32_t>(parents[x]).load(std::memory_order_acquire);
    if (parent == x) return x;
    int32_t grandparent = std::atomic_ref<int32_t>(parents[parent]).load(std::memory_order_acquire);
    if (grandparent != parent) {
      int32_t expected = parent;
      std::atomic_ref<int32_t>(parents[x]).compare_exchange_weak(expected, grandparent, std::memory_order_acq_rel);
    }
    x = grandparent;
  }
}

// Joins the sets of two half-faces: the higher root gets the lower as parent,
// retried when another thread changed that root meanwhile.
void partsUniteConcurrently(int32_t* parents, int32_t a, int32_t b) {
  for (;;) {
    a = partsFindRootConcurrently(parents, a);
    b = partsFindRootConcurrently(parents, b);
    if (a == b) return;
    if (a < b) std::swap(a, b);
    int32_t expected = a;
    if (std::atomic_ref<int32_t>(parents[a]).compare_exchange_strong(expected, b, std::memory_order_acq_rel)) return;
  }
}

// Candidate lists of the parts whose box holds another part's box (of two
// equal boxes, the lower part holds the higher); empty when no box holds
// another. A box holding another starts no further along x and ends no
// earlier, so with the boxes in order of their lowest x only those
// overlapping along x are compared. Part 0 takes no part. Each candidate
// part has kTestPointCount entries, their test points given later
// (MeasureTestPoints).
std::vector<std::vector<MeshParts::HollowingCandidate>> partsContainmentCandidates(
    const std::vector<MBoundingBox3f>& boxes) {
  const int32_t partCount = static_cast<int32_t>(boxes.size());
  std::vector<std::vector<MeshParts::HollowingCandidate>> candidates(partCount);
  // Parts without a valid box (all corners non-finite) hold nothing and lie
  // in nothing; leaving them out also keeps the sort's order strict.
  std::vector<int32_t> byLowestX;
  for (int32_t part = 1; part < partCount; ++part) {
    if (boxes[part].IsValid()) byLowestX.push_back(part);
  }
  std::sort(byLowestX.begin(), byLowestX.end(), [&](int32_t a, int32_t b) { return boxes[a].min.x < boxes[b].min.x; });
  bool anyPair = false;
  const auto addCandidate = [&](int32_t outer, int32_t inner) {
    candidates[outer].insert(candidates[outer].end(), MeshParts::kTestPointCount,
                             MeshParts::HollowingCandidate{inner, MVec3f{}, 0, 0});
    anyPair = true;
  };
  for (size_t p = 0; p < byLowestX.size(); ++p) {
    for (size_t q = p + 1; q < byLowestX.size() && boxes[byLowestX[q]].min.x <= boxes[byLowestX[p]].max.x; ++q) {
      const int32_t i = std::min(byLowestX[p], byLowestX[q]);
      const int32_t j = std::max(byLowestX[p], byLowestX[q]);
      if (partsBoxWithin(boxes[j], boxes[i])) {
        addCandidate(i, j);
      } else if (partsBoxWithin(boxes[i], boxes[j])) {
        addCandidate(j, i);
      }
    }
  }
  if (!anyPair) candidates.clear();
  return candidates;
}

// Whether a point may replace test point k of a part (the one furthest
// along −x, +x, −y, +y, −z or +z): one off the plane replaces one on it (a
// vertex on the plane has a plane height of 0 or, on the second side,
// −FLT_MIN), and among points both off or both on it the one further along.
bool partsBetterTestPoint(const MVec3f& point, const MVec3f& testPoint, int k) {
  const bool pointOff = std::fabs(point.z) > FLT_MIN, testPointOff = std::fabs(testPoint.z) > FLT_MIN;
  if (pointOff != testPointOff) return pointOff;
  const int axis = k / 2;
  return k % 2 == 0 ? point[axis] < testPoint[axis] : point[axis] > testPoint[axis];
}

// Test point k of a part takes `point` when it is better, or when the part
// had no point yet.
void partsOfferTestPoint(MeshParts::TestPoints& testPoints, bool first, const MVec3f& point) {
  for (int k = 0; k < MeshParts::kTestPointCount; ++k) {
    if (first || partsBetterTestPoint(point, testPoints[k], k)) testPoints[k] = point;
  }
}

// Whether p lies within `tolerance` of the triangle: in its box widened by
// the tolerance, that near its plane, and over it (in double).
bool partsNearTriangle(const MTriangle3f& triangle, const MVec3f& p, float tolerance) {
  for (int axis = 0; axis < 3; ++axis) {
    const float low = std::min({triangle.first[axis], triangle.second[axis], triangle.third[axis]});
    const float high = std::max({triangle.first[axis], triangle.second[axis], triangle.third[axis]});
    if (p[axis] < low - tolerance || p[axis] > high + tolerance) return false;
  }
  const MVec3d first = ToDouble(triangle.first), point = ToDouble(p);
  const MVec3d normal = (ToDouble(triangle.second) - first).Cross(ToDouble(triangle.third) - first);
  const double length = normal.Length();
  // A triangle without area (or not a number) is near nothing: its
  // neighbours with area judge the points along it.
  if (!(length > 0)) return false;
  if (std::fabs(normal.Dot(point - first)) > tolerance * length) return false;
  // On the inner side of each edge, or within the tolerance of it.
  for (int k = 0; k < 3; ++k) {
    const MVec3d a = ToDouble(triangle.Corner(k));
    const MVec3d edge = ToDouble(triangle.Corner((k + 1) % 3)) - a;
    if (edge.Cross(point - a).Dot(normal) < -tolerance * edge.Length() * length) return false;
  }
  return true;
}

// Counts, for each candidate, whether the line from its test point towards −x
// meets the triangle at or behind the point, and marks the candidates whose
// point lies on the triangle.
template <class Add>
void partsCountCrossings(const MTriangle3f& triangle, std::vector<MeshParts::HollowingCandidate>& candidates,
                         float touching, Add add) {
  for (MeshParts::HollowingCandidate& candidate : candidates) {
    if (triangle.TestXProjection(candidate.testPoint) == 2) add(candidate.crossings);
    if (partsNearTriangle(triangle, candidate.testPoint, touching))
      std::atomic_ref<int32_t>(candidate.touching).store(1, std::memory_order_relaxed);
  }
}

}  // namespace

void MeshParts::InitializeMergedParts() {
  mergedPartIds.resize(partsCount);
  for (int32_t i = 0; i < partsCount; ++i) mergedPartIds[i] = i;
}

void MeshParts::FinalizeMergedParts() {
  mergedPartsCount = 0;
  for (int32_t i = 0; i < partsCount; ++i) {
    mergedPartIds[i] = mergedPartIds[i] == i ? mergedPartsCount++ : mergedPartIds[mergedPartIds[i]];
  }
}

int32_t MeshParts::FindRoot(int32_t part) const {
  while (mergedPartIds[part] != part) part = mergedPartIds[part];
  return part;
}

int32_t MeshParts::Union(int32_t a, int32_t b) {
  const int32_t rootA = FindRoot(a);
  const int32_t rootB = FindRoot(b);
  if (rootA < rootB) {
    mergedPartIds[rootB] = rootA;
    return rootA;
  }
  mergedPartIds[rootA] = rootB;
  return rootB;
}

void MeshParts::Clear() {
  partsCount = 0;
  mergedPartsCount = 0;
  halfFaceParts.clear();
  mergedPartIds.clear();
  mergedPartFlags.clear();
}

void MeshParts::BuildHalfFaceParts(const InputMesh& mesh, const Slices& slices,
                                   const std::vector<MVec3f>& planePositions) {
  Clear();
  halfFaceParts.resize(2 * static_cast<size_t>(mesh.triangleCount));
  ConnectHalfFaces(mesh, slices, planePositions);
  JoinCapSides(slices);
  JoinInnerShells(mesh, slices, planePositions);
  mergedPartIds.clear();
  mergedPartFlags.clear();
}

// Gives every half-face a part, 1, 2, … in the order of the lowest half-face
// of each: the halves reached across edges on their own side or across edges
// crossing the plane, and the two halves of a triangle that no kept outline
// crosses, share a part. A half that does not exist (the second-side half of
// a triangle wholly on the first side, or the reverse) lies just after or
// just before its twin, so it changes neither the sets nor their order.
//
// The sets are joined in parallel with a lock-free union-find whose parents
// always have lower indices than their children, so that each set's root is
// its lowest half-face; one pass in index order then numbers the roots.
void MeshParts::ConnectHalfFaces(const InputMesh& mesh, const Slices& slices,
                                 const std::vector<MVec3f>& planePositions) {
  const std::vector<uint8_t>& codes = slices.faceCodes;
  const int32_t* opposite = mesh.topology->oppositeHalfEdges.data();
  int32_t* parents = halfFaceParts.data();
  parallel_for_loop_no_reminder(
      static_cast<unsigned>(halfFaceParts.size()),
      [&](int begin, int end) {
        for (int h = begin; h < end; ++h) parents[h] = h;
      },
      true);
  parallel_for_loop_no_reminder(
      static_cast<unsigned>(codes.size()),
      [&](int begin, int end) {
        for (int32_t t = begin; t < end; ++t) {
          const uint8_t code = codes[t];
          if (!(code & FaceCrossedByOutline)) partsUniteConcurrently(parents, 2 * t, 2 * t + 1);
          for (int k = 0; k < 3; ++k) {
            const int ends = (code >> k) & 3;
            if ((ends == 1 || ends == 2) && partsOnRing(opposite, 3 * t + k)) {
              // Across a crossed edge of more than two triangles, the
              // triangle the section arrives from joins the one it goes on
              // to, so that bodies welded along the edge stay apart.
              const int32_t next = ends == 1 ? PairedHalfEdgeAcrossRing(mesh, planePositions, 3 * t + k) : -1;
              for (int side = 0; side < 2 && next >= 0; ++side)
                partsUniteConcurrently(parents, 2 * t + side, 2 * (next / 3) + side);
              continue;
            }
            // Every other triangle on the edge; each pair is joined from its
            // lower triangle.
            ForEachHalfEdgeAcross(opposite, 3 * t + k, [&](int32_t other) {
              const int32_t neighbour = other / 3;
              for (int side = 0; side < 2; ++side) {
                if (neighbour > t && partsFollowsEdge(code, k, side))
                  partsUniteConcurrently(parents, 2 * t + side, 2 * neighbour + side);
              }
            });
          }
        }
      },
      true);
  // Every parent lies below its child: a root takes the next number, any
  // other half-face the number its parent already took.
  int32_t parts = 0;
  for (size_t h = 0; h < halfFaceParts.size(); ++h) {
    halfFaceParts[h] = halfFaceParts[h] == static_cast<int32_t>(h) ? ++parts : halfFaceParts[halfFaceParts[h]];
  }
  partsCount = parts + 1;
}

// A cap closes both of its sides along all its outlines: the first-side
// parts along the outlines of one group become one part, and so do the
// second-side parts. Leaves the merged parts in mergedPartIds.
void MeshParts::JoinCapSides(const Slices& slices) {
  InitializeMergedParts();
  int32_t previousGroup = 0;
  int32_t firstSide = 0;
  int32_t secondSide = 0;
  for (const SliceOutline& outline : slices.outlines) {
    if (outline.group == 0) continue;
    const int32_t t = slices.vertices[outline.firstVertex].entryHalfEdge / 3;
    if (outline.group != previousGroup) {
      firstSide = FindRoot(halfFaceParts[2 * t]);
      secondSide = FindRoot(halfFaceParts[2 * t + 1]);
      previousGroup = outline.group;
    } else {
      firstSide = Union(firstSide, halfFaceParts[2 * t]);
      secondSide = Union(secondSide, halfFaceParts[2 * t + 1]);
    }
  }
  FinalizeMergedParts();
}

// Joins every part lying inside another one (the inner walls of a hollow) to
// the part around it: a part whose box lies within another part's box joins
// it when the line from each of its test points towards −x meets the
// surrounding part an odd number of times. The line runs parallel to the plane, so the
// caps, which close every part, never meet it. The half-faces first take the
// merged parts of the cap joins.
void MeshParts::JoinInnerShells(const InputMesh& mesh, const Slices& slices,
                                const std::vector<MVec3f>& planePositions) {
  const int32_t partCount = mergedPartsCount;
  PartShapes shapes = MeasureMergedParts(mesh, slices, planePositions);
  partsCount = partCount;
  mergedPartsCount = 0;
  mergedPartIds.clear();
  if (partCount < 2) return;
  std::vector<std::vector<HollowingCandidate>> candidates = partsContainmentCandidates(shapes.boxes);
  if (candidates.empty()) return;
  MeasureTestPoints(mesh, slices, planePositions, shapes, candidates);
  CountShellCrossings(mesh, slices, planePositions, candidates);

  // A part joins when every one of its test points lies inside, none on the
  // surrounding part's surface: a body touching the part from outside has
  // points there, where the count is left to rounding.
  InitializeMergedParts();
  for (int32_t i = 0; i < partCount; ++i) {
    for (size_t c = 0; c < candidates[i].size(); c += kTestPointCount) {
      const auto inside = [](const HollowingCandidate& candidate) {
        return candidate.crossings % 2 == 1 && !candidate.touching;
      };
      const auto points = candidates[i].begin() + static_cast<std::ptrdiff_t>(c);
      if (std::all_of(points, points + kTestPointCount, inside)) Union(i, points->part);
    }
  }
  FinalizeMergedParts();
  parallel_for_loop_no_reminder(
      static_cast<unsigned>(halfFaceParts.size()),
      [&](int begin, int end) {
        for (int h = begin; h < end; ++h) halfFaceParts[h] = mergedPartIds[halfFaceParts[h]];
      },
      true);
  partsCount = mergedPartsCount;
  mergedPartsCount = 0;
}

// Gives the half-faces their merged parts and measures each merged part's
// box, reaching the caps that will close it; the test points are measured
// later, for the candidates only (MeasureTestPoints). The triangles are split
// into chunks with boxes of their own, merged in chunk order, while that
// costs no more memory than the triangles themselves.
MeshParts::PartShapes MeshParts::MeasureMergedParts(const InputMesh& mesh, const Slices& slices,
                                                    const std::vector<MVec3f>& planePositions) {
  const int32_t partCount = mergedPartsCount;
  const std::vector<uint8_t>& codes = slices.faceCodes;
  const unsigned chunkCount = partsChunkCount(mesh, partCount);
  std::vector<MBoundingBox3f> chunkBoxes(static_cast<size_t>(partCount) * chunkCount,
                                         MBoundingBox3f::s_invalidBoundingBox);
  parallel_for_loop_no_reminder(
      static_cast<unsigned>(mesh.triangleCount), chunkCount,
      [&](int begin, int end, unsigned chunk) {
        MBoundingBox3f* boxes = chunkBoxes.data() + static_cast<size_t>(partCount) * chunk;
        for (int32_t t = begin; t < end; ++t) {
          for (int side = 0; side < 2; ++side) halfFaceParts[2 * t + side] = mergedPartIds[halfFaceParts[2 * t + side]];
          for (int k = 0; k < 3; ++k)
            boxes[halfFaceParts[2 * t + ((codes[t] >> k) & 1)]].Add(planePositions[mesh.indices[3 * t + k]]);
        }
      },
      chunkCount > 1);
  PartShapes shapes{std::vector<MBoundingBox3f>(partCount, MBoundingBox3f::s_invalidBoundingBox),
                    std::vector<TestPoints>(partCount)};
  for (size_t chunk = 0; chunk < chunkCount; ++chunk) {
    for (int32_t part = 0; part < partCount; ++part) shapes.boxes[part].Add(chunkBoxes[chunk * partCount + part]);
  }
  for (size_t g = 1; g < slices.groups.size(); ++g) {
    const SliceGroup& group = slices.groups[g];
    for (int32_t o = group.firstOutline; o < group.endOutline; ++o) {
      const SliceOutline& outline = slices.outlines[o];
      for (int32_t v = outline.firstVertex; v < outline.endVertex; ++v) {
        const SliceVertex& vertex = slices.vertices[v];
        const int32_t t = vertex.entryHalfEdge / 3;
        const MVec3f onPlane{vertex.planePoint.x, vertex.planePoint.y, 0};
        shapes.boxes[halfFaceParts[2 * t]].Add(onPlane);
        shapes.boxes[halfFaceParts[2 * t + 1]].Add(onPlane);
      }
    }
  }
  return shapes;
}

// Measures the test points of the parts that are candidates (most cuts have
// none, and the search costs more than the boxes) and gives them to the
// candidates, each part's points in order: its corners furthest along each
// axis both ways, the first in triangle order of equal ones, taken off the
// plane where it has corners there (a line from a point on the plane would
// run along the pieces lying in it). Measured in the chunks of
// MeasureMergedParts.
void MeshParts::MeasureTestPoints(const InputMesh& mesh, const Slices& slices,
                                  const std::vector<MVec3f>& planePositions, PartShapes& shapes,
                                  std::vector<std::vector<HollowingCandidate>>& candidates) const {
  const auto partCount = static_cast<int32_t>(shapes.boxes.size());
  std::vector<uint8_t> measured(partCount, 0);
  for (const std::vector<HollowingCandidate>& list : candidates) {
    for (const HollowingCandidate& candidate : list) measured[candidate.part] = 1;
  }
  const std::vector<uint8_t>& codes = slices.faceCodes;
  const unsigned chunkCount = partsChunkCount(mesh, partCount);
  // A chunk's box of a part tells whether the part had a corner in it yet.
  std::vector<MBoundingBox3f> chunkBoxes(static_cast<size_t>(partCount) * chunkCount,
                                         MBoundingBox3f::s_invalidBoundingBox);
  std::vector<TestPoints> chunkTestPoints(chunkBoxes.size());
  parallel_for_loop_no_reminder(
      static_cast<unsigned>(mesh.triangleCount), chunkCount,
      [&](int begin, int end, unsigned chunk) {
        MBoundingBox3f* boxes = chunkBoxes.data() + static_cast<size_t>(partCount) * chunk;
        TestPoints* testPoints = chunkTestPoints.data() + static_cast<size_t>(partCount) * chunk;
        for (int32_t t = begin; t < end; ++t) {
          for (int k = 0; k < 3; ++k) {
            const int32_t part = halfFaceParts[2 * t + ((codes[t] >> k) & 1)];
            if (!measured[part]) continue;
            const MVec3f& corner = planePositions[mesh.indices[3 * t + k]];
            partsOfferTestPoint(testPoints[part], !boxes[part].IsValid(), corner);
            boxes[part].Add(corner);
          }
        }
      },
      chunkCount > 1);
  std::vector<MBoundingBox3f> boxes(partCount, MBoundingBox3f::s_invalidBoundingBox);
  for (size_t chunk = 0; chunk < chunkCount; ++chunk) {
    for (int32_t part = 0; part < partCount; ++part) {
      const size_t entry = chunk * partCount + part;
      if (!chunkBoxes[entry].IsValid()) continue;
      // Point k of the chunk is the best of its chunk along direction k.
      TestPoints& testPoints = shapes.testPoints[part];
      for (int k = 0; k < kTestPointCount; ++k) {
        const MVec3f& point = chunkTestPoints[entry][k];
        if (!boxes[part].IsValid() || partsBetterTestPoint(point, testPoints[k], k)) testPoints[k] = point;
      }
      boxes[part].Add(chunkBoxes[entry]);
    }
  }
  for (std::vector<HollowingCandidate>& list : candidates) {
    for (size_t c = 0; c < list.size(); ++c) list[c].testPoint = shapes.testPoints[list[c].part][c % kTestPointCount];
  }
}

// Counts, for every candidate, the triangles of its surrounding part that the
// line from its test point towards −x meets at or behind the point: whole
// triangles in parallel, then each triangle crossed by a kept outline as its
// pieces on either side of the outline segment (a triangle on the side of
// the lone corner and two on the other), even when both its halves lie in
// one part.
void MeshParts::CountShellCrossings(const InputMesh& mesh, const Slices& slices,
                                    const std::vector<MVec3f>& planePositions,
                                    std::vector<std::vector<HollowingCandidate>>& candidates) const {
  const std::vector<uint8_t>& codes = slices.faceCodes;
  const float touching = slices.roundingLength;
  const auto corner = [&](int32_t t, int k) -> const MVec3f& { return planePositions[mesh.indices[3 * t + k]]; };
  parallel_for_loop_no_reminder(
      static_cast<unsigned>(mesh.triangleCount),
      [&](int begin, int end) {
        for (int t = begin; t < end; ++t) {
          if (codes[t] & FaceCrossedByOutline) continue;
          std::vector<HollowingCandidate>& list = candidates[halfFaceParts[2 * t]];
          if (list.empty()) continue;
          partsCountCrossings({corner(t, 0), corner(t, 1), corner(t, 2)}, list, touching,
                              [](int32_t& count) { std::atomic_ref<int32_t>(count).fetch_add(1); });
        }
      },
      true);
  const auto plainAdd = [](int32_t& count) { ++count; };
  for (size_t g = 1; g < slices.groups.size(); ++g) {
    const SliceGroup& group = slices.groups[g];
    for (int32_t o = group.firstOutline; o < group.endOutline; ++o) {
      const SliceOutline& outline = slices.outlines[o];
      int32_t previous = outline.endVertex - 1;
      for (int32_t current = outline.firstVertex; current < outline.endVertex; previous = current++) {
        const SliceVertex& a = slices.vertices[previous];
        const SliceVertex& b = slices.vertices[current];
        const int32_t t = a.entryHalfEdge / 3;
        const int c0 = a.entryHalfEdge % 3;
        const MVec3f& v0 = corner(t, c0);
        const MVec3f& v1 = corner(t, (c0 + 1) % 3);
        const MVec3f& v2 = corner(t, (c0 + 2) % 3);
        const MVec3f p{a.planePoint.x, a.planePoint.y, 0};
        const MVec3f q{b.planePoint.x, b.planePoint.y, 0};
        std::vector<HollowingCandidate>& first = candidates[halfFaceParts[2 * t]];
        std::vector<HollowingCandidate>& second = candidates[halfFaceParts[2 * t + 1]];
        partsCountCrossings({v0, p, q}, first, touching, plainAdd);
        partsCountCrossings({v1, q, p}, second, touching, plainAdd);
        if (a.exitHalfEdge % 3 == (c0 + 1) % 3) {
          partsCountCrossings({v2, v0, q}, first, touching, plainAdd);
        } else {
          partsCountCrossings({v1, v2, q}, second, touching, plainAdd);
        }
      }
    }
  }
}

}  // namespace volcore
