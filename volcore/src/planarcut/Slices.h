// The section of a cut mesh by the cut plane: the closed outlines in which the
// plane meets the mesh, which of them bound material and which are holes, and
// how they group into caps (one outer outline with the holes inside it).
//
// 2D coordinates are plane coordinates (the frame of SlicePlane, after the
// mesh's own matrix); 3D positions are in the mesh's model space. A mesh
// vertex lies on the second side of the plane when its plane z is below 0,
// on the first side otherwise (a vertex on the plane is on the first side).
// A vertex nearer the plane than float rounding can tell (roundingLength) is
// taken to lie exactly on it, so that a face or a row of vertices lying in
// the plane lies on one side, whatever way rounding scatters it (nearer on
// flat faces at a shallow angle to the plane: SetPlanePositions); and
// vertices on the plane lie on the second side where the model touches the
// plane from below there (SettleVerticesOnPlane), so that no piece of no
// volume is cut off.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "T3D/MBoundingBox.h"
#include "T3D/MVec2f.h"
#include "T3D/TVec3.h"
#include "planarcut/InputMesh.h"
#include "planarcut/SegmentGridProxy.h"
#include "planarcut/SlicePlane.h"
#include "planarcut/Transform.h"

namespace volcore {

// The outlines [firstOutline, endOutline) of `outlines`.
struct SliceGroup {
  int32_t firstOutline = 0;
  int32_t endOutline = 0;
};

struct SliceOutline {
  // Its vertices [firstVertex, endVertex) of `vertices`; the last joins the first.
  int32_t firstVertex = 0;
  int32_t endVertex = 0;
  // Before grouping: the outer outline holding it (its own index for an outer
  // outline), −1 while unknown; after grouping: its group's outer outline.
  int32_t outer = -1;
  // −1 kept, not yet grouped; 0 discarded; g ≥ 1 its group.
  int32_t group = -1;
  // A hole bounding a cap of its own (the first outline of its group): a
  // cavity crossing the outlines of bodies (lying across crossing bodies, or
  // coming out of its own), or lying in another cavity's inside. Its cap
  // takes the cavity out of the section: its fill faces the other way.
  bool inward = false;
};

struct SliceVertex {
  // The cut point in the mesh's model space.
  MVec3f position;
  // The same point in plane coordinates.
  MVec2f planePoint;
  // The mesh half-edge the point lies on, running from the first side to the
  // second; its triangle is the one the outline crosses from this vertex to
  // the next.
  int32_t entryHalfEdge = 0;
  // The half-edge of that triangle through which the outline leaves it.
  int32_t exitHalfEdge = 0;
  // The mesh vertex lying on the plane that the point is (an end of its entry
  // half-edge, or of the point it was merged into); −1 for a point inside an
  // edge, even one that rounds to the position of an end a hair off the
  // plane.
  int32_t meshVertex = -1;
};

// faceCodes bits of a triangle.
enum SliceFaceCode : uint8_t {
  // Corner k on the second side: bit k (1, 2, 4).
  FaceCornersOnSecondSide = 0x07,
  // After the slicing, a copy of bit 0x01, so that bits k and k + 1 give the
  // sides of the two ends of half-edge 3t + k.
  FaceFirstCornerRepeated = 0x08,
  // During the slicing: visited by the chaining; afterwards: crossed by a
  // kept outline.
  FaceCrossedByOutline = 0x10,
};

// Whether segment a→b crosses segment p→q: the line of a→b separates p from
// q, and their meeting point lies strictly inside a→b. Segments sharing an end
// point never cross, nor do segments that touch within `touching`: an end of
// one lying within that distance of the other's line (segments running along
// each other, or one ending on the other, up to rounding).
bool SegmentsCross(MVec2f a, MVec2f b, MVec2f p, MVec2f q, float touching = 0);

// The half-edge through which the section walk arriving through `exit` (a
// half-edge from the second side of the plane to the first, in plane
// coordinates) goes on where its edge is held by more than two triangles:
// those holding it the other way leave the cut point there, those holding
// it this way arrive at it, and each arriving segment is paired with a
// leaving one so that every outline keeps to its own material (bodies
// welded along the edge stay apart). −1 where none leaves or none is paired
// with `exit`.
int32_t PairedHalfEdgeAcrossRing(const InputMesh& mesh, const std::vector<MVec3f>& planePositions, int32_t exit);

// Even-odd test of p against a closed polygon: crossings to the left of p,
// each edge taken over a y interval open at its lower end and closed at its
// upper end; horizontal edges never count.
bool PointInsidePolygon(MVec2f p, const MVec2f* polygon, size_t count);

struct SliceHoleCandidate;

struct Slices {
  // Entry 0 is the reserved empty group; group g ≥ 1 is the cap that JS
  // numbers g − 1.
  std::vector<SliceGroup> groups;
  // After grouping only the kept outlines, each group's contiguous, its outer
  // outline first.
  std::vector<SliceOutline> outlines;
  std::vector<SliceVertex> vertices;
  // Frame of this section relative to the plane: the identity for a cut.
  Transform transform;
  // One SliceFaceCode byte per mesh triangle.
  std::vector<uint8_t> faceCodes;
  // Box of the plane points of every vertex slot.
  MBoundingBox2f bounds = MBoundingBox2f::s_invalidBoundingBox;
  // The largest vertex count of an outline: the stride of segment ids.
  int32_t maxOutlineSize = 0;
  // Mean squared 2D length of the outline segments (sizes the grid).
  float meanSegmentLength2 = 0;
  SegmentGridProxy segmentGrid;
  // Pairs of outlines (indices before grouping, the lower first) whose
  // segments cross: overlapping bodies, each capped on its own; a pair of
  // one outline crosses itself. Sorted.
  std::vector<std::pair<int32_t, int32_t>> crossingOutlines;
  // The distance below which float rounding of the plane coordinates cannot
  // tell points apart (from the magnitudes of the mesh, its matrix and the
  // plane): mesh vertices nearer the plane lie on it, and an outline
  // enclosing no more area than this wide a band along it encloses none.
  float roundingLength = 0;
  // Whether the last slicing found outlines enclosing area within the plane's
  // reach and none of them bounds material (each crosses itself or runs the
  // wrong way round, and no outer outline takes it): every one was dropped.
  bool lostEveryOutline = false;

  // Slices the mesh when the section holds no group besides the reserved
  // one; otherwise returns at once, planePositions untouched. After a
  // slicing, planePositions holds every mesh vertex in plane coordinates
  // (z the signed distance). Throws OperationError, leaving the section
  // cleared, when kept outlines cross where no cap can hold them apart
  // (DetectHoles, CrossingOutlinesCapApart).
  void Update(const InputMesh& mesh, const SlicePlane& plane, std::vector<MVec3f>& planePositions);
  // Only the reserved group left; everything else emptied, storage kept.
  void Clear();
  // The number of vertices of a group's outlines (0 without outlines).
  int32_t GetVertexCountInGroup(int32_t group) const;
  // Whether a group is the cap of a cavity's outline alone (SliceOutline::
  // inward): it bounds no material, and no plug stands on it.
  bool IsCavityCap(int32_t group) const;

  // Queries of a built section (SliceQueries.cpp). Points of another section
  // are mapped into this one's frame through both transforms.
  // inside becomes one byte per point (points taken as they are): 1 when the
  // point lies inside an odd number of the outlines [firstOutline,
  // endOutline) by the even-odd rule; endOutline < 0 means every outline.
  void TestIfPointsAreInside(std::vector<char>& inside, const std::vector<MVec2f>& points, int32_t firstOutline,
                             int32_t endOutline) const;
  // caps becomes, per point (in the plane's frame), the last group g ≥ 1
  // whose outlines hold it, or 0; cavity caps hold no point.
  void FindUnderlyingCaps(std::vector<int32_t>& caps, const std::vector<MVec2f>& points) const;
  // The first group g ≥ 1 whose outlines hold the point, or 0; cavity caps
  // hold no point.
  int32_t FindUnderlyingCap(MVec2f point) const;
  // Whether a segment of other's outlines (or of those of its group `group`,
  // which must exist) crosses a segment of this section's outlines.
  bool IsIntersectingOtherSlices(const Slices& other) const;
  bool IsIntersectingCapInOtherSlices(const Slices& other, int32_t group) const;
  // Whether no outline of either section starts inside the other section and
  // no segments of the two cross.
  bool IsDisjointFromOtherSlices(const Slices& other) const;

  // The steps of Update, in this order.
  void SliceMesh(const InputMesh& mesh, const SlicePlane& plane, std::vector<MVec3f>& planePositions);
  void BuildIntersectionGridProxy();
  void InvalidateOutlinesOutOfPlane(const SlicePlane& plane);
  // False when a hole lies inside two outer outlines that cross each other:
  // which body it hollows, the section cannot tell.
  bool DetectHoles();
  // False when a kept outline crosses itself or two kept outlines that cross
  // each other share a cap: no cap can hold them.
  bool CrossingOutlinesCapApart() const;
  void BuildGroups();
  void CleanUpFacesBitmask();

 private:
  // Steps of SliceMesh: the side of the vertices on the plane, the side codes
  // of every triangle (returns the number of crossed triangles), the
  // chaining of the cut points into outlines, the cut points themselves and
  // the sizes of the outlines.
  // Takes the vertices on the plane (z 0), in increasing order, and returns
  // the contacts: those held by flat regions facing both ways (bodies welded
  // there, touching across the plane), in increasing order.
  std::vector<int32_t> SettleVerticesOnPlane(const InputMesh& mesh, const std::vector<int32_t>& onPlane,
                                             std::vector<MVec3f>& planePositions) const;
  // Step of SettleVerticesOnPlane: the side that the flat regions of
  // triangles lying in the plane claim for their vertices, by the way they
  // face (kSliceClaimed... bits in `claims`, one byte per vertex).
  void SettleFlatRegions(const InputMesh& mesh, const std::vector<MVec3f>& planePositions,
                         const std::vector<int32_t>& onPlane, std::vector<uint8_t>& claims) const;
  int32_t ClassifyFaces(const InputMesh& mesh, const std::vector<MVec3f>& planePositions);
  void ChainOutlines(const InputMesh& mesh, const std::vector<MVec3f>& planePositions);
  void ComputeCutPoints(const InputMesh& mesh, const std::vector<MVec3f>& planePositions);
  // Points of an outline closer to the point before them than the rounding
  // length take that point's place (the later ones that of the first):
  // rounding cannot tell them apart, and a cap face between them and a far
  // point would have no area and a side left to rounding.
  void MergeCloseCutPoints();
  // An outline enclosing no area (a path along edges lying in the plane and
  // back) is discarded.
  void DiscardOutlinesWithoutArea();
  // An outline whose cut points are all contacts (on the plane, on the first
  // side) runs where a body touches the plane and a body welded to it across
  // the plane: it crosses no volume, and is discarded. Cutting there would
  // leave a sheet of no volume, facing both ways, in the part beyond.
  void DiscardOutlinesAlongContacts(const InputMesh& mesh, const std::vector<int32_t>& contacts);
  void ComputeStatistics();
  // The ends of the outline segment with the given grid id.
  MVec2f SegmentStart(int64_t segment) const;
  MVec2f SegmentEnd(int64_t segment) const;
  // Whether two outlines (indices before grouping) cross each other.
  bool OutlinesCross(int32_t a, int32_t b) const;
  // Step of DetectHoles: the holes lying in another hole's inside rather
  // than in the material of the outer outline that took them bound caps of
  // their own.
  void CapNestedHolesAlone(const std::vector<SliceHoleCandidate>& holes, const std::vector<MBoundingBox2f>& boxes);
  // Whether a segment of other's outlines [firstOutline, endOutline), mapped
  // into this frame, crosses one of this section's outlines.
  bool IsCrossedByOutlines(const Slices& other, int32_t firstOutline, int32_t endOutline) const;
};

}  // namespace volcore
