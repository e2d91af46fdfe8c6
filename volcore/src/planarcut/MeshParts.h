// The parts of a cut mesh on each side of the plane. Every triangle has two
// halves, on the first and on the second side (2t + s for side s of triangle
// t); two halves share a part exactly when they belong to one closed piece
// once every cap is closed. Inner shells lying inside another part join the
// part around them. Part 0 is reserved and holds no half-face.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "T3D/MBoundingBox.h"
#include "T3D/TVec3.h"
#include "planarcut/InputMesh.h"
#include "planarcut/Slices.h"

namespace volcore {

struct MeshParts {
  // A part that may lie inside another one, with a point of it (in plane
  // coordinates), the number of the surrounding part's triangles that the
  // line from that point towards −x meets, and whether the point lies on one
  // of them (within rounding): a body touching the part from outside, where
  // the count says nothing.
  struct HollowingCandidate {
    int32_t part;
    MVec3f testPoint;
    int32_t crossings;
    int32_t touching;
  };
  // The points of a part that the containment test starts from: its corners
  // furthest along −x, +x, −y, +y, −z and +z, each off the plane where the
  // part has such a corner.
  static constexpr int kTestPointCount = 6;
  using TestPoints = std::array<MVec3f, kTestPointCount>;
  // The box of every merged part and its test points (measured for the
  // candidates only).
  struct PartShapes {
    std::vector<MBoundingBox3f> boxes;
    std::vector<TestPoints> testPoints;
  };

  // Set by SliceMesh::SetForceMergeParts, read by SliceMesh::Update.
  bool forceMergeParts = false;
  // Parts, part 0 included.
  int32_t partsCount = 0;
  int32_t mergedPartsCount = 0;
  // Two entries per triangle: the parts of its first-side and second-side halves.
  std::vector<int32_t> halfFaceParts;
  // While merging: union-find parents (a parent's index is below its
  // child's); afterwards the merged part of each part; empty while the
  // merging is out of date.
  std::vector<int32_t> mergedPartIds;
  // Side flags of each merged part (SliceMesh).
  std::vector<uint8_t> mergedPartFlags;

  // Rebuilds halfFaceParts and partsCount from the section and the mesh
  // vertices in plane coordinates; leaves the merging empty.
  void BuildHalfFaceParts(const InputMesh& mesh, const Slices& slices, const std::vector<MVec3f>& planePositions);
  // Empties everything but forceMergeParts.
  void Clear();
  // mergedPartIds becomes partsCount entries, entry i = i.
  void InitializeMergedParts();
  // Numbers the roots 0, 1, … in index order and gives every other part its
  // parent's merged part.
  void FinalizeMergedParts();
  // The root of a part, following parents without compressing the path.
  int32_t FindRoot(int32_t part) const;
  // Joins the sets of two parts: the larger root gets the smaller as parent.
  // Returns the root of the joined set.
  int32_t Union(int32_t a, int32_t b);

 private:
  // Steps of BuildHalfFaceParts: the parts of the half-faces connected over
  // the mesh, the joins of each cap's sides along its outlines, the joins of
  // inner shells to the part around them.
  void ConnectHalfFaces(const InputMesh& mesh, const Slices& slices, const std::vector<MVec3f>& planePositions);
  void JoinCapSides(const Slices& slices);
  void JoinInnerShells(const InputMesh& mesh, const Slices& slices, const std::vector<MVec3f>& planePositions);
  // Parts of JoinInnerShells: the boxes of the merged parts of the cap joins
  // (the half-faces taking those parts), the test points of the candidates,
  // and the crossings counted for each candidate in the lists of its
  // surrounding part.
  PartShapes MeasureMergedParts(const InputMesh& mesh, const Slices& slices, const std::vector<MVec3f>& planePositions);
  void MeasureTestPoints(const InputMesh& mesh, const Slices& slices, const std::vector<MVec3f>& planePositions,
                         PartShapes& shapes, std::vector<std::vector<HollowingCandidate>>& candidates) const;
  void CountShellCrossings(const InputMesh& mesh, const Slices& slices, const std::vector<MVec3f>& planePositions,
                           std::vector<std::vector<HollowingCandidate>>& candidates) const;
};

}  // namespace volcore
