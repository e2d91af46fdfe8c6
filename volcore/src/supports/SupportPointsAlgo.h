// The support point engine: takes one triangle mesh and a transform into a
// working space in which +Z is the build direction, classifies the faces by
// how far they point down, finds the local minima and the overhang groups, and
// places support points on them, either by spreading seeds over every group
// (Poisson spreading) or by projecting a grid under the groups. One engine
// serves one computation on one thread; it borrows the mesh buffers and never
// writes them.
//
// Calling order: Initialize, ComputeOverhangGroups, then one of
// ComputePointsByPoissonSpreading (read supportPoints) or
// ComputePointsByGridProjection (read the grid results). Settings are read by
// the operation that uses them, so they may be set any time before it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "T3D/MBoundingBox.h"
#include "T3D/MIndexedTriangle.h"
#include "T3D/MMat4f.h"
#include "T3D/MMesh.h"
#include "T3D/MMeshReference.h"
#include "T3D/MOrthoMat4f.h"
#include "T3D/MTopoCache.h"
#include "T3D/MVec2f.h"
#include "T3D/MVec2i.h"
#include "T3D/TVec3.h"

namespace volcore {

namespace kernels {
class AABB;
}
struct TempJSMesh;

// The unit octahedron used as a debug marker solid (vertices on the axes,
// triangles counter-clockwise seen from outside), and the process-wide list of
// debug points that the grid projection empties at every run.
extern const MVec3f s_sphereVertices[6];
extern const MIndexedTriangle s_sphereIndices[8];
extern std::vector<MVec3f> g_debugPts;

// A hierarchy of XY boxes over a list of 3D boxes, every inner node with two
// children; used to find the overlapping boxes of many overhang groups.
class GroupsBVHTree2D {
 public:
  struct Node {
    MBoundingBox2f box;
    // Leaf: index of its box in the input list (second unused). Inner node:
    // slots of the left and right child. While a node is split: its first
    // leaf slot and leaf count.
    int32_t first = 0;
    int32_t second = 0;
  };

  // Slots 0 .. n-1 are the leaves (permuted by the build), slot n the root,
  // then the inner nodes.
  std::vector<Node> nodes;
  int32_t nodeCount = 0;
  int32_t leafCount = 0;
  int32_t root = -1;

  // Back to the empty state, storage kept.
  void clear();
  // Builds the hierarchy over the XY part of the boxes; needs two or more.
  void build(const std::vector<MBoundingBox3f>& boxes);
};

class SupportPointsAlgo {
 public:
  struct SupportPoint {
    MVec3f position;  // working space
    MVec3f normal;    // unit vertex normal of the refined group mesh
    int32_t vertex;   // vertex of the refined group mesh for a minimum's point, else -1
  };

  // Bits of faceFlags. After ComputeOverhangGroups every face has exactly one
  // of OverhangFace, SlopedFace and ClearFace.
  enum FaceFlag : uint8_t {
    OverhangFace = 0x01,  // normal within overhangAngle of straight down
    PromotedFace = 0x02,  // sloped face grouped like an overhang face
    SlopedFace = 0x04,    // within slopeAngle of straight down, not an overhang
    ClearFace = 0x08,     // every other face, degenerate faces included
    GroupedMark = 0x10,   // belongs to an overhang group
    VisitMark = 0x20,     // listed around the current minimum candidate
  };

  class PoissonSpreadingAlgo;

  // The spreading of seeds over one refined group mesh. The per-group driver
  // calls initialize, addInitialSeeds, processSeed for every getSeed() until it
  // is negative, then finalize.
  class ISpreadingStrategy {
   public:
    virtual ~ISpreadingStrategy() = default;
    virtual void initialize(PoissonSpreadingAlgo* algo) = 0;
    virtual void addInitialSeeds() = 0;
    virtual void addSeed(int vertex) = 0;
    virtual int getSeed() = 0;
    virtual void processSeed(int seed) = 0;
    virtual void finalize() = 0;
  };

  // One overhang group cut out into its own mesh, refined until no edge is
  // longer than sqrt(maxEdgeLengthSq), weighted by the local spacing and
  // spread by a strategy.
  class PoissonSpreadingAlgo {
   public:
    // Spacing values and the four replaceable steps; the defaults call the
    // default operations of the algorithm they are given.
    struct Options {
      float maxEdgeLengthSq = 0.25f;
      float minSpacing = 2.0f;
      float maxSpacing = 5.0f;
      // Carried along; the algorithms read only minimaRadiusSq. Whoever sets
      // one sets both.
      float minimaRadius = 16.0f;
      float minimaRadiusSq = 256.0f;
      std::function<bool(PoissonSpreadingAlgo*)> GeneratePointsWeight = [](PoissonSpreadingAlgo* algo) {
        return algo->DefaultGeneratePointsWeight();
      };
      std::function<float(PoissonSpreadingAlgo*, int32_t)> GetWeightForPoint =
          [](PoissonSpreadingAlgo* algo, int32_t vertex) { return algo->DefaultGetWeightForPoint(vertex); };
      std::function<bool(PoissonSpreadingAlgo*)> GenerateSupportsPointsByWeight = [](PoissonSpreadingAlgo* algo) {
        return algo->DefaultGenerateSupportsPointsByWeight();
      };
      // The caller owns the returned strategy.
      std::function<ISpreadingStrategy*(PoissonSpreadingAlgo*)> CreateSpreadingStrategy =
          [](PoissonSpreadingAlgo* algo) { return algo->DefaultCreateSpreadingStrategy(); };
    };

    MMesh groupMesh;  // working space, own vertex numbering; refined in place
    MTopoCache topology;
    std::vector<MVec3f> minimaPositions;  // the engine's minima that are vertices of this group
    std::vector<int32_t> minimaVertices;  // their vertices in groupMesh, same order
    std::vector<float> weights;           // squared local spacing per vertex
    std::vector<SupportPoint> supportPoints;
    std::unique_ptr<ISpreadingStrategy> strategy;  // of the last run
    int32_t baseVertexCount = 0;                   // vertex count before the last refinement
    Options options;

    // Refinement, strategy, weights, spreading.
    bool GeneratePoints();
    // Refines groupMesh and topology; always true. Positions and numbering do
    // not depend on the threads. Throws OperationError for a vertex that is
    // not finite or a refined mesh that would pass 50 million triangles.
    bool TesselateMesh();
    bool DefaultGeneratePointsWeight();
    float DefaultGetWeightForPoint(int32_t vertex);
    // Spacing from the nearest minimum within minimaRadius, else -1.
    float GetWeightFromMinima(const MVec3f& p) const;
    bool DefaultGenerateSupportsPointsByWeight();
    ISpreadingStrategy* DefaultCreateSpreadingStrategy();
  };

  // Breadth-first spreading: a seed covers the vertices reachable from it that
  // lie closer than the local spacing; the first vertices beyond become seeds;
  // every seed still uncovered at the end becomes a support point.
  class SimpleSpreadingStrategy : public ISpreadingStrategy {
   public:
    // Bits of vertexStates.
    enum VertexState : uint8_t {
      CoveredVertex = 0x01,
      QueuedVertex = 0x02,
      SeedVertex = 0x04,
    };

    std::vector<int32_t> seeds;
    std::vector<int32_t> queue;
    std::vector<uint8_t> vertexStates;
    int32_t initialSeedCount = 0;  // seeds that came from local minima
    int32_t nextSeed = 0;
    PoissonSpreadingAlgo* algo = nullptr;  // borrowed

    void initialize(PoissonSpreadingAlgo* algo) override;
    void addInitialSeeds() override;
    void addSeed(int vertex) override;
    int getSeed() override;
    void processSeed(int seed) override;
    void finalize() override;
  };

  // One candidate support of one grid cell: a raster sample of an overhang
  // face, or an overhang minimum.
  struct SupportItem {
    int32_t next;   // next (older) item of the same cell, -1 at the end
    int32_t group;  // merged group index
    // The sampled triangle; for a minimum, the complement of its position
    // in minimaVertices.
    int32_t source;
    float tipZ;     // height of the sample or minimum, rounded down to a multiple of 0.001
    MVec2f sample;  // grid position of the sample, in cell coordinates
  };

  // Input space, borrowed; under a mirror its triangles are
  // workingTriangles, wound to face out of the placed solid.
  MMeshReference mesh;
  const MIndexedTriangle* inputTriangles = nullptr;  // the faces as given, which the query tree holds
  std::vector<MIndexedTriangle> workingTriangles;    // empty unless the matrix mirrors
  const TempJSMesh* jsMesh = nullptr;                // borrowed; read by the grid projection only
  MOrthoMat4f matrix;                                // input space to working space
  MOrthoMat4f inverseMatrix;                         // working space to input space
  bool matrixInvertible = false;                     // false: inverseMatrix means nothing
  std::vector<MVec3f> vertices;                      // working space, one per input vertex
  MTopoCache topology;
  std::vector<MVec3f> gridGroupPoints;
  std::vector<MVec3f> gridOrigins;
  std::vector<SupportPoint> supportPoints;
  std::vector<std::pair<MVec3f, MVec3f>> gridSupports;  // (tip, base)
  std::vector<int32_t> gridSupportGroups;
  std::vector<MVec2f> gridGroupSizes;
  std::vector<MVec2i> gridGroupSteps;
  int32_t vertexMaskMode = 0;       // 1: the three vertex marks must share a bit, else any mark
  std::vector<uint8_t> vertexMask;  // empty or one per vertex
  std::vector<uint8_t> faceFlags;   // FaceFlag bits per triangle
  std::vector<MVec3f> minimaPositions;
  std::vector<int32_t> minimaVertices;  // ascending
  std::vector<int32_t> faceGroups;      // 0 = none, 1 .. groupCount
  int32_t groupCount = 0;
  int32_t mergedGroupCount = 0;
  std::vector<int32_t> groupMerge;  // merged group (0-based) of group g + 1 at index g
  std::vector<MBoundingBox3f> mergedGroupBoxes;
  std::vector<MMesh> overhangMeshes;   // refined group meshes, input space
  std::vector<uint32_t> vertexColors;  // 0xRRGGBB per vertex
  std::vector<int16_t> facePolygroups;
  std::vector<MVec3f> markerVertices;  // input space
  std::vector<MIndexedTriangle> markerTriangles;
  // Progress sink, borrowed; null = silent. Must accept concurrent calls.
  const std::function<void(int)>* progress = nullptr;
  int32_t gridSubdivisions = 10;
  float overhangAngle = 45.0f;  // degrees from straight down
  float slopeAngle = 89.0f;
  float minimumNearHeight = 0.1f;
  float minimumFarHeight = 1.0f;
  float minimumRadius = 2.0f;
  float minGroupArea = 1.0f;
  float gridCellSize = 5.0f;
  float markerRadius = 2.0f;
  int32_t mergeGroups = 0;
  PoissonSpreadingAlgo::Options options;
  bool keepGroupsApart = false;

  // Set-up. Both forms need every index of the mesh inside the vertex range:
  // the topology build writes through the indices. The TempJSMesh form refuses
  // a view whose index check failed (TempJSMesh::RequireValidIndices) and a
  // matrix that cannot place a model (RequirePlacement); a caller of the
  // reference form passes only checked indices. The matrix may be any
  // affine map (its projective row is not read); inverseMatrix is its
  // general inverse, unless it has none (matrixInvertible). Under a mirror
  // the working faces are wound the other way round (workingTriangles).
  void Initialize(const TempJSMesh& js, const MOrthoMat4f& m);
  void Initialize(const MMeshReference& ref, const MOrthoMat4f& m, const TempJSMesh* js);

  // Classification, minima and groups; always true.
  bool ComputeOverhangGroups();
  // True when at least one group produced its points. Throws OperationError,
  // before refining, when the overhang area over the minimum spacing squared
  // passes a million points; leaves out a point within 1e-5 of one before it.
  bool ComputePointsByPoissonSpreading();
  // Throws OperationError for settings out of range, a matrix without an
  // inverse, or a Mesh record without a query tree of these buffers.
  bool ComputePointsByGridProjection();
  // Per-triangle labels of the (optionally merged) groups; false without triangles.
  bool FillPolygroupsFromOverhangArea();
  // Joins groups whose boxes overlap in XY (box g is the box of group g + 1);
  // fills groupMerge and mergedGroupBoxes and returns the merged group count.
  int32_t MergeOverlapingGroups(const std::vector<MBoundingBox3f>& groupBoxes);
  // One algorithm per group (index g - 1 for group g); always true.
  bool GeneratePoissonSpreadingAlgosByGroup(std::vector<PoissonSpreadingAlgo>& algos);

  // Debug products.
  bool FillColorsFromOverhangArea();
  bool FillColorsFromMinima();
  bool BuildSupportPointsSpheres();
  bool BuildMinimaSpheres();
  bool BuildPointSpheres(const std::vector<MVec3f>& points);
  bool BuildPointSpheres(const std::vector<SupportPoint>& points);
  bool BuildOverhangMeshes();
  // Drops trailing marker octahedra from the view's counts.
  static bool RemovePointSpheres(MMeshReference& view);

  // Empties the per-computation vectors, keeping their storage.
  void Clear();

  // Sends trunc(percent) to progress unless it equals the last value any
  // engine sent.
  void updateProgress(float percent) const;

  // Where a vertical support dropped from point (input space) along
  // direction lands on the model: of the faces that look back at the point
  // and lie below it, the hit nearest to it, carried through matrix
  // (MOrthoMat4f or MMat4f) into the caller's space, where "below" is
  // judged; true with that hit in result, else result unchanged and true
  // only when its z is above 0. Throws OperationError unless jsMesh's Mesh
  // holds a query tree built from the buffers of mesh.
  template <class M>
  bool GetZMinForCellPoint(const MVec3f& point, const MVec3f& direction, MVec3f& result, M matrix) const;

 private:
  // Steps of ComputeOverhangGroups.
  void ClassifyFaces();
  // Per vertex: minimum mark (no neighbour strictly lower) and overhang mark.
  void MarkVertices(std::vector<uint8_t>& minimumMarks, std::vector<uint8_t>& overhangMarks) const;
  void SearchMinima(const std::vector<uint8_t>& minimumMarks, const std::vector<uint8_t>& overhangMarks,
                    std::vector<int32_t>& faceList);
  // Lists the faces around candidate v and grows the list over the edges near
  // it; true when v is accepted as a minimum. corners is scratch room.
  bool AcceptMinimum(int32_t v, std::vector<int32_t>& faceList, std::vector<int32_t>& corners);
  // One growth pass over faceList; returns false when an overhang face was
  // reached and blocks.
  bool GrowAroundMinimum(int32_t v, float heightBand, bool overhangBlocks, std::vector<int32_t>& faceList);
  void PromoteMaskedFaces();
  void GroupFaces(std::vector<int32_t>& faceList);
  // Calls visit(t) for every other triangle on the edge of half-edge h.
  template <class Visit>
  void ForEachEdgeNeighbour(int32_t h, Visit&& visit) const;
  std::vector<MBoundingBox3f> ComputeGroupBoxes() const;

  // The passes of ComputePointsByGridProjection.
  class GridProjection;
  // Support bases under grid cells. A hit of a ray on a face that looks back
  // at the ray's start: its ray parameter and the hit point carried into the
  // caller's space, height rounded down there to a multiple of 0.001.
  struct BaseHit {
    float t;
    MVec3f point;
  };
  // A ray for a base starts this far beyond its point, in units of its
  // direction, so that a face through the point is not its own base.
  static constexpr float kRayStartOffset = 1e-4f;
  // Heights of tips and bases are kept rounded down to a multiple of 0.001.
  static float RoundDownHeight(float z);
  // The query tree of jsMesh's Mesh record when it was built from the buffers
  // of mesh; throws OperationError otherwise.
  std::shared_ptr<const kernels::AABB> RequireQueryTree() const;
  // The back-facing hits of the ray from origin along direction at t > 0,
  // nearest first.
  template <class M>
  void CollectBaseHits(const kernels::AABB& tree, const MVec3f& origin, const MVec3f& direction, const M& matrix,
                       std::vector<BaseHit>& hits) const;
  // GetZMinForCellPoint on a tree RequireQueryTree returned.
  template <class M>
  bool GetZMinForCellPoint(const kernels::AABB& tree, const MVec3f& point, const MVec3f& direction, MVec3f& result,
                           const M& matrix) const;
};

}  // namespace volcore
