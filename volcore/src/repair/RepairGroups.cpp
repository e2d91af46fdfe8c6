// Face groups and what an outside viewer sees of them: groups seen from their
// back side more than from their front are reversed, groups never seen and
// open patches that are mostly hole are deleted.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <span>
#include <vector>

#include "frame/log.h"
#include "parallel/parallel_for_loop.h"
#include "repair/MScreenDepthList.h"
#include "repair/RepairAlgo.h"

namespace volcore {

namespace {

// (p1 - p0) x (p2 - p0) of the face with these vertex indices, unscaled.
MVec3f edgeCross(const std::vector<MVec3f>& vertices, const int32_t* corners) {
  const MVec3f& p0 = vertices[corners[0]];
  return (vertices[corners[1]] - p0).Cross(vertices[corners[2]] - p0);
}

// The axes (bit 0 x, bit 1 y, bit 2 z) along which a face's normal has a
// significant component; 0 for a face too small (or not finite) to tell.
uint32_t significantAxes(const MVec3f& normal) {
  const float squared = normal.SquaredLength();
  if (squared < 1e-12f) return 0;
  uint32_t axes = 0;
  for (int axis = 0; axis < 3; ++axis) {
    if (normal[axis] * normal[axis] >= 1e-12f * squared) axes |= 1u << axis;
  }
  return axes;
}

// The sets of axes (bit k of the result for the set k = 1 to 7) that share
// an axis with `axes`; a face too small to tell keeps every set.
uint32_t axisSetsMeeting(uint32_t axes) {
  if (axes == 0) return 0xFE;
  uint32_t sets = 0;
  for (uint32_t set = 1; set < 8; ++set) {
    if ((set & axes) != 0) sets |= 1u << set;
  }
  return sets;
}

// The sets of axes along which every live face has a significant normal
// component.
uint32_t axisSetsSeeingEveryFace(const RepairAlgo& repair) {
  std::atomic<uint32_t> surviving{0xFE};
  parallel_for_loop(
      static_cast<unsigned>(repair.faceCount()),
      [&repair, &surviving](int begin, int end) {
        uint32_t sets = 0xFE;
        for (int face = begin; face < end && sets != 0; ++face) {
          const MIndexedTriangle& triangle = repair.meshTriangles[face];
          if (!triangle.IsDeleted())
            sets &= axisSetsMeeting(significantAxes(edgeCross(repair.meshVertices, &triangle[0])));
        }
        surviving.fetch_and(sets, std::memory_order_relaxed);
      },
      repair.threadedPasses());
  return surviving.load();
}

// The depth lists of projection 0 look along z, of projection 1 along x and
// of projection 2 along y.
constexpr int kProjectionAlongAxis[3] = {1, 2, 0};

// The projections (bit p for projection p) of the first set of axes, in the
// order tried, along which every face has a significant normal component:
// every face then covers pixels in at least one of them. The set of all three
// axes always qualifies.
uint32_t chooseProjections(uint32_t qualifyingSets) {
  static constexpr uint32_t kSetsInOrder[] = {0b001, 0b010, 0b100, 0b011, 0b101, 0b110, 0b111};
  uint32_t chosen = 0b111;
  for (const uint32_t set : kSetsInOrder) {
    if ((qualifyingSets & (1u << set)) == 0) continue;
    chosen = set;
    break;
  }
  uint32_t projections = 0;
  for (int axis = 0; axis < 3; ++axis) {
    if ((chosen & (1u << axis)) != 0) projections |= 1u << kProjectionAlongAxis[axis];
  }
  return projections;
}

// Maps the box onto 2048 cells per axis whose centres lie at whole grid
// coordinates: c maps to (c + offset) x scale.
void gridMapping(const MBoundingBox3f& box, MVec3f& offset, MVec3f& scale) {
  for (int axis = 0; axis < 3; ++axis) {
    const float size = box.max[axis] - box.min[axis];
    if (size > 1e-10f) {
      scale[axis] = 2048.0f / size;
      offset[axis] = -box.min[axis] - 0.5f / scale[axis];
    } else {
      scale[axis] = size;
      offset[axis] = -box.min[axis];
    }
  }
}

// Where the viewer sees a face of a group from: the side its normal points
// to, the other side, or from nowhere (the face lies between other layers).
enum SampleKind : int32_t { kSeenFront = 0, kSeenBack = 1, kHidden = 2 };

// Classifies the records of the pixels one thread is handed, run by run,
// into samples of their groups, three per group. A viewer before the first
// record is outside; the space before record k is outside when the records in
// front of it, counted +1 facing the viewer and -1 facing away, sum to 0, and
// the space behind it when the records behind it, counted the other way
// round, sum to 0. A record tied in depth with a neighbour gives no sample:
// the two may lie in either order, and swapping them changes only their own
// samples.
//
// The first groups are tallied on the thread and added to the shared
// counters when the classifier goes: the big groups are met on most pixels,
// and all threads incrementing one counter would queue on its cache line.
// Samples of later groups go straight to the shared counters.
class PixelClassifier final : public MScreenDepthList::PixelVisitor {
 public:
  explicit PixelClassifier(std::vector<int32_t>& shared)
      : shared_(shared), local_(std::min<size_t>(shared.size(), 3 * kTalliedGroups), 0) {}
  PixelClassifier(const PixelClassifier&) = delete;
  PixelClassifier& operator=(const PixelClassifier&) = delete;
  ~PixelClassifier() override {
    for (size_t slot = 0; slot < local_.size(); ++slot) {
      if (local_[slot] != 0) std::atomic_ref<int32_t>(shared_[slot]).fetch_add(local_[slot], std::memory_order_relaxed);
    }
  }

  void Visit(int32_t, int32_t, int32_t count, std::span<const MScreenDepthList::DepthItem> records) override {
    int32_t behind = 0;
    for (const MScreenDepthList::DepthItem& record : records) behind += record.id.IsReversed() ? 1 : -1;
    int32_t before = 0;
    for (const MScreenDepthList::DepthItem& record : records) {
      const bool facesViewer = !record.id.IsReversed();
      behind -= facesViewer ? -1 : 1;
      if (!record.tied) {
        const int32_t group = record.id.Index();
        if (before == 0) Add(group, facesViewer ? kSeenFront : kSeenBack, count);
        if (behind == 0) Add(group, facesViewer ? kSeenBack : kSeenFront, count);
        if (before != 0 && behind != 0) Add(group, kHidden, count);
      }
      before += facesViewer ? 1 : -1;
    }
  }

 private:
  static constexpr size_t kTalliedGroups = 16384;

  void Add(int32_t group, SampleKind kind, int32_t count) {
    const size_t slot = 3 * static_cast<size_t>(group) + kind;
    if (slot < local_.size())
      local_[slot] += count;
    else
      std::atomic_ref<int32_t>(shared_[slot]).fetch_add(count, std::memory_order_relaxed);
  }

  std::vector<int32_t>& shared_;
  std::vector<int32_t> local_;
};

// The samples of one projection, three per group; empty when the projection
// is refused or passes the depth lists' bound part-way.
std::vector<int32_t> sampleProjection(MScreenDepthList& depthList, const MMeshReference& mesh,
                                      const MBoundingBox3f& box, const MVec3f& offset, const MVec3f& scale,
                                      const int32_t* faceGroups, int projection, size_t groupCount) {
  if (!depthList.BuildMeshProjection(mesh, box, offset, scale, faceGroups, projection)) return {};
  std::vector<int32_t> samples(3 * groupCount, 0);
  bool complete = false;
  {
    std::vector<std::unique_ptr<PixelClassifier>> classifiers;
    std::vector<MScreenDepthList::PixelVisitor*> visitors;
    for (unsigned k = 0; k < parallelThreadCount(); ++k) {
      classifiers.push_back(std::make_unique<PixelClassifier>(samples));
      visitors.push_back(classifiers.back().get());
    }
    complete = depthList.VisitPixels(visitors);
  }
  if (!complete) return {};
  return samples;
}

bool unsampled(const int32_t* samples) {
  return samples[kSeenFront] == 0 && samples[kSeenBack] == 0 && samples[kHidden] == 0;
}

// The visibility word of a group from its samples. Seen from the back only
// (to be reversed) when its back samples outnumber its front ones: a few
// stray samples should not outvote the rest. Otherwise seen from the front
// when any sample says so, and also when no projection sampled the group at
// all; seen from the back too when some sample says so; invisible when all
// its samples are hidden.
uint32_t visibilityFromSamples(const int32_t* samples) {
  const int32_t front = samples[kSeenFront], back = samples[kSeenBack], hidden = samples[kHidden];
  if (back > front) return RepairAlgo::Group::kBackSeen;
  if (front > 0) return RepairAlgo::Group::kFrontSeen | (back > 0 ? RepairAlgo::Group::kBackSeen : 0);
  return hidden > 0 ? 0 : RepairAlgo::Group::kFrontSeen;
}

// Gives `seed` and every live face joined to it through partner half-edges
// the group index `group`, breadth first through `queue`; returns the sum of
// their areas in that order.
float gatherGroup(RepairAlgo& repair, int32_t seed, int32_t group, std::vector<int32_t>& queue) {
  const std::vector<int32_t>& opposite = repair.topology.oppositeHalfEdges;
  queue.assign(1, seed);
  repair.faceGroups[seed] = group;
  float area = 0;
  for (size_t next = 0; next < queue.size(); ++next) {
    const int32_t face = queue[next];
    area += repair.computeTriangleArea(&repair.meshTriangles[face][0]);
    for (int32_t h = 3 * face; h < 3 * face + 3; ++h) {
      const int32_t partner = opposite[h];
      if (partner < 0) continue;
      const int32_t neighbour = partner / 3;
      if (repair.faceGroups[neighbour] != -1 || repair.meshTriangles[neighbour].IsDeleted()) continue;
      repair.faceGroups[neighbour] = group;
      queue.push_back(neighbour);
    }
  }
  return area;
}

// The slot a half-edge of a reversed face moves to: the first two exchange
// their edges, the third keeps its own, and each edge now runs the other way.
int32_t slotAfterReversal(int32_t h) {
  const int32_t position = h % 3;
  return position == 0 ? h + 1 : position == 1 ? h - 1 : h;
}

// Relinks the three half-edges of a face whose first and third indices have
// been swapped: a partner now runs the same way (a non-orientable pair), a
// non-orientable pair now runs opposite ways (partners), a border stays a
// border, and a member of a longer ring keeps its place in the ring.
void relinkReversedFace(MTopoCache& topology, int32_t face) {
  std::vector<int32_t>& opposite = topology.oppositeHalfEdges;
  const int32_t first = 3 * face;
  const std::array<int32_t, 3> links{opposite[first], opposite[first + 1], opposite[first + 2]};
  for (int32_t k = 0; k < 3; ++k) {
    const int32_t from = first + k, to = slotAfterReversal(from), link = links[k];
    if (link >= 0) {
      opposite[to] = ~link;
      opposite[link] = ~to;
      ++topology.nonOrientableCount;
    } else if (link == ~from) {
      opposite[to] = ~to;
    } else if (opposite[~link] == ~from) {
      opposite[to] = ~link;
      opposite[~link] = to;
      --topology.nonOrientableCount;
    } else {
      opposite[to] = link;
      int32_t before = ~link;
      while (opposite[before] != ~from) before = ~opposite[before];
      opposite[before] = ~to;
    }
  }
}

bool seenFromBackOnly(const RepairAlgo::Group& group) { return group.backSeen() && !group.frontSeen(); }

// True when the group's one outline, closed on trial, bounds so much area
// that the group is rather an open scrap around a hole than a surface with a
// hole to mend: an isolated surface. Only outlines with border half-edges on
// live faces qualify.
bool isMostlyHole(RepairAlgo& repair, const RepairAlgo::Group& group, const std::vector<int32_t>& rim) {
  if (rim.empty() || repair.meshTriangles[rim[0] / 3].IsDeleted() || !repair.outlineHasSomeBorderEdges(rim))
    return false;
  repair.initHole(static_cast<int32_t>(rim.size()), rim.data());
  repair.closeHole();
  return repair.computeHoleArea() * repair.isolatedSurfaceThreshold > group.area;
}

}  // namespace

float RepairAlgo::computeTriangleArea(const int32_t* corners) const {
  const float squared = edgeCross(meshVertices, corners).SquaredLength();
  return squared < 1e-20f ? 0.0f : 0.5f * std::sqrt(squared);
}

float RepairAlgo::computeHoleArea() const {
  float area = 0;
  for (size_t k = 0; k + 2 < holeTriangles.size(); k += 3) area += computeTriangleArea(&holeTriangles[k]);
  return area;
}

void RepairAlgo::groupConnectedFaces() {
  faceGroups.assign(meshTriangles.size(), -1);
  groups.clear();
  groups.reserve(1024);
  std::vector<int32_t> queue;
  for (int32_t face = 0; face < faceCount(); ++face) {
    if (faceGroups[face] != -1 || meshTriangles[face].IsDeleted()) continue;
    const int32_t group = static_cast<int32_t>(groups.size());
    groups.push_back({gatherGroup(*this, face, group, queue), 0});
  }
  Console::time("Check Visibility");
  testGroupsVisibility();
  Console::timeEnd("Check Visibility", "ms");
}

void RepairAlgo::testGroupsVisibility() {
  if (groups.empty()) return;
  // One group is the whole mesh: an outside viewer sees it from one side or
  // the other, and it is kept as it is.
  if (groups.size() == 1) {
    groups[0].visibility = Group::kFrontSeen;
    return;
  }
  std::vector<int32_t> samples(3 * groups.size(), 0);
  const MMeshReference mesh = meshReference();
  const MBoundingBox3f box = mesh.ComputeBoundingBox();
  MVec3f offset, scale;
  gridMapping(box, offset, scale);
  const uint32_t projections = chooseProjections(axisSetsSeeingEveryFace(*this));
  MScreenDepthList depthList;
  const auto sample = [&](int projection) {
    return sampleProjection(depthList, mesh, box, offset, scale, faceGroups.data(), projection, groups.size());
  };
  // A projection the depth lists refuse (past their bound) samples nothing.
  for (int projection = 0; projection < 3; ++projection) {
    if ((projections & (1u << projection)) == 0) continue;
    const std::vector<int32_t> projected = sample(projection);
    for (size_t slot = 0; slot < projected.size(); ++slot) samples[slot] += projected[slot];
  }
  // A face that the chosen views see all but edge-on may cover no pixel
  // centre, or only tied ones: the groups left without a sample take the
  // samples of the other views, one after another, until none is left. A
  // group that no view samples counts as seen from the front.
  std::vector<size_t> unsampledGroups;
  for (size_t g = 0; g < groups.size(); ++g) {
    if (unsampled(&samples[3 * g])) unsampledGroups.push_back(g);
  }
  for (int projection = 0; projection < 3 && !unsampledGroups.empty(); ++projection) {
    if ((projections & (1u << projection)) != 0) continue;
    const std::vector<int32_t> projected = sample(projection);
    if (projected.empty()) continue;
    for (const size_t g : unsampledGroups) {
      for (size_t slot = 3 * g; slot < 3 * g + 3; ++slot) samples[slot] += projected[slot];
    }
    std::erase_if(unsampledGroups, [&samples](size_t g) { return !unsampled(&samples[3 * g]); });
  }
  parallel_for_loop(
      static_cast<unsigned>(groups.size()),
      [this, &samples](int begin, int end) {
        for (int g = begin; g < end; ++g) groups[g].visibility = visibilityFromSamples(&samples[3 * g]);
      },
      groups.size() > 1024);
}

int32_t RepairAlgo::reverseMisorientedGroups() {
  if (!reverseMisorientedSurfaces || std::none_of(groups.begin(), groups.end(), seenFromBackOnly)) return 0;
  int32_t reversed = 0;
  for (int32_t face = 0; face < faceCount(); ++face) {
    MIndexedTriangle& triangle = meshTriangles[face];
    if (triangle.IsDeleted() || !seenFromBackOnly(groups[faceGroups[face]])) continue;
    std::swap(triangle[0], triangle[2]);
    relinkReversedFace(topology, face);
    ++reversed;
  }
  // The corner lists name corners that have moved; they are built again when
  // needed. So is the hole count: a border loop that met a reversed edge may
  // be a hole now.
  topology.cornerLists.offsets.clear();
  topology.cornerLists.data.clear();
  topology.largestValence = -1;
  topology.holeCount = 0;
  return reversed;
}

int32_t RepairAlgo::checkIsolatedSurfaces() {
  int32_t groupsDeleted = 0;
  for (int32_t g = 0; g < static_cast<int32_t>(groups.size()); ++g) {
    Group& group = groups[g];
    const bool hasBlock = static_cast<size_t>(g) < groupOutlineOffsets.size();
    const int32_t* block = hasBlock ? &groupOutlineLists[groupOutlineOffsets[g]] : nullptr;
    const int32_t outlineCount = hasBlock ? block[0] : 0;
    if (group.visibility == 0) {
      if (!deleteInvisibleSurfaces) {
        group.visibility = Group::kFrontSeen | Group::kBackSeen;
        continue;
      }
      for (int32_t k = 1; k <= outlineCount; ++k) outlines[block[k]].halfEdges.clear();
      ++groupsDeleted;
    } else if (deleteIsolatedSurfaces && outlineCount == 1 &&
               isMostlyHole(*this, group, outlines[block[1]].halfEdges)) {
      std::vector<int32_t>& rim = outlines[block[1]].halfEdges;
      for (const int32_t h : rim) topology.OnDisconnectHalfEdge(corners(), h);
      rim.clear();
      group.visibility = 0;
      ++groupsDeleted;
    }
  }
  if (groupsDeleted == 0) return 0;
  std::atomic<int32_t> marked{0};
  parallel_for_loop_no_reminder(
      static_cast<unsigned>(faceCount()),
      [this, &marked](int begin, int end) {
        int32_t count = 0;
        for (int face = begin; face < end; ++face) {
          MIndexedTriangle& triangle = meshTriangles[face];
          if (triangle.IsDeleted() || groups[faceGroups[face]].visibility != 0) continue;
          triangle.ToggleDeleted();
          ++count;
        }
        marked.fetch_add(count, std::memory_order_relaxed);
      },
      threadedPasses());
  return marked.load();
}

}  // namespace volcore
