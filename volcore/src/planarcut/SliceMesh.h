// The state of a planar cut kept between its JS calls: the cut mesh, its
// section and cap groups, the parts on each side of the cut and one state
// byte per cap. Update brings it up to date lazily, at three levels, each
// guarded by an emptiness test: a section with no cap besides the reserved
// group is sliced again (after a new mesh or plane); empty cap states call
// for new half-face parts; an empty merging (after a new selection or
// force-merge choice) is merged again, which also decides each cap's
// validity. A selection change therefore never re-slices the mesh.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "T3D/MOrthoMat4f.h"
#include "mesh/TempJSMesh.h"
#include "planarcut/InputMesh.h"
#include "planarcut/MeshParts.h"
#include "planarcut/SlicePlane.h"
#include "planarcut/Slices.h"

namespace volcore {

// Bits of a cap state byte.
enum CapState : uint8_t {
  // The cap is to be closed; every cap starts selected.
  CapSelected = 0x01,
  // Selected, and its two sides lie in different merged parts.
  CapValid = 0x02,
};

// Bits of a merged part's flag byte; (flags >> 5) & 3 is its class: 0 touches
// no valid cap, 1 only first sides, 2 only second sides, 3 both.
enum PartFlag : uint8_t {
  // Holds the first-side half of the crossing triangle of a valid cap.
  PartCappedFirstSide = 0x20,
  // Holds the second-side half of the crossing triangle of a valid cap.
  PartCappedSecondSide = 0x40,
};

// How often each level of Update did its work since construction.
struct SliceMeshWork {
  int64_t slicings = 0;
  int64_t halfFacePartBuilds = 0;
  int64_t mergings = 0;
};

struct SliceMesh {
  InputMesh inputMesh;
  // Group g ≥ 1 is the cap that JS numbers g − 1.
  Slices slices;
  MeshParts meshParts;
  // One CapState byte per group of slices (byte 0 always 0), or empty while
  // the slicing is newer than the cap states.
  std::vector<uint8_t> capStates;
  SliceMeshWork work;

  // Clear, then takes the view and its model matrix as the cut mesh (the
  // view's buffers are borrowed: see InputMesh).
  void Initialize(const TempJSMesh& view, const MOrthoMat4f& matrix);
  // Empties the cut mesh and everything derived from it.
  void Clear();
  // Empties the section, parts and cap states; the force-merge choice stays.
  void InvalidateSlicing();
  // Redoes what the last changes invalidated (see above). Throws
  // OperationError when the topology cache the cut mesh shares with its
  // Geometry has been rebuilt for other counts since the initialisation.
  void Update(const SlicePlane& plane);
  // Merging by class after the next Update: the merged parts touching valid
  // caps on the same sides become one. Always empties the merging.
  void SetForceMergeParts(bool merge);
  // Entry g − 1 selects cap g (non-zero: selected); the merging is emptied.
  // Without cap states (no Update since the last slicing) nothing is stored:
  // the next Update selects every cap. Returns false, changing nothing, when
  // the selection holds fewer entries than there are caps; extra entries are
  // ignored.
  bool SetCapsSelection(const std::vector<uint8_t>& selection);
  // Groups minus the reserved one.
  int32_t GetCapsCount() const;
  // One byte per cap state (none without cap states): 1 when the cap is valid.
  std::vector<uint8_t> GetCapsValidity() const;
  int32_t GetMergedPartsCount() const;

  // The steps of Update after the slicing: the parts of the two sides of
  // each cap, joined across the caps left open; the validity of the selected
  // caps and the side flags of the merged parts; the merging by class.
  void MergeParts();
  // The merged parts 1 .. count − 1 of each class become the first of that
  // class, renumbered 1, 2, … in order of first occurrence; merged part 0
  // stays. Validity is not recomputed.
  void MergePartsByClass();

 private:
  // The half-face parts on the first and on the second side of a cap: those
  // of the triangle its first outline's first vertex lies in.
  std::pair<int32_t, int32_t> CapSideParts(int32_t group) const;
  void RequireTopologyFits() const;
};

}  // namespace volcore
