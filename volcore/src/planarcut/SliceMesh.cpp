/*
 * Keeps a mesh to cut, its slicing by a plane, the parts the slicing splits it into and the state
 * of each cap. Initialize and Clear drop all slicing state. Update slices the mesh, sets up cap
 * states and half-face parts once per slicing, and merges parts whenever the merged ids are empty.
 * SetCapsSelection and SetForceMergeParts clear only the merged parts, so the next Update merges
 * again without slicing. Group 0 of the slices is not a cap, so cap k is group k + 1 throughout.
 */
#include "planarcut/SliceMesh.h"

#include <algorithm>
#include <array>

#include "frame/except.h"

namespace volcore {

namespace {

// Whether the mesh has vertices farther than rounding from the plane on each
// side of it.
bool cutMeshOnBothSides(const std::vector<MVec3f>& planePositions, float roundingLength) {
  const auto beyond = [&](float side) {
    // With rounding 0.5, a vertex at z = −2 counts for side −1, since −1 × −2 = 2 > 0.5.
    return std::any_of(planePositions.begin(), planePositions.end(),
                       [&](const MVec3f& p) { return side * p.z > roundingLength; });
  };
  return beyond(1) && beyond(-1);
}

}  // namespace

void SliceMesh::Initialize(const TempJSMesh& view, const MOrthoMat4f& matrix) {
  Clear();
  inputMesh.Initialize(view, matrix);
}

void SliceMesh::Clear() {
  inputMesh.Clear();
  InvalidateSlicing();
}

void SliceMesh::InvalidateSlicing() {
  slices.Clear();
  meshParts.Clear();
  capStates.clear();
}

void SliceMesh::Update(const SlicePlane& plane) {
  RequireTopologyFits();
  {
    std::vector<MVec3f> planePositions;
    // Counts a slicing only while fewer than two groups are held, that is, while no caps exist.
    if (slices.groups.size() < 2) ++work.slicings;
    slices.Update(inputMesh, plane, planePositions);
    // An answer of no cap would leave no part where the model lies on both
    // sides of the plane.
    if (slices.lostEveryOutline && cutMeshOnBothSides(planePositions, slices.roundingLength)) {
      // The slices are emptied before throwing, so no later call reads the rejected outlines.
      slices.Clear();
      throw OperationError(
          "the section's outlines bound no material (they cross themselves or run the wrong way round): the cut "
          "would leave no part");
    }
    // Cap states and half-face parts are built once per slicing, so a later Update keeps the
    // current selection. All caps start selected, and group 0 gets state 0.
    if (capStates.empty() && slices.groups.size() >= 2) {
      capStates.assign(slices.groups.size(), CapSelected);
      capStates[0] = 0;
      ++work.halfFacePartBuilds;
      meshParts.BuildHalfFaceParts(inputMesh, slices, planePositions);
    }
  }
  // The merged ids are empty after a new slicing, a selection change or a force-merge change;
  // otherwise the previous merge is kept.
  if (meshParts.mergedPartIds.empty()) MergeParts();
}

void SliceMesh::SetForceMergeParts(bool merge) {
  meshParts.forceMergeParts = merge;
  meshParts.mergedPartsCount = 0;
  meshParts.mergedPartIds.clear();
  meshParts.mergedPartFlags.clear();
}

bool SliceMesh::SetCapsSelection(const std::vector<uint8_t>& selection) {
  if (capStates.empty()) return true;
  // With no cap states yet, any selection is accepted and nothing changes. A shorter selection
  // fails before any state changes, and extra entries are ignored.
  if (selection.size() < capStates.size() - 1) return false;
  for (size_t group = 1; group < capStates.size(); ++group) capStates[group] = selection[group - 1] ? CapSelected : 0;
  meshParts.mergedPartsCount = 0;
  meshParts.mergedPartIds.clear();
  meshParts.mergedPartFlags.clear();
  return true;
}

// With no groups this yields −1.
int32_t SliceMesh::GetCapsCount() const { return static_cast<int32_t>(slices.groups.size()) - 1; }

std::vector<uint8_t> SliceMesh::GetCapsValidity() const {
  std::vector<uint8_t> validity;
  // One entry per cap in cap order: 1 where the last merge marked the cap valid.
  for (size_t group = 1; group < capStates.size(); ++group) validity.push_back((capStates[group] & CapValid) ? 1 : 0);
  return validity;
}

int32_t SliceMesh::GetMergedPartsCount() const { return meshParts.mergedPartsCount; }

std::pair<int32_t, int32_t> SliceMesh::CapSideParts(int32_t group) const {
  const SliceOutline& outline = slices.outlines[slices.groups[group].firstOutline];
  // The first outline vertex's entry half-edge names a triangle t, and the parts of its two half
  // faces, at 2t and 2t + 1, lie on either side of the cap. For example, half-edge 14 gives
  // triangle 4 and entries 8 and 9.
  const int32_t triangle = slices.vertices[outline.firstVertex].entryHalfEdge / 3;
  return {meshParts.halfFaceParts[2 * triangle], meshParts.halfFaceParts[2 * triangle + 1]};
}

void SliceMesh::MergeParts() {
  ++work.mergings;
  meshParts.InitializeMergedParts();
  const auto groups = static_cast<int32_t>(capStates.size());
  // An unselected cap leaves the material on its two sides joined, so their parts are unioned
  // before any selected cap is judged.
  for (int32_t group = 1; group < groups; ++group) {
    if (capStates[group] & CapSelected) continue;
    const auto [first, second] = CapSideParts(group);
    meshParts.Union(first, second);
  }
  meshParts.FinalizeMergedParts();
  std::vector<int32_t>& merged = meshParts.mergedPartIds;
  std::vector<uint8_t>& flags = meshParts.mergedPartFlags;
  flags.assign(meshParts.mergedPartsCount, 0);
  for (int32_t group = 1; group < groups; ++group) {
    if (!(capStates[group] & CapSelected)) continue;
    const auto [first, second] = CapSideParts(group);
    const int32_t firstMerged = merged[first], secondMerged = merged[second];
    // When a selected cap's two sides already share a merged part, the cap separates nothing and
    // is marked invalid.
    if (firstMerged == secondMerged) {
      capStates[group] &= ~CapValid;
      continue;
    }
    flags[firstMerged] |= PartCappedFirstSide;
    flags[secondMerged] |= PartCappedSecondSide;
    capStates[group] |= CapValid;
  }
  if (meshParts.mergedPartsCount != 0 && meshParts.forceMergeParts) MergePartsByClass();
}

void SliceMesh::MergePartsByClass() {
  std::vector<uint8_t>& flags = meshParts.mergedPartFlags;
  std::vector<int32_t> remap(meshParts.mergedPartsCount, 0);
  std::array<int32_t, 4> firstOfClass{-1, -1, -1, -1};
  int32_t next = 1;
  // Part 0 stays 0. Each later part maps to the first part of its class (bits 5 and 6 of its
  // flags), renumbered from 1. For example, parts 1, 2 and 3 of classes 0, 1 and 0 become 1, 2 and
  // 1, and the count becomes 3.
  for (int32_t part = 1; part < meshParts.mergedPartsCount; ++part) {
    const int partClass = (flags[part] >> 5) & 3;
    if (firstOfClass[partClass] < 0) {
      flags[next] = flags[part];
      firstOfClass[partClass] = next++;
    }
    remap[part] = firstOfClass[partClass];
  }
  for (int32_t& id : meshParts.mergedPartIds) id = remap[id];
  flags.resize(next);
  meshParts.mergedPartsCount = next;
}

// The Geometry's analysis and repair may rebuild the topology cache the cut
// shares with them; a cache of other counts would be read out of bounds.
void SliceMesh::RequireTopologyFits() const {
  const MTopoCache& topology = *inputMesh.topology;
  // An empty mesh, or one reading its own topology, needs no check.
  if (inputMesh.triangleCount == 0 || &topology == &inputMesh.ownTopology) return;
  const bool fits = topology.cornerLists.offsets.size() == static_cast<size_t>(inputMesh.vertexCount) + 1 &&
                    topology.oppositeHalfEdges.size() == 3 * static_cast<size_t>(inputMesh.triangleCount);
  if (!fits) throw OperationError("the model's topology changed since the cut was initialised");
}

}  // namespace volcore
