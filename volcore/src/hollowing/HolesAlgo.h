// The drain-hole cutter of one Geometry. It holds a working copy of a model
// mesh (optionally joined with a second shell, such as the inner wall of a
// hollowed model) moved into a working space, its half-edge topology, the
// ring of pieces every loaded triangle has been split into and the list of
// deleted triangles. Each hole traces its section outline around the two
// places where its axis crosses the wall, cuts the mesh along them, deletes
// what lies inside and joins the two outlines by a tube; a hole that fails is
// undone from three undo records and retried smaller.
//
// Corners and half-edges: corner 3t + k is slot k of triangle t and names the
// half-edge from slot k to slot (k + 1) mod 3. The opposite list of the
// topology holds, per half-edge, the half-edge running the other way on the
// same edge, ~h for a border half-edge h, and on any other edge a ring in
// which each member holds the complement of the next one.
//
// Life cycle: empty (constructed, Clear) -> ready (Initialize with a mesh) ->
// DoHole any number of times -> finalized (Finalize: the compact output mesh
// in input space, topology out of date) -> Clear or Initialize.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "T3D/MMesh.h"
#include "T3D/MOrthoMat4f.h"
#include "T3D/MTopoCache.h"
#include "T3D/MVec2f.h"
#include "T3D/TVec3.h"
#include "hollowing/meetingUnion.h"
#include "hollowing/uniteOverlappingBodies.h"
#include "mesh/TempJSMesh.h"

namespace volcore {

// The section of a hole: a square, or a regular polygon standing for a round
// hole. Values from JS other than Square select the polygon.
enum class HoleType : int32_t { Round = 0, Square = 1 };

// One record of the cleaning step: an outline vertex and its place along the
// section, sorted by compareHoleVertices.
struct SortedHoleVertex {
  int32_t index = 0;
  int32_t removed = 0;
  float position = 0;
  float height = 0;

  // By position, then by index.
  static bool compareHoleVertices(const SortedHoleVertex& a, const SortedHoleVertex& b);
};

// Where the line P + s A crosses a triangle: the barycentric weights of
// corners 1 and 2 times det, det, and s times det.
struct LineCrossing {
  double u = 0;
  double v = 0;
  double det = 0;
  double t = 0;
};

// Tests the line P + s A against the triangle (V0, V1, V2) in double
// precision, either winding. A triangle seen edge-on (|det| <= 1e-6) is
// never crossed; otherwise the line crosses it when none of its three
// barycentric weights is below -slack (0: the closed triangle).
bool LineCrossesTriangle(const MVec3d& P, const MVec3d& A, const MVec3d& V0, const MVec3d& V1, const MVec3d& V2,
                         double slack, LineCrossing& crossing);

struct HolesAlgo {
  struct HolesOptions {
    // Attempts continue while the first radius stays above (1 - maxShrink)
    // times the requested one; both radii shrink by shrinkFactor after each.
    float maxShrink = 0.25f;
    float shrinkFactor = 0.95f;
    // The plug outline runs this far inside the hole outline.
    float plugClearance = 0.5f;
    // Most pieces visited in a ring of pieces.
    int32_t maxDispatchSteps = 1024;
    // Step budget of the fan search and of the walk between outline vertices.
    int32_t maxWalkSteps = 4096;
    // Limits of the radial walk to the first outline vertex: most steps, the
    // ring of recent half-edges it checks for a cycle, and the step count
    // after which it checks.
    int32_t maxStartSteps = 8192;
    int32_t walkHistorySize = 2048;
    int32_t cycleCheckSteps = 1024;
    // Most vertices of one outline.
    int32_t maxOutlineVertices = 32768;
  };

  // An undo record bound to one vector: the first old value of every entry
  // that existed when it was bound, recorded before the entry first changes.
  template <class T>
  struct Backup {
    struct Item {
      T value;
      int32_t index;
    };
    std::vector<T>* target = nullptr;
    // One bit per entry of the target at binding, set exactly for the
    // entries in items.
    std::vector<bool> touched;
    std::vector<Item> items;

    // Binds to target as it is now, with no records.
    void Bind(std::vector<T>& bound);
    // Records entry i before its first change; entries appended since
    // binding are not recorded. The old value is read with a checked access.
    void Record(int32_t i);
    // Cuts the target back to its size at binding (zero-filling a target
    // that shrank), writes every old value back and empties the records;
    // nothing when never bound.
    void Restore();
  };

  // The hole being cut, in working space.
  struct WorkHole {
    // Unit axes: column 0 the first section axis, column 1 the second, column
    // 2 the hole axis (drilling direction), column 3 a point on the axis.
    MOrthoMat4f frame;
    // Working space to hole space.
    MOrthoMat4f inverse;
    // The section polygon of unit size, in (axis 0, axis 1) coordinates.
    std::vector<MVec2f> section;
    // Lengths of the frame's three axis columns before normalising.
    float radii[3] = {0, 0, 0};

    // Takes the frame (normalising its axes), its inverse and the section.
    void Initialize(const MOrthoMat4f& holeFrame, HoleType type, int32_t segments);
    // Turns the section axes about the hole axis by angle (radians).
    void Turn(float angle);
  };

  // Where the hole axis crosses the surface. Raw (kind 0): barycentric
  // weights u, v of corners 1 and 2, ray parameter t, triangle index.
  // Resolved: the point (u, v, t) = (x, y, z) in working space and, by kind,
  // the corner at the hit vertex (1), the half-edge carrying it (2) or the
  // first corner 3t of the triangle it lies in (3).
  struct HitInfo {
    float u = 0;
    float v = 0;
    float t = 0;
    int32_t index = 0;
    int32_t kind = 0;
  };

  // Where a line parallel to the hole axis crosses a live face: the height
  // (hole space z) and whether the axis enters the solid there.
  struct AxisCrossing {
    double height = 0;
    bool entering = false;
  };
  // Per line, its crossings by increasing height.
  using LineCrossings = std::vector<std::vector<AxisCrossing>>;
  // The heights where a line enters and leaves the wall a cut took.
  struct TakenWall {
    double entry = 0;
    double exit = 0;
  };

  // One vertex of a traced outline.
  struct SliceVertex {
    int32_t vertex = -1;
    // Place along the section polygon: corner k at k, a point on side k at k
    // plus the fraction of the side; in [0, n) for n corners.
    float position = 0;
    // Height along the hole axis (hole space z).
    float height = 0;
    // Half-edge to the next outline vertex, and its opposite.
    int32_t halfEdge = -1;
    int32_t oppositeHalfEdge = -1;
    // How the outline leaves this vertex: +1 towards higher positions, -1
    // towards lower ones, 0 for a step along the hole axis.
    int32_t direction = 0;

    // The direction of current composed with its neighbours'.
    static int32_t GetComposedDirection(const SliceVertex& previous, const SliceVertex& current,
                                        const SliceVertex& next);
  };

  struct HoleOutline {
    // The closed loop, first vertex first.
    std::vector<SliceVertex> sliceVertices;
    bool isFront = false;
    // True for the hole outline, false for the plug outline inside it.
    bool isOuter = false;
  };

  struct HoleCap {
    HoleOutline outline;
    // Traced only when a plug is cut.
    HoleOutline plugOutline;
    bool isFront = false;
  };

  // The line of one section side in hole XY.
  struct Segment2fIntersector {
    MVec2f direction;
    // direction turned a quarter left.
    MVec2f normal;
    float offset = 0;
    float lengthSquared = 0;

    // With flip, direction, normal and offset are negated.
    void Initialize(const MVec2f& start, const MVec2f& end, bool flip);
  };

  struct WorkCorner {
    MVec3f position;
    float value = 0;
    // Hole space.
    MVec3f local;
    int32_t vertex = -1;
    int32_t halfEdge = -1;
  };

  // The current triangle of the outline walk: corner 1 the current vertex,
  // corners 0 and 2 the vertices before and after it.
  struct WorkTriangle {
    WorkCorner corners[3];

    void RotateLeft();
    WorkCorner IntersectNextHalfEdge(float v) const;
    bool TurnAroundCurrentPoint(const std::vector<int32_t>& opposite, int32_t stopHalfEdge);
  };

  // What the working mesh holds.
  enum class State { Empty, Ready, Finalized };

  HolesOptions options;
  // Borrowed views of the model mesh and the optional second shell, valid
  // from Initialize to the last DoHole; null when empty.
  TempJSMesh* mesh = nullptr;
  TempJSMesh* secondMesh = nullptr;
  // Input space to working space, and back.
  MOrthoMat4f matrix;
  MOrthoMat4f inverseMatrix;
  std::vector<MVec3f> vertices;
  // Three per triangle; a deleted triangle holds the complement of each index.
  std::vector<int32_t> triangles;
  // Receives the plug of the hole being cut; owned by DoHole's caller and
  // null outside DoHole and TestHole.
  MMesh* plug = nullptr;
  MTopoCache topology;
  // Ring of pieces: a loaded triangle that was never split points to itself;
  // the pieces of a split one form a closed ring. Patch and tube triangles
  // get no entry, so the list may be shorter than the triangles.
  std::vector<int32_t> nextPiece;
  WorkHole workHole;
  HitInfo frontHit;
  HitInfo backHit;
  // Triangles deleted by the cutting steps, in order of deletion.
  std::vector<int32_t> deletedFaces;
  // Sizes of vertices, triangles (in triangles) and deletedFaces when the
  // current hole started.
  int32_t savedVertexCount = 0;
  int32_t savedTriangleCount = 0;
  int32_t savedDeletedCount = 0;
  Backup<int32_t> nextPieceBackup;
  Backup<int32_t> trianglesBackup;
  Backup<int32_t> oppositeBackup;
  // Scratch of FinalizePlugMesh: per working vertex its plug vertex, -1
  // between calls.
  std::vector<int32_t> plugRemap;
  State state = State::Empty;
  // One flag per loaded face (the model's, then the second shell's): 1 for
  // the faces of a cavity no hole may open, as a body left out of the union
  // of the bodies around it reaches into it; empty when there is none. Set
  // after Initialize, emptied by Clear.
  std::vector<uint8_t> sealedFaces;
  // What laying the union of overlapping bodies over the model made of a
  // model face: kept as given, split into the kept pieces of its ring of
  // pieces (the face itself holds the first), or buried in another body and
  // deleted.
  enum class UnionFate : uint8_t { AsGiven, Split, Buried };
  // One per model face once a union is laid over the model (LayUnion);
  // empty otherwise, and emptied by Clear.
  std::vector<UnionFate> unionFates;
  // Whether the outline walk takes a crossing next to a section corner as
  // the corner (the first try at each size of a hole; the second takes every
  // crossing where it lies).
  bool snapCrossingsToCorners = true;

  HolesAlgo() = default;
  HolesAlgo(const HolesAlgo&) = delete;
  HolesAlgo& operator=(const HolesAlgo&) = delete;
  ~HolesAlgo();

  // Life cycle. Initialize starts over: it refuses a matrix that cannot
  // place a model (RequirePlacement: throws OperationError, nothing
  // changed), clears, checks that every index of both views addresses a
  // vertex of its view (else throws OperationError, leaving the state
  // empty), then loads the working mesh. Axes that are not orthogonal are
  // inverted in general; under a mirror the working faces are wound the
  // other way round, so that they face out of the placed solid, and the
  // finalized mesh and plugs are wound back as given.
  void Initialize(const MOrthoMat4f& inputToWorking, TempJSMesh* model, TempJSMesh* second);
  void InitializeMesh();
  // Lays the unions of groups of the model's bodies over the loaded model,
  // in place: the faces they drop are deleted or rewritten as their first
  // kept piece, the other pieces join the rings of pieces of their faces,
  // the crossing points are appended, and the edges around are linked
  // anew. The model's query tree still serves: a face it finds is on the
  // surface as far as LineMeetsSurface tells. Before any hole; false when
  // a piece is not known by a dropped face or the kept faces do not close
  // up, the working mesh then being unusable until the next Initialize.
  bool LayUnion(const std::vector<GroupUnion>& unions);
  // Whether the line P + s A (working space) that crosses model face `face`
  // (loaded numbering) there crosses the surface: always for a face the
  // union kept as given, never for one it buried, and for a split face when
  // the line crosses one of its pieces.
  bool LineMeetsSurface(int32_t face, const MVec3d& P, const MVec3d& A) const;
  // The components of the loaded model's faces (the second shell's left
  // aside) joined through edges, found from the topology.
  FaceComponents ModelComponents() const;
  // The faces across the loaded model's edges, as its topology holds them.
  FaceAdjacency ModelAdjacency() const { return {&topology.oppositeHalfEdges, matrix.Mirrors()}; }
  // Compacts the working mesh into vertices and triangles in input space.
  bool Finalize();
  bool FinalizeMesh();
  // Turns the plug's triangles over working vertices into a compact mesh in
  // input space; false when there is no plug.
  bool FinalizePlugMesh();
  void RestoreDeletedFaces();
  // Undoes every change since the current hole started.
  void RestoreBackup();
  void Clear();

  // Cuts one hole: 0 none (nothing changed), 1 at the requested radii, 2
  // shrunk. Throws OperationError outside the ready state, and when a mesh's
  // query tree was not built from its view's buffers (nothing changed).
  int32_t DoHole(const MOrthoMat4f& frame, HoleType type, int32_t segments, MMesh* plugMesh);
  // Whether the hole could be cut; the mesh is left unchanged.
  bool TestHole(const MOrthoMat4f& frame, HoleType type, int32_t segments, bool withPlug);
  // Casts the hole axis against the input meshes' query trees; true when it
  // enters and leaves the wall (frontHit, backHit).
  bool RaycastWorkingHole();
  // Whether frontHit or backHit (raw) lies on a face of a sealed cavity.
  bool OpensSealedCavity() const;

  // Hits.
  bool DispatchHit(HitInfo& hit) const;
  void ResolveHit(HitInfo& hit) const;

  // Outline slicing.
  bool Slice(HoleCap& cap, const HitInfo& hit, float r0, float r1, bool front);
  bool Slice(HoleOutline& outline, const HitInfo& hit, float r0, float r1, bool front, bool outer);
  int32_t StartSlicing(HoleOutline& outline, const HitInfo& hit, float r0, float r1, bool front, bool outer);
  int32_t ContinueSlicing(HoleOutline& outline, float r0, float r1, int32_t halfEdge);
  bool EndSlicing(HoleOutline& outline, float r0, float r1, int32_t halfEdge);

  // Splits and moves; each records the entries it changes in the backups.
  int32_t SplitTriangle(int32_t corner, const MVec3f& point);
  int32_t SplitNextHalfEdge(int32_t halfEdge, const MVec3f& point);
  int32_t SplitOppositeHalfEdge(int32_t corner, const MVec3f& point);
  void MoveHalfEdge(int32_t source, int32_t destination);
  bool UpdateHalfEdges(HoleOutline& outline) const;

  // Detaching, cleaning and connecting outlines.
  bool DetachHoleCap(HoleCap& cap);
  bool DetachHoleOutline(HoleOutline& outline);
  // Whether the triangle on the kept side of every edge of the outline is
  // still live: false when the flood got past the outline (an outline that
  // does not separate the surface, around a handle).
  bool OutlineKeepsItsOutside(const HoleOutline& outline) const;
  // Whether no live face made since the hole started reaches into the
  // section at radii r0, r1 (shrunk a little), seen along the axis: a cut
  // whose outlines did not take the whole section out of the wall leaves
  // faces there.
  bool SectionIsClear(float r0, float r1) const;
  // Whether the mesh is closed and 2-manifold by index around the hole: every
  // directed edge at a vertex made since the hole started or on one of the
  // two hole outlines occurs once among the live faces, and so does its
  // reverse.
  bool CutIsClosed(const HoleCap& front, const HoleCap& back) const;
  // Points of the section at radii r0, r1 (hole XY) where lines along the
  // axis sample a cut: the centre, and three quarters of the way out to
  // every corner and to the middle of every side.
  std::vector<MVec2f> SectionLines(float r0, float r1) const;
  // The live faces that the current hole changed, as they were when it
  // started (asFound: the faces it split or deleted) or as they are now (the
  // pieces left of them and the faces it made). The other faces are the
  // same before and after the hole.
  std::vector<MIndexedTriangle> FacesChangedByHole(bool asFound) const;
  // The faces that were there when the current hole started and whose
  // corners it has changed since, in increasing order.
  std::vector<int32_t> FacesWithCornersChanged() const;
  // The crossings of those lines with the faces; crossings of one sense
  // within `tolerance` of each other count once (a line through an edge or
  // a vertex meets every face there).
  LineCrossings CrossingsAlong(const std::vector<MVec2f>& lines, const std::vector<MIndexedTriangle>& faces,
                               double tolerance) const;
  // Whether a cut took exactly one wall of the surface it changed: every
  // line crosses the changed faces as it crossed them before, less one
  // entering crossing and the leaving one right after it. A line that loses
  // any other crossing, or meets a face it did not meet, shows a cut that
  // took more than one sheet of a folded surface or the wrong side of an
  // outline. Gives, per line, where it enters and leaves the wall taken.
  static bool CutTakesOneWall(const LineCrossings& before, const LineCrossings& after, double tolerance,
                              std::vector<TakenWall>& taken);
  // Whether no face of the loaded meshes (they have query trees; the faces
  // the cut changed are judged by CutTakesOneWall) stands across the wall
  // taken along any line: one would run through the tube, or float in it.
  bool NoSurfaceAcross(const std::vector<MVec2f>& lines, const std::vector<TakenWall>& taken, float tolerance) const;
  bool CleanHoleCap(HoleCap& cap);
  bool CleanHoleOutline(HoleOutline& outline);
  bool ConnectHoleCaps(HoleCap& front, HoleCap& back);
  bool ConnectHoleOutlines(HoleOutline& first, HoleOutline& second);

  // A hole frame from a prism-like marker mesh; false when it has no chain
  // of straight edges.
  static bool CreateHoleFromMesh(MOrthoMat4f& frame, int32_t& count, const TempJSMesh& marker);
  // Whole drain-hole jobs on a HolesAlgo of their own.
  static void Example_TestHoles(std::vector<int32_t>& results, TempJSMesh* model, TempJSMesh* second,
                                const std::vector<MOrthoMat4f>& frames, const HolesOptions& holesOptions, HoleType type,
                                int32_t segments, bool withPlug);
  static void Example_BuildHoles(MMesh& result, std::vector<MMesh>& plugs, TempJSMesh* model, TempJSMesh* second,
                                 const std::vector<MOrthoMat4f>& frames, const HolesOptions& holesOptions,
                                 HoleType type, int32_t segments, bool withPlug);

  // Half-edge arithmetic.
  static constexpr int32_t Next(int32_t e) { return 3 * (e / 3) + (e + 1) % 3; }
  static constexpr int32_t Prev(int32_t e) { return 3 * (e / 3) + (e + 2) % 3; }
  int32_t Opposite(int32_t e) const { return topology.oppositeHalfEdges[e]; }
  // Makes e and f each other's opposite, recording both entries first.
  void LinkHalfEdges(int32_t e, int32_t f);
  // Starts a hole: binds the three backups and remembers the vertex and
  // deletion counts that RestoreBackup returns to.
  void BeginHole();

 private:
  // The first piece of the ring of pieces from `start` that the line
  // P + s A crosses with the given slack (LineCrossesTriangle), its
  // crossing in `crossing`; -1 when none is.
  int32_t PieceCrossedBy(int32_t start, const MVec3d& P, const MVec3d& A, double slack, LineCrossing& crossing) const;
  // Whether the union laid over the model split this face (loaded numbering).
  bool SplitByUnion(int32_t face) const;
  // DoHole without finishing the plug: the result, with the hole left in the
  // mesh when it is not 0. Log lines only with logging.
  int32_t CutHole(const MOrthoMat4f& frame, HoleType type, int32_t segments, bool logging);
  // One attempt at radii r0, r1 from the dispatched hits.
  bool CutAttempt(HoleCap& front, HoleCap& back, const HitInfo& frontHitCopy, const HitInfo& backHitCopy, float r0,
                  float r1);
  // Undoes a failed attempt, the plug's triangles included.
  void UndoAttempt();
  // Writes a vertex into corner c, recording the old one.
  void SetCorner(int32_t c, int32_t vertex);
  // Writes new triangle corner / 3 (corner a multiple of 3) and inserts it
  // after piece `after` in the ring of pieces.
  void AddPiece(int32_t corner, std::array<int32_t, 3> pieceVertices, int32_t after);
  // The common start of the three splits: appends the point and room for two
  // triangles; returns the new vertex.
  int32_t BeginSplit(const MVec3f& point);
};

template <class T>
void HolesAlgo::Backup<T>::Bind(std::vector<T>& bound) {
  target = &bound;
  // Only the recorded entries have their bit set: clearing those keeps a
  // bind O(changes) instead of O(entries).
  for (const Item& item : items) touched[item.index] = false;
  items.clear();
  if (items.capacity() < 4096) items.reserve(4096);
  touched.resize(bound.size(), false);
}

template <class T>
void HolesAlgo::Backup<T>::Record(int32_t i) {
  if (i < 0 || static_cast<size_t>(i) >= touched.size() || touched[i]) return;
  touched[i] = true;
  items.push_back({target->at(i), i});
}

template <class T>
void HolesAlgo::Backup<T>::Restore() {
  if (!target) return;
  target->resize(touched.size());
  for (const Item& item : items) {
    (*target)[item.index] = item.value;
    touched[item.index] = false;
  }
  items.clear();
}

}  // namespace volcore
