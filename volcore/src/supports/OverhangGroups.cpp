// Overhang classification, local minima and overhang groups of the support
// engine, the merge of groups whose boxes overlap and the per-face labels.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <utility>

#include "parallel/ParallelThreadCount.h"
#include "parallel/parallel_for_loop.h"
#include "supports/SupportPointsAlgo.h"

namespace volcore {

namespace {

// -cos(angle) * |cos(angle)| for an angle in degrees, in extended precision,
// then rounded: the signed squared cosine that a face normal is compared with.
float SignedSquaredCosineThreshold(float degrees) {
  const long double cosine = std::cos(static_cast<long double>(degrees) * (std::numbers::pi_v<long double> / 180));
  return static_cast<float>(-cosine * std::fabs(cosine));
}

// Stores of one byte that several threads may write with the same value.
void StoreByte(uint8_t& byte, uint8_t value) { std::atomic_ref<uint8_t>(byte).store(value, std::memory_order_relaxed); }

int32_t DecodeOrientedId(int32_t x) { return x ^ (x >> 31); }

}  // namespace

// Calls visit(t) for the triangle of every other half-edge on the edge of h,
// following the ring of opposite half-edges until it comes back to h.
template <class Visit>
void SupportPointsAlgo::ForEachEdgeNeighbour(int32_t h, Visit&& visit) const {
  const std::vector<int32_t>& opposite = topology.oppositeHalfEdges;
  for (int32_t next = DecodeOrientedId(opposite[h]); next != h; next = DecodeOrientedId(opposite[next])) {
    visit(next / 3);
  }
}

// A face is an overhang when its normal lies within overhangAngle of straight
// down (the boundary included), sloped within slopeAngle (excluded), else
// clear; a face without area compares false everywhere and is clear.
void SupportPointsAlgo::ClassifyFaces() {
  const float overhangThreshold = SignedSquaredCosineThreshold(overhangAngle);
  const float slopeThreshold = SignedSquaredCosineThreshold(slopeAngle);
  faceFlags.assign(mesh.triangleCount, 0);
  for (int32_t t = 0; t < mesh.triangleCount; ++t) {
    const MIndexedTriangle& triangle = mesh.triangles[t];
    const MVec3f& p0 = vertices[triangle[0]];
    const MVec3f& p1 = vertices[triangle[1]];
    const MVec3f& p2 = vertices[triangle[2]];
    const MVec3f normal = (p0 - p2).Cross(p1 - p0);
    float signedCosine = normal.z * normal.z / normal.SquaredLength();
    if (normal.z < 0) signedCosine = -signedCosine;
    if (signedCosine <= overhangThreshold) {
      faceFlags[t] = OverhangFace;
    } else if (signedCosine < slopeThreshold) {
      faceFlags[t] = SlopedFace;
    } else {
      faceFlags[t] = ClearFace;
    }
  }
}

// A vertex keeps its minimum mark when no vertex sharing a triangle with it
// lies strictly lower; it gets the overhang mark from any overhang or sloped
// face around it.
void SupportPointsAlgo::MarkVertices(std::vector<uint8_t>& minimumMarks, std::vector<uint8_t>& overhangMarks) const {
  minimumMarks.assign(mesh.vertexCount, 1);
  overhangMarks.assign(mesh.vertexCount, 0);
  parallel_for_loop_no_reminder(
      static_cast<unsigned>(mesh.triangleCount),
      [&](int begin, int end) {
        for (int t = begin; t < end; ++t) {
          const MIndexedTriangle& triangle = mesh.triangles[t];
          const float z0 = vertices[triangle[0]].z;
          const float z1 = vertices[triangle[1]].z;
          const float z2 = vertices[triangle[2]].z;
          if (z1 < z0 || z2 < z0) StoreByte(minimumMarks[triangle[0]], 0);
          if (z0 < z1 || z2 < z1) StoreByte(minimumMarks[triangle[1]], 0);
          if (z0 < z2 || z1 < z2) StoreByte(minimumMarks[triangle[2]], 0);
          if (faceFlags[t] & (OverhangFace | SlopedFace)) {
            for (int k = 0; k < 3; ++k) StoreByte(overhangMarks[triangle[k]], 1);
          }
        }
      },
      true);
}

// One growth pass from the start of faceList while it grows: across every edge
// of a listed face with an end inside the band [0, heightBand) above v and
// within minimumRadius of it, the faces not listed yet are listed (overhang
// and sloped ones). Returns false when an overhang face was listed while
// overhangBlocks is set.
bool SupportPointsAlgo::GrowAroundMinimum(int32_t v, float heightBand, bool overhangBlocks,
                                          std::vector<int32_t>& faceList) {
  const MVec3f& tip = vertices[v];
  const float radiusSq = minimumRadius * minimumRadius;
  const auto nearTip = [&](int32_t vertex) {
    const MVec3f& e = vertices[vertex];
    const float height = e.z - tip.z;
    return height >= 0 && height < heightBand && (e - tip).SquaredLength() <= radiusSq;
  };
  bool blocked = false;
  const auto visit = [&](int32_t t) {
    const uint8_t flags = faceFlags[t];
    if ((flags & VisitMark) || !(flags & (OverhangFace | SlopedFace))) return;
    if (flags & OverhangFace) blocked = blocked || overhangBlocks;
    faceFlags[t] = flags | VisitMark;
    faceList.push_back(t);
  };
  for (size_t i = 0; i < faceList.size(); ++i) {
    const int32_t t = faceList[i];
    const MIndexedTriangle& triangle = mesh.triangles[t];
    for (int k = 0; k < 3; ++k) {
      if (nearTip(triangle[k]) || nearTip(triangle[(k + 1) % 3])) ForEachEdgeNeighbour(3 * t + k, visit);
    }
  }
  return !blocked;
}

// Lists the overhang and sloped faces around candidate v, checks that they turn
// clockwise seen from above on balance (faces looking down), and grows the
// list over the sloped surface near v. Accepted when no overhang face lies in
// the near band. The sloped faces listed for an accepted minimum are promoted,
// so that its group holds the minimum and spreads from it.
bool SupportPointsAlgo::AcceptMinimum(int32_t v, std::vector<int32_t>& faceList, std::vector<int32_t>& corners) {
  const MVec3f& tip = vertices[v];
  bool blocked = false;
  float turn = 0;
  // The order of a corner list depends on the threads that built it; taken
  // in ascending order, the rounding of the turn is the same on every run.
  const int32_t* listed = topology.cornerLists.Items(v);
  corners.assign(listed, listed + topology.cornerLists.Count(v));
  std::sort(corners.begin(), corners.end());
  for (const int32_t corner : corners) {
    const int32_t t = corner / 3;
    const uint8_t flags = faceFlags[t];
    if ((flags & VisitMark) || !(flags & (OverhangFace | SlopedFace))) continue;
    if ((flags & OverhangFace) && minimumNearHeight > 0) blocked = true;
    faceFlags[t] = flags | VisitMark;
    faceList.push_back(t);

    const MIndexedTriangle& triangle = mesh.triangles[t];
    const MVec3f toNext = vertices[triangle[(corner + 1) % 3]] - tip;
    const MVec3f toPrevious = vertices[triangle[(corner + 2) % 3]] - tip;
    const float lengthProduct = toNext.SquaredLength() * toPrevious.SquaredLength();
    if (lengthProduct > 1e-12f) turn += (toNext.x * toPrevious.y - toNext.y * toPrevious.x) / std::sqrt(lengthProduct);
  }
  bool accepted = !faceList.empty() && turn < 0 && !blocked;
  if (accepted) accepted = GrowAroundMinimum(v, minimumNearHeight, true, faceList);
  if (accepted) GrowAroundMinimum(v, minimumFarHeight, false, faceList);

  const uint8_t promotion = accepted ? PromotedFace : 0;
  for (const int32_t t : faceList) {
    uint8_t flags = faceFlags[t] & ~VisitMark;
    if (flags & SlopedFace) flags |= promotion;
    faceFlags[t] = flags;
  }
  faceList.clear();
  return accepted;
}

// Candidates are the vertices with both marks, tested in ascending order.
void SupportPointsAlgo::SearchMinima(const std::vector<uint8_t>& minimumMarks,
                                     const std::vector<uint8_t>& overhangMarks, std::vector<int32_t>& faceList) {
  minimaVertices.clear();
  minimaVertices.reserve(4096);
  updateProgress(1);
  const auto vertexCount = static_cast<float>(mesh.vertexCount);
  std::vector<int32_t> corners;
  for (int32_t v = 0; v < mesh.vertexCount; ++v) {
    updateProgress(static_cast<float>(v) * 19.0f / vertexCount + 1.0f);
    if (minimumMarks[v] && overhangMarks[v] && AcceptMinimum(v, faceList, corners)) minimaVertices.push_back(v);
  }
}

// Sloped faces whose vertex marks agree (all share a bit in mode 1, any mark
// otherwise) are promoted. Skipped unless there is one mark per vertex.
void SupportPointsAlgo::PromoteMaskedFaces() {
  if (mesh.vertexCount == 0 || vertexMask.size() != static_cast<size_t>(mesh.vertexCount)) return;
  parallel_for_loop_no_reminder(
      static_cast<unsigned>(mesh.triangleCount),
      [this](int begin, int end) {
        for (int t = begin; t < end; ++t) {
          if ((faceFlags[t] & (SlopedFace | PromotedFace)) != SlopedFace) continue;
          const MIndexedTriangle& triangle = mesh.triangles[t];
          const uint8_t a = vertexMask[triangle[0]];
          const uint8_t b = vertexMask[triangle[1]];
          const uint8_t c = vertexMask[triangle[2]];
          const uint8_t combined = vertexMaskMode == 1 ? (a & b & c) : (a | b | c);
          if (combined != 0) faceFlags[t] |= PromotedFace;
        }
      },
      true);
}

// Edge-connected groups of overhang and promoted faces, numbered in the order
// of their lowest triangle. A group smaller than minGroupArea gives its id to
// the next group; its faces keep GroupedMark until the end so that they start
// no other group.
void SupportPointsAlgo::GroupFaces(std::vector<int32_t>& faceList) {
  faceGroups.assign(mesh.triangleCount, 0);
  groupCount = 0;
  const auto joins = [this](int32_t t) {
    const uint8_t flags = faceFlags[t];
    return !(flags & GroupedMark) && (flags & (OverhangFace | PromotedFace));
  };
  for (int32_t start = 0; start < mesh.triangleCount; ++start) {
    if (!joins(start)) continue;
    const int32_t id = groupCount + 1;
    faceList.clear();
    faceList.push_back(start);
    faceFlags[start] |= GroupedMark;
    faceGroups[start] = id;
    float area = 0;
    for (size_t i = 0; i < faceList.size(); ++i) {
      const int32_t t = faceList[i];
      const MIndexedTriangle& triangle = mesh.triangles[t];
      const MVec3f& p0 = vertices[triangle[0]];
      area += 0.5f * (vertices[triangle[1]] - p0).Cross(vertices[triangle[2]] - p0).Length();
      for (int k = 0; k < 3; ++k) {
        ForEachEdgeNeighbour(3 * t + k, [&](int32_t neighbour) {
          if (!joins(neighbour)) return;
          faceFlags[neighbour] |= GroupedMark;
          faceGroups[neighbour] = id;
          faceList.push_back(neighbour);
        });
      }
    }
    if (area < minGroupArea) {
      for (const int32_t t : faceList) faceGroups[t] = 0;
    } else {
      groupCount = id;
    }
  }
  faceList.clear();
  parallel_for_loop_no_reminder(
      static_cast<unsigned>(mesh.triangleCount),
      [this](int begin, int end) {
        for (int t = begin; t < end; ++t) {
          if (faceGroups[t] == 0) faceFlags[t] &= ~GroupedMark;
        }
      },
      true);
}

bool SupportPointsAlgo::ComputeOverhangGroups() {
  updateProgress(0);
  ClassifyFaces();
  std::vector<uint8_t> minimumMarks;
  std::vector<uint8_t> overhangMarks;
  MarkVertices(minimumMarks, overhangMarks);
  std::vector<int32_t> faceList;
  faceList.reserve(mesh.triangleCount);
  SearchMinima(minimumMarks, overhangMarks, faceList);
  updateProgress(5);
  PromoteMaskedFaces();
  GroupFaces(faceList);
  minimaPositions.clear();
  minimaPositions.reserve(minimaVertices.size());
  for (const int32_t v : minimaVertices) minimaPositions.push_back(vertices[v]);
  updateProgress(20);
  return true;
}

namespace {

MBoundingBox2f FlatBox(const MBoundingBox3f& box) { return {{box.min.x, box.min.y}, {box.max.x, box.max.y}}; }

float BoxCentre(const MBoundingBox2f& box, int axis) { return (box.min[axis] + box.max[axis]) / 2; }

// Boxes that overlap or touch in XY.
bool TouchInXY(const MBoundingBox3f& a, const MBoundingBox3f& b) {
  return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y;
}

// Boxes that share an area in XY (touching is not enough).
bool OverlapInXY(const MBoundingBox3f& a, const MBoundingBox2f& b) {
  return a.min.x < b.max.x && a.max.x > b.min.x && a.min.y < b.max.y && a.max.y > b.min.y;
}

// Union-find over indices whose roots are the smallest index of their set.
int32_t FindRoot(std::vector<int32_t>& parent, int32_t i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

void JoinSets(std::vector<int32_t>& parent, int32_t a, int32_t b) {
  const int32_t rootA = FindRoot(parent, a);
  const int32_t rootB = FindRoot(parent, b);
  if (rootA < rootB) {
    parent[rootB] = rootA;
  } else {
    parent[rootA] = rootB;
  }
}

}  // namespace

void GroupsBVHTree2D::clear() {
  nodes.clear();
  nodeCount = 0;
  leafCount = 0;
  root = -1;
}

void GroupsBVHTree2D::build(const std::vector<MBoundingBox3f>& boxes) {
  const auto n = static_cast<int32_t>(boxes.size());
  nodes.assign(2 * static_cast<size_t>(n), Node{});
  const unsigned threadCount = parallelThreadCount();
  std::vector<MBoundingBox2f> chunkBoxes(threadCount, MBoundingBox2f::s_invalidBoundingBox);
  parallel_for_loop_no_reminder(
      static_cast<unsigned>(n), threadCount,
      [&](int begin, int end, unsigned chunk) {
        for (int i = begin; i < end; ++i) {
          nodes[i] = {FlatBox(boxes[i]), i, 0};
          chunkBoxes[chunk].Add(nodes[i].box);
        }
      },
      true);
  MBoundingBox2f all = MBoundingBox2f::s_invalidBoundingBox;
  for (const MBoundingBox2f& box : chunkBoxes) all.Add(box);
  nodes[n] = {all, 0, n};
  leafCount = n;
  int32_t nextFree = n + 1;

  std::vector<int32_t> stack;
  stack.reserve(512);
  stack.push_back(n);
  const auto rangeBox = [this](int32_t first, int32_t last) {
    MBoundingBox2f box = MBoundingBox2f::s_invalidBoundingBox;
    for (int32_t i = first; i < last; ++i) box.Add(nodes[i].box);
    return box;
  };
  // A part of more than one leaf becomes a new inner node that is split
  // later; a single leaf is referenced by its own slot.
  const auto child = [&](int32_t first, int32_t count, const MBoundingBox2f& box) {
    if (count == 1) return first;
    const int32_t slot = nextFree++;
    nodes[slot] = {box, first, count};
    stack.push_back(slot);
    return slot;
  };
  while (!stack.empty()) {
    Node& node = nodes[stack.back()];
    stack.pop_back();
    const int32_t first = node.first;
    const int32_t end = first + node.second;
    const int axis = node.box.max.y - node.box.min.y > node.box.max.x - node.box.min.x ? 1 : 0;
    const float split = BoxCentre(node.box, axis);
    int32_t back = end;
    for (int32_t i = first; i < back;) {
      if (BoxCentre(nodes[i].box, axis) > split) {
        std::swap(nodes[i], nodes[--back]);
      } else {
        ++i;
      }
    }
    if (back == end || back == first) back = first + (end - first + 1) / 2;
    const MBoundingBox2f frontBox = rangeBox(first, back);
    const MBoundingBox2f backBox = rangeBox(back, end);
    const int32_t right = child(back, end - back, backBox);
    const int32_t left = child(first, back - first, frontBox);
    node.first = left;
    node.second = right;
  }
  nodeCount = nextFree;
  root = n;
}

int32_t SupportPointsAlgo::MergeOverlapingGroups(const std::vector<MBoundingBox3f>& groupBoxes) {
  const auto n = static_cast<int32_t>(groupBoxes.size());
  groupMerge.resize(n);
  for (int32_t i = 0; i < n; ++i) groupMerge[i] = i;
  if (keepGroupsApart) {
    mergedGroupBoxes = groupBoxes;
    return n;
  }
  if (n <= 255) {
    for (int32_t i = 0; i < n; ++i) {
      for (int32_t j = i + 1; j < n; ++j) {
        if (TouchInXY(groupBoxes[i], groupBoxes[j])) JoinSets(groupMerge, i, j);
      }
    }
  } else {
    GroupsBVHTree2D tree;
    tree.build(groupBoxes);
    std::vector<int32_t> stack;
    stack.reserve(256);
    for (int32_t i = 0; i < n; ++i) {
      stack.push_back(tree.root);
      while (!stack.empty()) {
        const GroupsBVHTree2D::Node& node = tree.nodes[stack.back()];
        const bool leaf = stack.back() < tree.leafCount;
        stack.pop_back();
        if (leaf) {
          JoinSets(groupMerge, i, node.first);
          continue;
        }
        for (const int32_t slot : {node.first, node.second}) {
          if (OverlapInXY(groupBoxes[i], tree.nodes[slot].box)) stack.push_back(slot);
        }
      }
    }
  }
  // Roots take labels in index order; every parent has a smaller index than
  // its child, so it is labelled first.
  int32_t labelCount = 0;
  for (int32_t i = 0; i < n; ++i) groupMerge[i] = groupMerge[i] == i ? labelCount++ : groupMerge[groupMerge[i]];
  mergedGroupBoxes.assign(labelCount, MBoundingBox3f::s_invalidBoundingBox);
  for (int32_t i = 0; i < n; ++i) mergedGroupBoxes[groupMerge[i]].Add(groupBoxes[i]);
  return labelCount;
}

// One working-space box per group: every thread gathers the boxes of the
// grouped triangles of its chunk and merges them into the shared list under
// a spin lock.
std::vector<MBoundingBox3f> SupportPointsAlgo::ComputeGroupBoxes() const {
  std::vector<MBoundingBox3f> boxes(groupCount, MBoundingBox3f::s_invalidBoundingBox);
  std::atomic<int32_t> lock{0};
  const unsigned threadCount = parallelThreadCount();
  parallel_for_loop_no_reminder(
      static_cast<unsigned>(mesh.triangleCount), threadCount,
      [&](int begin, int end, unsigned) {
        std::vector<MBoundingBox3f> local(groupCount, MBoundingBox3f::s_invalidBoundingBox);
        for (int t = begin; t < end; ++t) {
          const int32_t group = faceGroups[t];
          if (group == 0) continue;
          for (int k = 0; k < 3; ++k) local[group - 1].Add(vertices[mesh.triangles[t][k]]);
        }
        while (lock.exchange(1, std::memory_order_acquire) != 0) {
        }
        for (int32_t g = 0; g < groupCount; ++g) boxes[g].Add(local[g]);
        lock.store(0, std::memory_order_release);
        std::atomic_thread_fence(std::memory_order_seq_cst);
      },
      true);
  return boxes;
}

// Labels g * 17 (in 16 bits) per triangle of group g, 0 for ungrouped
// triangles; with mergeGroups the merged group numbers (from 1) instead.
bool SupportPointsAlgo::FillPolygroupsFromOverhangArea() {
  if (mergeGroups != 0) mergedGroupCount = MergeOverlapingGroups(ComputeGroupBoxes());
  if (mesh.triangleCount == 0) return false;
  facePolygroups.resize(mesh.triangleCount);
  parallel_for_loop(
      static_cast<unsigned>(mesh.triangleCount),
      [this](int begin, int end) {
        for (int t = begin; t < end; ++t) {
          int32_t group = faceGroups[t];
          if (group != 0 && mergeGroups != 0) group = groupMerge[group - 1] + 1;
          facePolygroups[t] = static_cast<int16_t>(static_cast<uint16_t>(group * 17));
        }
      },
      true);
  return true;
}

}  // namespace volcore
