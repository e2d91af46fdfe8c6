// The closed meshes of a planar cut: one per merged part, holding the part's
// input vertices and whole triangles, the section vertices and the pieces of
// the triangles crossed by every closed cap on its border, the portions of
// the plugs standing on those caps and the cap fills. The two sides of a cap
// each get their own copy of the section vertices, so that every mesh is
// closed by itself. Points of a cap that stand for one place (a run of equal
// points along an outline, and the input vertex on the plane they coincide
// with) are one vertex, so that no piece and no fill triangle is left
// without area.
//
// Every pass first counts what each chunk adds to each mesh, then gives the
// chunks their ranges one after the other; the meshes are then allocated
// once at their final size and every pass writes straight into its range.
// The blocks of the chunks follow each other in chunk order, so that the
// items keep their input order and one cut always gives the same meshes.
#pragma once

#include <cstdint>
#include <vector>

#include "T3D/MIndexedTriangle.h"
#include "T3D/MOrthoMat4f.h"
#include "T3D/TVec3.h"
#include "planarcut/Transform.h"

namespace volcore {

struct PlanarCutAlgo;
struct SliceMesh;
struct SlicePlugs;
struct InputMesh;
struct Slices;

// The motion of a section within the plane in model space: the section's
// matrix S taken from the plane's frame (P.matrix · S · P.inverse), or S
// itself when S or the plane's matrix is the identity (bit for bit).
MOrthoMat4f SectionInPlaneMatrix(const MOrthoMat4f& sectionMatrix, const Transform& plane);

// Where a point of the cut mesh's model space goes in the output: the
// section's motion in the plane, seen from the mesh's model space
// (model.inverse · M · model.matrix, skipped when either is the identity),
// then the output matrix.
MOrthoMat4f CutPlacementMatrix(const MOrthoMat4f& sectionMatrix, const Transform& plane, const Transform& model,
                               const MOrthoMat4f& outputMatrix);

class Meshing {
 public:
  // Vertex and triangle counts while a pass counts, start offsets (and then
  // write cursors) after its claim.
  struct OffsetInMesh {
    int32_t vertexOffset = 0;
    int32_t triangleOffset = 0;

    void Initialize() { *this = Zero(); }
    static const OffsetInMesh& Zero() { return s_zeroOffset; }
    static const OffsetInMesh s_zeroOffset;
  };

  // One OffsetInMesh per chunk of a threaded pass, and one for the
  // sequential work after it.
  struct ExtendedOffsetInMesh {
    std::vector<OffsetInMesh> perThread;
    OffsetInMesh total;

    void Initialize(int threads);
  };

  // Per merged part: the chunks' blocks of whole input vertices and
  // triangles, then in `total` the start (and write cursor) of the part's
  // section vertices and crossing pieces.
  struct MeshPart : ExtendedOffsetInMesh {};

  // A copy of an input vertex in a merged part other than its first one: a
  // vertex where parts touch without sharing an edge.
  struct VertexCopy {
    int32_t vertex = 0;
    int32_t part = 0;
    // Its index in that part's mesh, once written.
    int32_t index = 0;
  };

  struct MeshParts {
    std::vector<MeshPart> parts;
    // Per input vertex: first the merged part of its first copy (0 for a
    // vertex no triangle uses), then its index in that part's mesh.
    std::vector<int32_t> vertexPart;
    // Per input vertex: whether it has copies in further parts.
    std::vector<uint8_t> vertexCopied;
    // Per chunk of the vertex passes: every copy of the copied vertices
    // (the first one included), ordered by vertex, then part.
    std::vector<std::vector<VertexCopy>> copies;

    void Initialize(int partCount, int vertexCount, int threads);
    // The index in part `part`'s mesh of input vertex `vertex`, once the
    // vertex pass has written it; `chunkSize` is that pass's.
    int32_t VertexIndex(int32_t vertex, int32_t part, int32_t chunkSize) const;
  };

  // The merged parts on the first and the second side of a cap.
  struct CapGroups {
    int32_t firstSide = 0;
    int32_t secondSide = 0;
  };
  // Both sides in part 0: never a cap to close.
  static constexpr CapGroups s_invalidCapGroups{0, 0};

  // One side of a closed cap: the vertices its points take in its part's
  // mesh, the fill of that side, with vertex indices of that mesh (an input
  // vertex as −1 − its index until the input vertices are placed), and
  // where the fill goes in that mesh.
  struct CapPart {
    int32_t part = 0;
    // Only triangleOffset is used.
    OffsetInMesh offset;
    std::vector<MIndexedTriangle> triangles;
    // Per point of the cap's outlines, in group order: one of the side's own
    // section vertices (0, 1, …, counted from the side's first) or, as
    // −1 − its index, the input vertex it coincides with. The equal points
    // of a run along an outline share one.
    std::vector<int32_t> pointVertices;
    int32_t sectionVertexCount = 0;

    void Initialize(int partIndex);
  };

  struct CapParts {
    // The cap's group in the section.
    int32_t group = 0;
    // Indices into plugParts of the plugs standing on this cap.
    std::vector<int32_t> plugs;
    // Per point of the cap's outlines, the first point of its run of equal
    // points (EqualPointRuns).
    std::vector<int32_t> pointRuns;
    // 0: the first side of the cap, 1: the second.
    CapPart sides[2];

    void Initialize(int groupIndex, CapGroups capSides);
  };

  struct ResultingMesh {
    std::vector<MVec3f> vertices;
    std::vector<MIndexedTriangle> triangles;
    // Vertices and triangles claimed so far.
    OffsetInMesh counts;

    void Initialize();
    void Allocate();
  };

  // One side of a plug on a closed cap: the part receiving it, the chunks'
  // blocks of kept plug vertices and triangles, in `total` the first section
  // vertex and crossing piece, and the side's bit in its vertex mark bytes.
  struct PlugPart {
    int32_t part = 0;
    ExtendedOffsetInMesh offsets;
    uint8_t markBit = 0;
    uint8_t* vertexMarks = nullptr;

    void Initialize(int partIndex, int threads);
  };

  struct PlugParts {
    int32_t plugIndex = 0;
    // Side 0 goes into the cap's first-side part, side 1 into its second.
    PlugPart sides[2];

    void Initialize(int plug, CapGroups capSides, int threads);
  };

  // Builds one mesh per merged part of the cut (brought up to date by the
  // caller); vertices are placed in the input mesh's model space, then
  // mapped by outputMatrix. Returns the number of meshes, 0 when the cut has
  // no merged part (nothing is built then). Throws OperationError when a cap
  // fill cannot be triangulated.
  int32_t Remesh(const PlanarCutAlgo& algo, const MOrthoMat4f& outputMatrix);

  // The meshes after Remesh, one per merged part.
  std::vector<ResultingMesh>& ResultingMeshes() { return resultingMeshes_; }

  // The steps of Remesh, in this order.
  bool Initialize(const PlanarCutAlgo& algo);
  void PrepareMeshParts(const SliceMesh& sliceMesh);
  void PreparePlugParts(const SlicePlugs& slicePlugs);
  void PrepareCapParts(const PlanarCutAlgo& algo);
  void Allocate();
  void AddMeshParts(const SliceMesh& sliceMesh, const Transform& plane, const MOrthoMat4f& outputMatrix);
  void AddPlugParts(const SlicePlugs& slicePlugs, const Transform& plane, const Transform& main,
                    const MOrthoMat4f& outputMatrix);
  void AddCapParts(const SliceMesh& sliceMesh);

 private:
  int32_t threadCount_ = 0;
  MeshParts meshParts_;
  std::vector<PlugParts> plugParts_;
  std::vector<CapParts> capParts_;
  std::vector<ResultingMesh> resultingMeshes_;
  // Mark bytes of the plug sides' vertices, one vector shared by up to
  // eight sides (one bit each).
  std::vector<std::vector<uint8_t>> plugVertexMarks_;
};

}  // namespace volcore
