// The plugs of a planar cut. A plug is a pair of meshes standing across the
// cut plane on one closed cap and merged into the two parts the cap
// separates: on one side the solid mesh is added unchanged, on the other the
// cavity mesh is added turned inside out, leaving a hollow. Both are cut by
// the unbounded plane like the cut mesh; only their portion on one side is
// used (below the plane when the plug extrudes below, above it otherwise) and
// their sections become extra holes in the cap fills.
//
// Side of the plane: the second side is where a corner lies strictly below
// the plane (its side bit set in faceCodes), the first side the rest. Side 0
// of a plug goes into the first-side part of its cap, side 1 into the
// second-side part; the solid mesh lands on the side away from which the plug
// extrudes, the cavity mesh on the side into which it extrudes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "T3D/MOrthoMat4f.h"
#include "mesh/TempJSMesh.h"
#include "planarcut/InputMesh.h"
#include "planarcut/SliceMesh.h"
#include "planarcut/SlicePlane.h"
#include "planarcut/Slices.h"

namespace volcore {

struct SlicePlug {
  // Both meshes share one model matrix and borrow their views' buffers (see
  // InputMesh); both sections share one transform: the in-plane motion of the
  // plug since it was sliced.
  InputMesh solidMesh;
  InputMesh cavityMesh;
  Slices solidSlices;
  Slices cavitySlices;
  // Chosen by the caller; −1 after Clear.
  int32_t id = 0;
  // The group of the cut section the plug stands on; 0 none, −1 not yet found.
  int32_t underlyingCap = 0;
  // Whether the portions on the second side of the plane are used.
  bool extrudeBelow = true;

  // Clear, then takes the two views (borrowed) under one model matrix. Throws
  // as InputMesh::Initialize.
  void Initialize(int32_t plugId, const TempJSMesh& solid, const TempJSMesh& cavity, const MOrthoMat4f& matrix,
                  bool below);
  // Initialize with the current id and direction.
  void UpdateMeshes(const TempJSMesh& solid, const TempJSMesh& cavity, const MOrthoMat4f& matrix);
  void Clear();
  // Empties both sections and forgets the cap.
  void InvalidateSlicing();
  void InvalidateUnderlyingCap() { underlyingCap = -1; }
  int32_t GetUnderlyingCap() const { return underlyingCap; }
  // A new direction forgets the cap; the current one changes nothing.
  void UpdatetExtrudeBelow(bool below);
  // reslice: the meshes take the new model matrix and are sliced again at the
  // next Update. Otherwise the sections stay and take the motion from the
  // sliced position to the new one, expressed in the plane's frame (meant for
  // motions within the plane).
  void UpdateTransform(const MOrthoMat4f& matrix, const SlicePlane& plane, bool reslice);
  // Slices both meshes by the unbounded plane when their sections are empty,
  // then, unless already known, finds the cap of the cut section the plug
  // stands on: the one under every probe point (the first vertex of every
  // section outline), provided neither section crosses that cap's outlines.
  void Update(const SlicePlane& plane, const SliceMesh& cut);

  // The mesh and section of plug side 0 (into the cap's first-side part) or 1.
  const InputMesh& SideMesh(int side) const { return IsCavitySide(side) ? cavityMesh : solidMesh; }
  const Slices& SideSlices(int side) const { return IsCavitySide(side) ? cavitySlices : solidSlices; }
  // Whether that side uses the cavity mesh, added turned inside out.
  bool IsCavitySide(int side) const { return (side == 0) != extrudeBelow; }
};

struct SlicePlugs {
  // In the caller's order. Held by pointer: a plug's meshes cannot move.
  std::vector<std::unique_ptr<SlicePlug>> plugs;
  // Per plug the cap group it is accepted on (0 none, −1 to be decided);
  // empty while not computed.
  std::vector<int32_t> plugCaps;
  // The cut section's group count when Update last ran; 0 after a reset.
  int32_t capsCount = 0;

  // Drops every plug.
  void Clear();
  // After a new cut mesh or cap selection (keepPlugCaps false: every plug's
  // cap and the caps count are forgotten) or a plug edit (true); plugCaps is
  // emptied either way.
  void InvalidateUnderlyingCaps(bool keepPlugCaps);
  // After a new plane: every plug is sliced again at the next Update.
  void InvalidateSlicing();
  // Updates every plug, then decides the undecided entries of plugCaps in
  // plug order: a plug is accepted on its cap when both of its sides are
  // disjoint from those of every plug already accepted there, else on none.
  // Decided entries stay, and are not tested against the new ones.
  void Update(const SlicePlane& plane, const SliceMesh& cut);
  // Sends back to undecided every plug whose cap changed since it was
  // accepted, and every plug refused on a cap that has since lost one.
  void UpdateUnderlyingCapsValidity();

  // The list edits behind PlanarCutAlgo's plug operations.
  // Appends a plug and moves it to position index (negative: the end; at most
  // the former count), the plugs from there on moving up; returns its position.
  int32_t AddPlug(int32_t id, const TempJSMesh& solid, const TempJSMesh& cavity, const MOrthoMat4f& matrix,
                  bool extrudeBelow, int32_t index);
  // Puts the plug with id ids[k] at position k; ids holds every plug's id once.
  void ReorderPlugs(const int32_t* ids);
};

}  // namespace volcore
