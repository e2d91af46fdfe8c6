/*
 * Slices each plug's solid and cavity meshes by the unbounded plane, finds the cut-section cap the
 * plug stands on, and decides which plugs each cap accepts. SlicePlug::Update fills the sections
 * and underlyingCap. SlicePlugs::Update then turns each plug's cap into a plugCaps entry, refusing
 * plugs that overlap one already accepted on the same cap. Invalidation works at two levels:
 * resetting underlyingCap to −1 forces a new cap search, and emptying plugCaps forces every entry
 * to be decided again. UpdateUnderlyingCapsValidity resets only the entries that are out of date.
 */
#include "planarcut/SlicePlugs.h"

#include <algorithm>
#include <utility>

#include "T3D/MOrientedId.h"
#include "T3D/MSimpleLinkedListVector.h"

namespace volcore {

namespace {

// Plug ids up to this value are placed through a lookup table.
constexpr int32_t kPlugTableLargestId = 0xFFFF;

// The first vertex of every outline of a section, placed by the 2D part of
// the section's own matrix.
void plugAppendProbes(const Slices& section, std::vector<MVec2f>& probes) {
  // The section's own matrix carries the probe to where a moved plug now stands;
  // FindUnderlyingCaps then maps it back through the cut section's inverse.
  const MOrthoMat4f& s = section.transform.matrix;
  for (const SliceOutline& outline : section.outlines) {
    // An empty outline has no first vertex to read.
    if (outline.endVertex == outline.firstVertex) continue;
    const MVec2f p = section.vertices[outline.firstVertex].planePoint;
    probes.push_back({s[0] * p.x + s[4] * p.y + s[12], s[1] * p.x + s[5] * p.y + s[13]});
  }
}

// Whether both sides of two plugs have disjoint sections.
bool plugsDisjoint(const SlicePlug& a, const SlicePlug& b) {
  // Sides are compared like for like because side 0 of every plug goes into its cap's first-side
  // part and side 1 into the second-side part.
  return a.SideSlices(0).IsDisjointFromOtherSlices(b.SideSlices(0)) &&
         a.SideSlices(1).IsDisjointFromOtherSlices(b.SideSlices(1));
}

}  // namespace

void SlicePlug::Initialize(int32_t plugId, const TempJSMesh& solid, const TempJSMesh& cavity, const MOrthoMat4f& matrix,
                           bool below) {
  // Clear leaves underlyingCap at −1, so the next Update searches for the cap.
  Clear();
  id = plugId;
  solidMesh.Initialize(solid, matrix);
  cavityMesh.Initialize(cavity, matrix);
  extrudeBelow = below;
}

void SlicePlug::UpdateMeshes(const TempJSMesh& solid, const TempJSMesh& cavity, const MOrthoMat4f& matrix) {
  // Because this goes through Initialize, both sections are emptied and the cap is forgotten.
  Initialize(id, solid, cavity, matrix, extrudeBelow);
}

void SlicePlug::Clear() {
  solidMesh.Clear();
  cavityMesh.Clear();
  solidSlices.Clear();
  cavitySlices.Clear();
  id = -1;
  underlyingCap = -1;
}

void SlicePlug::InvalidateSlicing() {
  solidSlices.Clear();
  cavitySlices.Clear();
  InvalidateUnderlyingCap();
}

void SlicePlug::UpdatetExtrudeBelow(bool below) {
  if (below == extrudeBelow) return;
  InvalidateUnderlyingCap();
  extrudeBelow = below;
}

void SlicePlug::UpdateTransform(const MOrthoMat4f& matrix, const SlicePlane& plane, bool reslice) {
  if (reslice) {
    InvalidateSlicing();
    solidMesh.transform.Initialize(matrix);
    // Both meshes keep sharing one model matrix.
    cavityMesh.transform = solidMesh.transform;
    return;
  }
  InvalidateUnderlyingCap();
  // The motion from the sliced position to the new one, in the plane's frame;
  // the identity tests keep an unmoved plug exact.
  const MOrthoMat4f motion = Compose(matrix, solidMesh.transform.inverse);
  const MOrthoMat4f inPlane = IsIdentity(plane.transform.matrix) || IsIdentity(motion)
                                  ? motion
                                  : Compose(Compose(plane.transform.inverse, motion), plane.transform.matrix);
  solidSlices.transform.Initialize(inPlane);
  cavitySlices.transform = solidSlices.transform;
}

void SlicePlug::Update(const SlicePlane& plane, const SliceMesh& cut) {
  // The plug is cut by the unbounded plane.
  SlicePlane unbounded = plane;
  // An empty outline makes the plane unbounded.
  unbounded.outline.clear();
  std::vector<MVec3f> planePositions;
  solidSlices.Update(solidMesh, unbounded, planePositions);
  cavitySlices.Update(cavityMesh, unbounded, planePositions);
  // A known cap is kept even when reslicing has changed the sections.
  if (underlyingCap != -1) return;
  std::vector<MVec2f> probes;
  plugAppendProbes(solidSlices, probes);
  plugAppendProbes(cavitySlices, probes);
  if (probes.empty()) {
    // Both sections are empty, so the plug does not reach the plane and stands on no cap.
    underlyingCap = 0;
    return;
  }
  std::vector<int32_t> caps;
  cut.slices.FindUnderlyingCaps(caps, probes);
  // caps has one entry per probe and probes is not empty, so caps[0] exists. For example, caps {3,
  // 3, 0} fails onOneCap and gives 0.
  const int32_t cap = caps[0];
  const bool onOneCap = std::all_of(caps.begin(), caps.end(), [cap](int32_t c) { return c == cap; });
  const bool crossesCap = cap != 0 && (solidSlices.IsIntersectingCapInOtherSlices(cut.slices, cap) ||
                                       cavitySlices.IsIntersectingCapInOtherSlices(cut.slices, cap));
  underlyingCap = onOneCap && !crossesCap ? cap : 0;
}

void SlicePlugs::Clear() {
  plugs.clear();
  plugCaps.clear();
  capsCount = 0;
}

void SlicePlugs::InvalidateUnderlyingCaps(bool keepPlugCaps) {
  if (!keepPlugCaps) {
    for (const std::unique_ptr<SlicePlug>& plug : plugs) plug->InvalidateUnderlyingCap();
    capsCount = 0;
  }
  plugCaps.clear();
}

void SlicePlugs::InvalidateSlicing() {
  for (const std::unique_ptr<SlicePlug>& plug : plugs) plug->InvalidateSlicing();
  plugCaps.clear();
}

void SlicePlugs::Update(const SlicePlane& plane, const SliceMesh& cut) {
  for (const std::unique_ptr<SlicePlug>& plug : plugs) plug->Update(plane, cut);
  // After invalidation every plug starts undecided.
  if (plugCaps.empty()) plugCaps.assign(plugs.size(), -1);
  capsCount = static_cast<int32_t>(cut.slices.groups.size());
  // Per group the plugs accepted on it, as ~plug.
  MSimpleLinkedListVector<MOrientedId> accepted(capsCount, static_cast<int32_t>(plugs.size()));
  for (size_t i = 0; i < plugs.size(); ++i) {
    if (plugCaps[i] != -1) continue;
    const int32_t cap = plugs[i]->underlyingCap;
    if (cap <= 0 || cap >= capsCount) {
      // Here std::min keeps −1 undecided and turns 0 or an out-of-range group into 0. With
      // capsCount 5, a cap of 7 gives 0.
      plugCaps[i] = std::min(cap, 0);
      continue;
    }
    bool disjoint = true;
    // The walk stops at the first accepted plug that overlaps.
    for (int32_t item = accepted.heads[cap]; item != -1 && disjoint; item = accepted.items[item].next) {
      disjoint = plugsDisjoint(*plugs[i], *plugs[accepted.items[item].value.Index()]);
    }
    if (!disjoint) {
      plugCaps[i] = 0;
      continue;
    }
    accepted.PushFront(cap, MOrientedId{~static_cast<int32_t>(i)});
    plugCaps[i] = cap;
  }
}

void SlicePlugs::UpdateUnderlyingCapsValidity() {
  // This is a single pass: losing a plug marks its cap only for the refused entries after it, so
  // earlier refusals on that cap stay 0.
  std::vector<uint8_t> capKeepsPlugs(capsCount, 1);
  const auto isCap = [this](int32_t c) { return c >= 1 && c < capsCount; };
  for (size_t i = 0; i < plugCaps.size(); ++i) {
    int32_t& entry = plugCaps[i];
    const int32_t cap = plugs[i]->underlyingCap;
    if (isCap(entry) && entry != cap) {
      capKeepsPlugs[entry] = 0;
      entry = -1;
    } else if (entry == 0 && (cap == -1 || (isCap(cap) && !capKeepsPlugs[cap]))) {
      entry = -1;
    }
  }
}

int32_t SlicePlugs::AddPlug(int32_t id, const TempJSMesh& solid, const TempJSMesh& cavity, const MOrthoMat4f& matrix,
                            bool extrudeBelow, int32_t index) {
  // Built before it joins the list, so that a view it refuses changes nothing.
  auto plug = std::make_unique<SlicePlug>();
  plug->Initialize(id, solid, cavity, matrix, extrudeBelow);
  const auto count = static_cast<int32_t>(plugs.size());
  // With 3 plugs, index −1 or 5 gives position 3, and index 1 shifts the old plugs 1 and 2 up.
  const int32_t position = index < 0 || index > count ? count : index;
  plugs.insert(plugs.begin() + position, std::move(plug));
  return position;
}

void SlicePlugs::ReorderPlugs(const int32_t* ids) {
  const bool tableIds = std::all_of(plugs.begin(), plugs.end(), [](const std::unique_ptr<SlicePlug>& plug) {
    return plug->id >= 0 && plug->id <= kPlugTableLargestId;
  });
  if (!tableIds) {
    for (size_t k = 0; k < plugs.size(); ++k) {
      const auto found = std::find_if(plugs.begin() + k, plugs.end(),
                                      [&](const std::unique_ptr<SlicePlug>& plug) { return plug->id == ids[k]; });
      // An id not found leaves position k as it is. The search starts at k so that plugs already
      // placed stay put.
      if (found != plugs.end()) std::swap(plugs[k], *found);
    }
    return;
  }
  std::vector<int32_t> positionOfId(kPlugTableLargestId + 1, -1);
  for (size_t i = 0; i < plugs.size(); ++i) positionOfId[plugs[i]->id] = static_cast<int32_t>(i);
  std::vector<std::unique_ptr<SlicePlug>> reordered;
  reordered.reserve(plugs.size());
  for (size_t k = 0; k < plugs.size(); ++k) {
    const bool known = ids[k] >= 0 && ids[k] <= kPlugTableLargestId && positionOfId[ids[k]] >= 0;
    // Moving a plug out leaves a null pointer behind, so a repeated id finds null and moves
    // nothing twice.
    if (known && plugs[positionOfId[ids[k]]]) reordered.push_back(std::move(plugs[positionOfId[ids[k]]]));
  }
  // Plugs that ids did not name (ids not as required) keep their order after
  // the named ones rather than being lost.
  for (std::unique_ptr<SlicePlug>& plug : plugs) {
    if (plug) reordered.push_back(std::move(plug));
  }
  plugs.swap(reordered);
}

}  // namespace volcore
