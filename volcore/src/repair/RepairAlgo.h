// The quick-repair engine behind fillHole: a plain object built for one repair
// that copies a mesh in, deletes invalid, duplicated, invisible and isolated
// faces, splits non-manifold edges, reverses misoriented surfaces and closes
// holes, working in place on its own lists and on the topology cache it takes
// over from its caller.
//
// Conventions shared by the passes (the topology cache's, applied to
// meshTriangles):
// - Corner c is position c % 3 of face c / 3; its vertex is the c-th integer
//   of meshTriangles. Half-edge c runs from the vertex of corner c to the
//   vertex of corner nextCorner(c).
// - topology.oppositeHalfEdges holds per half-edge its partner (>= 0) on a
//   manifold, consistently oriented edge; its own complement on a border;
//   otherwise the complement of the next member of the ring of half-edges on
//   the same edge (two members of one direction: non-orientable; three or
//   more: non-manifold).
// - A face marked deleted holds the complements of its three indices; it
//   counts as deleted when its first index is negative.
//
// The passes are split by theme: RepairPasses.cpp (faces and edges),
// RepairGroups.cpp (face groups, visibility, orientation, isolated surfaces),
// RepairHoles.cpp (outlines and hole closing), RepairAlgo.cpp (entry points
// and the pass loop).
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "T3D/MIndexedTriangle.h"
#include "T3D/MMeshReference.h"
#include "T3D/MTopoCache.h"
#include "T3D/TVec3.h"

namespace volcore {

class RepairAlgo {
 public:
  // A connected face patch joined by manifold, consistently oriented edges.
  struct Group {
    static constexpr uint32_t kFrontSeen = 0x1;
    static constexpr uint32_t kBackSeen = 0x10000;

    // Sum of the areas of the group's faces.
    float area = 0;
    // frontSeen in the low 16 bits, backSeen in the high 16 bits, each 0 or 1;
    // 0 exactly when the group is invisible.
    uint32_t visibility = 0;

    bool frontSeen() const { return (visibility & 0xFFFF) != 0; }
    bool backSeen() const { return (visibility >> 16) != 0; }
  };

  // A loop of border or ring half-edges in walking order; each ends where the
  // next starts.
  struct Outline {
    std::vector<int32_t> halfEdges;
    // The group of the face of its first live half-edge; -1 until
    // groupConnectedOutlines sets it.
    int32_t group = -1;
  };

  // One vertex of the hole being closed.
  struct HoleVertex {
    int32_t vertex = 0;
    // The edge to the next hole vertex: the complement of the outline
    // half-edge that starts here, or, once a cut replaced it, the index (>= 0)
    // of the cut's half-edge in holeTriangles.
    int32_t edge = 0;
    // Positions of the next and previous hole vertices in holeVertices.
    int32_t nextIndex = 0;
    int32_t prevIndex = 0;
    // Unit normal of the surface around the vertex, zero when undefined.
    MVec3f normal;
    // The hole's interior angle at the vertex, 0 to 2 pi.
    float angle = 0;

    // Recomputes angle from the positions of this vertex and its two hole
    // neighbours, the vertex normal and the hole normal.
    void updateAngle(const RepairAlgo& repair);
  };

  // Settings.
  bool deleteIsolatedSurfaces = false;
  float isolatedSurfaceThreshold = 1.5f;
  bool reverseMisorientedSurfaces = true;
  bool deleteInvisibleSurfaces = true;
  bool fillHoles = true;
  // The largest number of passes.
  int32_t nmaxPass = 8;

  // Counters of one repair (see Repair).
  int32_t invalidFacesCount = 0;
  int32_t duplicatedFacesCount = 0;
  int32_t invisibleFacesCount = 0;
  int32_t deletedFacesCount = 0;
  int32_t reorientedFacesCount = 0;
  int32_t closedHolesCount = 0;
  int32_t borderEdgesSolvedCount = 0;
  int32_t nonManifoldEdgesSolvedCount = 0;
  int32_t nonOrientableEdgesSolvedCount = 0;

  // The mesh being repaired.
  std::vector<MVec3f> meshVertices;
  std::vector<MIndexedTriangle> meshTriangles;
  // The half-edge cache of meshTriangles.
  MTopoCache topology;
  // Loops of border or ring half-edges.
  std::vector<Outline> outlines;
  std::vector<Group> groups;
  // The group of each face, -1 for none.
  std::vector<int32_t> faceGroups;
  // Per outline, the next outline through the same vertices.
  std::vector<int32_t> outlineTwins;
  // Per group plus one: start of the group's block in groupOutlineLists.
  std::vector<int32_t> groupOutlineOffsets;
  // Per group: its outline count, then its outline indices ascending.
  std::vector<int32_t> groupOutlineLists;
  // Largest outline count of one group; -1 when there are no outlines.
  int32_t maxOutlinesPerGroup = -1;
  // The outline being closed.
  std::vector<HoleVertex> holeVertices;
  // The triangles closing the current hole, three vertex indices each;
  // half-edge j of the hole is corner j of this list.
  std::vector<int32_t> holeTriangles;
  // Per hole half-edge: the complement of the outline half-edge it faces, the
  // hole half-edge it faces, or -1 while its partner is still to be found.
  std::vector<int32_t> holeOpposites;
  // Unit normal of the current hole.
  MVec3f holeNormal;
  // The vertex jitter of this repair: a fixed seed makes repairs repeatable,
  // and one generator per repair keeps concurrent repairs apart.
  std::mt19937 jitterGenerator{kJitterSeed};

  // Entry points, called in this order.
  // Copies the mesh in (initMesh), then exchanges the repair's empty topology
  // with `cache`, so that the repair works on the cache the caller held.
  void Init(int32_t floatCount, int32_t intCount, const float* positions, const int32_t* indices, MTopoCache& cache);
  // Runs the pass loop as the settings ask and sets the counters.
  void Repair();

  // Replaces meshVertices and meshTriangles by copies of the buffers.
  void initMesh(int32_t floatCount, int32_t intCount, const float* positions, const int32_t* indices);

  // Passes on faces and edges (RepairPasses.cpp).
  // Builds what is still empty of topology for meshTriangles.
  void BuildTopologyCache();
  // Empties topology, then builds it afresh.
  void RebuildTopologyCache();
  // Marks the faces with two equal indices deleted; returns their count.
  int32_t markInvalidTrianglesAsDeleted();
  // Among live faces on the same three vertices keeps one of each winding (the
  // highest face index) and marks the others deleted; returns their count.
  int32_t markDuplicatedTrianglesAsDeleted();
  // Drops marked faces (with compact), filling each gap with the last live
  // face; returns the number of faces dropped.
  int32_t removeTrianglesMarkedAsDeleted(bool compact, bool updateTopology);
  // Splits non-manifold edges by giving fans of faces their own vertex
  // copies; true when copies were made.
  bool resolveNonManifoldEdges_level1();
  // Re-points the fans of outline vertices shared beyond the outline to new
  // vertex indices, listing their sources and fan sizes for
  // addDuplicatedPoints.
  void detachOutlinePoints(int32_t outline, std::vector<int32_t>& sources, std::vector<int32_t>& counts);
  // Appends jittered copies of the source vertices and moves their corner
  // counts (with move, away from the sources); false when sources is empty.
  bool addDuplicatedPoints(const std::vector<int32_t>& sources, const std::vector<int32_t>& counts, bool move);
  // Turns the corner lists of topology back into a per-vertex count table
  // (largest valence -1), so that vertices can be added and re-pointed
  // cheaply; does nothing while there are no corner lists.
  void cornerListsToCounts();

  // Face groups, visibility and orientation (RepairGroups.cpp).
  // Fills faceGroups and groups (with areas), then tests their visibility.
  void groupConnectedFaces();
  // Sets the visibility word of every group from per-pixel depth lists.
  void testGroupsVisibility();
  // Reverses the faces of the groups whose visibility word says seen from
  // their back side only (their back samples outnumber their front ones);
  // returns their count.
  int32_t reverseMisorientedGroups();
  // Marks the faces of invisible and isolated groups deleted; returns their
  // count.
  int32_t checkIsolatedSurfaces();
  // Area of the face with these three vertex indices.
  float computeTriangleArea(const int32_t* corners) const;
  // Sum of the areas of the triangles of holeTriangles.
  float computeHoleArea() const;

  // Outlines and hole closing (RepairHoles.cpp).
  // Rebuilds outlines; true when there is at least one.
  bool buildOutlines();
  // Sets each outline's group and builds the per-group outline blocks.
  void groupConnectedOutlines();
  // True when one of the half-edges is a border half-edge.
  bool outlineHasSomeBorderEdges(const std::vector<int32_t>& outline) const;
  // True when the outline is not empty and all its half-edges are border
  // half-edges.
  bool outlineHasBorderEdgesOnly(const std::vector<int32_t>& outline) const;
  // Closes every border-only outline; returns the number of holes closed.
  int32_t closeHoles();
  // Prepares holeVertices and holeNormal for the outline of these
  // half-edges; false for an empty outline.
  bool initHole(int32_t count, const int32_t* halfEdges);
  // Fills holeTriangles and holeOpposites by ear clipping the prepared hole;
  // the mesh is not touched.
  void closeHole();
  // Appends the hole's triangles to the mesh and links them into topology.
  void appendHole(int32_t group);
  // Rotates outlines to start at their smallest vertex and links outlines
  // through the same vertices in outlineTwins.
  void sortOutlines();

  // Half-edge navigation and mesh access.
  static int32_t nextCorner(int32_t c) { return 3 * (c / 3) + (c + 1) % 3; }
  static int32_t prevCorner(int32_t c) { return 3 * (c / 3) + (c + 2) % 3; }
  int32_t* corners() { return meshTriangles.empty() ? nullptr : &meshTriangles[0][0]; }
  const int32_t* corners() const { return meshTriangles.empty() ? nullptr : &meshTriangles[0][0]; }
  int32_t startVertex(int32_t h) const { return corners()[h]; }
  int32_t endVertex(int32_t h) const { return corners()[nextCorner(h)]; }
  int32_t vertexCount() const { return static_cast<int32_t>(meshVertices.size()); }
  int32_t faceCount() const { return static_cast<int32_t>(meshTriangles.size()); }
  int32_t cornerCount() const { return 3 * faceCount(); }
  MMeshReference meshReference() const {
    return {vertexCount(), faceCount(), meshVertices.data(), meshTriangles.data()};
  }
  // One jitter step: between one and 256 millionths.
  float nextJitter();
  // Whether the passes over the faces run on threads of their own: for a few
  // thousand faces starting the threads costs more than the pass.
  bool threadedPasses() const { return faceCount() >= kThreadedPassFaces; }

 private:
  static constexpr std::mt19937::result_type kJitterSeed = 20240611;
  static constexpr int32_t kThreadedPassFaces = 16384;

  // The passes after the invalid faces are marked (`marked` of them): each
  // drops marked faces, splits non-manifold edges, and closes holes; the
  // first also sorts out face groups. Ends with the topology built.
  void runPasses(int32_t marked);
  // Drops the `marked` faces marked deleted, counts them as deleted and
  // rebuilds the topology.
  void dropMarkedFaces(int32_t marked);
};

}  // namespace volcore
