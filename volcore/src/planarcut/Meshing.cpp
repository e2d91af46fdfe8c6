#include "planarcut/Meshing.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "frame/except.h"
#include "parallel/ParallelThreadCount.h"
#include "parallel/ScratchArray.h"
#include "parallel/parallel_for_loop.h"
#include "planarcut/PlanarCutAlgo.h"
#include "planarcut/Triangulate.h"

namespace volcore {

const Meshing::OffsetInMesh Meshing::OffsetInMesh::s_zeroOffset{};

namespace {

// Slots of a crossing piece: the crossed triangle's corners 0, 1, 2, then
// the section vertex where the outline enters it (cur) and the next one
// (nxt), where it leaves.
enum MeshingSlot : uint8_t { kCorner0, kCorner1, kCorner2, kCur, kNxt };
struct MeshingPieces {
  int count;
  uint8_t slots[2][3];
};
// By the side bits of the crossed triangle: its pieces on the second side
// and on the first side. Each piece keeps the turning of the triangle; the
// quadrilateral on the side of two corners is split along a fixed diagonal.
constexpr MeshingPieces kSecondSidePieces[8] = {
    {0, {}},
    {1, {{kCorner0, kNxt, kCur}}},
    {1, {{kCur, kCorner1, kNxt}}},
    {2, {{kCorner0, kCorner1, kNxt}, {kCorner0, kNxt, kCur}}},
    {1, {{kCorner2, kNxt, kCur}}},
    {2, {{kCorner0, kNxt, kCorner2}, {kCorner2, kNxt, kCur}}},
    {2, {{kCur, kCorner1, kNxt}, {kNxt, kCorner1, kCorner2}}},
    {0, {}},
};
constexpr MeshingPieces kFirstSidePieces[8] = {
    {0, {}},
    {2, {{kCorner1, kCorner2, kNxt}, {kCorner2, kCur, kNxt}}},
    {2, {{kCorner0, kCur, kNxt}, {kCorner0, kNxt, kCorner2}}},
    {1, {{kCorner2, kCur, kNxt}}},
    {2, {{kCorner0, kCorner1, kNxt}, {kCorner1, kCur, kNxt}}},
    {1, {{kCorner1, kCur, kNxt}}},
    {1, {{kCorner0, kCur, kNxt}}},
    {0, {}},
};

// Writes the pieces of one crossed triangle at `cursor`, which advances.
void meshingWritePieces(const MeshingPieces& pieces, const int32_t (&slotVertices)[5], MIndexedTriangle* triangles,
                        int32_t& cursor) {
  for (int p = 0; p < pieces.count; ++p) {
    const uint8_t* slots = pieces.slots[p];
    triangles[cursor++] = {{slotVertices[slots[0]], slotVertices[slots[1]], slotVertices[slots[2]]}};
  }
}

int32_t meshingChunkSize(int32_t count, int32_t threads) {
  return static_cast<int32_t>((static_cast<int64_t>(count) + threads - 1) / threads);
}

// Turns the chunks' counts of one field into the starts of their blocks in
// the mesh, chunk after chunk, so that the blocks follow the items' order.
void meshingClaimInChunkOrder(int32_t& counter, std::vector<Meshing::OffsetInMesh>& chunks,
                              int32_t Meshing::OffsetInMesh::*field) {
  for (Meshing::OffsetInMesh& chunk : chunks) counter += std::exchange(chunk.*field, counter);
}

uint8_t meshingSideBits(const Slices& slices, int32_t triangle) {
  return slices.faceCodes[triangle] & FaceCornersOnSecondSide;
}

// The merged part of the half of a triangle on one side (0 first, 1 second).
int32_t meshingHalfPart(const MeshParts& parts, int32_t triangle, int side) {
  return parts.mergedPartIds[parts.halfFaceParts[2 * triangle + side]];
}

// The triangle an outline crosses from its section vertex `vertex` on.
int32_t meshingCrossedTriangle(const Slices& slices, int32_t vertex) {
  return slices.vertices[vertex].entryHalfEdge / 3;
}

// Pieces on the second side of the outlines [firstOutline, endOutline): one
// per crossed triangle with one corner there, two with two corners. The
// first side gets 3 per crossed triangle minus these.
int32_t meshingSecondSidePieceCount(const Slices& slices, int32_t firstOutline, int32_t endOutline) {
  int32_t count = 0;
  for (int32_t o = firstOutline; o < endOutline; ++o) {
    const SliceOutline& outline = slices.outlines[o];
    for (int32_t v = outline.firstVertex; v < outline.endVertex; ++v)
      count += std::popcount(meshingSideBits(slices, meshingCrossedTriangle(slices, v)));
  }
  return count;
}

int32_t meshingOutlineVertexCount(const Slices& slices, int32_t firstOutline, int32_t endOutline) {
  int32_t count = 0;
  for (int32_t o = firstOutline; o < endOutline; ++o)
    count += slices.outlines[o].endVertex - slices.outlines[o].firstVertex;
  return count;
}

// The merged parts on the two sides of a cap: those of the halves of the
// triangle its first outline's first vertex crosses.
Meshing::CapGroups meshingCapSides(const SliceMesh& cut, int32_t group) {
  const Slices& slices = cut.slices;
  const SliceGroup& range = slices.groups[group];
  if (range.firstOutline == range.endOutline) return Meshing::s_invalidCapGroups;
  const int32_t triangle = meshingCrossedTriangle(slices, slices.outlines[range.firstOutline].firstVertex);
  return {meshingHalfPart(cut.meshParts, triangle, 0), meshingHalfPart(cut.meshParts, triangle, 1)};
}

bool meshingCapIsClosed(const SliceMesh& cut, int32_t group, Meshing::CapGroups sides) {
  const bool valid = static_cast<size_t>(group) < cut.capStates.size() && (cut.capStates[group] & CapValid);
  return valid && sides.firstSide != sides.secondSide;
}

// Appends the outlines [firstOutline, endOutline) of a section as the
// triangulation takes them: each group's first outline reversed when
// `reverseFirst` is set, the others when it is not.
void meshingAddOutlineReferences(const Slices& section, int32_t firstOutline, int32_t endOutline, bool reverseFirst,
                                 std::vector<OutlineReference>& outlines) {
  for (int32_t o = firstOutline; o < endOutline; ++o) {
    const SliceOutline& outline = section.outlines[o];
    OutlineReference& reference = outlines.emplace_back();
    reference.first = section.vertices.data() + outline.firstVertex;
    reference.count = outline.endVertex - outline.firstVertex;
    reference.reversed = (o == firstOutline) == reverseFirst;
    SetOutlineFrame(reference, section.transform.matrix);
  }
}

// Not yet given a vertex (meshingMergeCapPoints).
constexpr int32_t kMeshingNoVertex = INT32_MIN;

// Whether input vertex `vertex` shares an edge with one of `taken` whose
// triangles all lie wholly on one side of the plane: an edge lying in the
// plane inside a cap, which a part touches there from its side.
bool meshingJoinedInPlane(const InputMesh& input, const Slices& slices, int32_t vertex,
                          const std::unordered_set<int32_t>& taken) {
  // Per neighbour taken: whether a triangle on the edge to it is crossed.
  std::unordered_map<int32_t, bool> crossed;
  const MPackedInds& cornerLists = input.topology->cornerLists;
  const int32_t* corners = cornerLists.Items(vertex);
  for (int32_t c = 0; c < cornerLists.Count(vertex); ++c) {
    const int32_t t = corners[c] / 3;
    const uint8_t bits = meshingSideBits(slices, t);
    for (int k = 1; k < 3; ++k) {
      const int32_t neighbour = input.indices[3 * t + (corners[c] % 3 + k) % 3];
      if (taken.count(neighbour)) crossed[neighbour] |= bits != 0 && bits != FaceCornersOnSecondSide;
    }
  }
  return std::any_of(crossed.begin(), crossed.end(), [](const auto& entry) { return !entry.second; });
}

// Gives the points of one side of a cap their vertices: the points of a run
// of equal points share one, the input vertex that a point of the run is
// where there is one (the end on this side of the edge it lies on: a mesh
// vertex on the plane), else the side's next own section vertex. A point
// inside an edge that rounds to the position of an end a hair off the plane
// keeps a vertex of its own: that end's faces on this side would meet the
// fill there face to face. An input vertex is taken only where one run meets
// it (where the outline comes back to it, its runs stay apart, as the fill
// keeps them),
// and not next to one taken across an edge lying in the plane within the
// cap: the fill may join the two runs there, and that edge would then have
// four triangles.
void meshingMergeCapPoints(const InputMesh& input, const Slices& slices, const SliceGroup& range,
                           const std::vector<int32_t>& runs, int side, Meshing::CapPart& capPart) {
  const SliceVertex* points = slices.vertices.data() + slices.outlines[range.firstOutline].firstVertex;
  std::vector<int32_t>& vertices = capPart.pointVertices;
  vertices.assign(runs.size(), kMeshingNoVertex);
  std::vector<int32_t> coinciding(runs.size(), -1);
  for (size_t j = 0; j < runs.size(); ++j) {
    const int32_t h = points[j].entryHalfEdge;
    // The half-edge runs from its end on the first side to its end on the second.
    const int32_t end = input.indices[side == 0 ? h : h - h % 3 + (h % 3 + 1) % 3];
    if (coinciding[runs[j]] < 0 && points[j].meshVertex == end) coinciding[runs[j]] = end;
  }
  std::unordered_map<int32_t, int32_t> runsAt;
  for (const int32_t vertex : coinciding) {
    if (vertex >= 0) ++runsAt[vertex];
  }
  std::unordered_set<int32_t> taken;
  for (size_t j = 0; j < runs.size(); ++j) {
    const int32_t vertex = coinciding[j];
    if (vertex < 0 || runsAt[vertex] > 1 || meshingJoinedInPlane(input, slices, vertex, taken)) continue;
    taken.insert(vertex);
    vertices[j] = -1 - vertex;
  }
  capPart.sectionVertexCount = 0;
  for (size_t j = 0; j < runs.size(); ++j) {
    if (runs[j] == static_cast<int32_t>(j) && vertices[j] == kMeshingNoVertex)
      vertices[j] = capPart.sectionVertexCount++;
  }
  for (size_t j = 0; j < runs.size(); ++j) vertices[j] = vertices[runs[j]];
}

// Calls `piece` with every piece on one side of a cap that names no vertex
// twice, in outline order, its corners as CapPart::pointVertices gives
// them (input vertices as −1 − their index).
template <class Piece>
void meshingForEachCapPiece(const InputMesh& input, const Slices& slices, const SliceGroup& range,
                            const Meshing::CapPart& capPart, int side, Piece piece) {
  const int32_t groupFirstVertex = slices.outlines[range.firstOutline].firstVertex;
  for (int32_t o = range.firstOutline; o < range.endOutline; ++o) {
    const SliceOutline& outline = slices.outlines[o];
    const int32_t n = outline.endVertex - outline.firstVertex;
    const int32_t* pointVertices = capPart.pointVertices.data() + (outline.firstVertex - groupFirstVertex);
    for (int32_t i = 0; i < n; ++i) {
      const int32_t t = meshingCrossedTriangle(slices, outline.firstVertex + i);
      const uint8_t bits = meshingSideBits(slices, t);
      const int32_t* corners = input.indices + 3 * t;
      const int32_t slotVertices[5] = {-1 - corners[0], -1 - corners[1], -1 - corners[2], pointVertices[i],
                                       pointVertices[(i + 1) % n]};
      const MeshingPieces& pieces = side == 0 ? kFirstSidePieces[bits] : kSecondSidePieces[bits];
      for (int p = 0; p < pieces.count; ++p) {
        const uint8_t* slots = pieces.slots[p];
        const MIndexedTriangle triangle{{slotVertices[slots[0]], slotVertices[slots[1]], slotVertices[slots[2]]}};
        if (!NamesPointTwice(triangle)) piece(triangle);
      }
    }
  }
}

// A point placed in the output. A section vertex may come out of its
// interpolation as −0 where the input vertex it coincides with holds +0:
// every zero is written as +0, so that coinciding positions have the same
// bits, for consumers that match vertices by their bytes.
MVec3f meshingPlace(const MOrthoMat4f& placement, bool identity, const MVec3f& p) {
  const MVec3f placed = identity ? p : placement.Apply(p);
  auto positive = [](float c) { return c == 0 ? 0.0f : c; };
  return {positive(placed.x), positive(placed.y), positive(placed.z)};
}

// Gives the plug sides their bit in the shared vertex mark bytes: the sides
// ordered by the vertex count of their mesh, largest first (ties: later side
// first), eight sides to a byte vector sized by the first of them.
void meshingShareOutPlugMarks(const SlicePlugs& slicePlugs, std::vector<Meshing::PlugParts>& plugParts,
                              std::vector<std::vector<uint8_t>>& marks) {
  struct SideSize {
    int32_t side;
    int32_t vertexCount;
  };
  std::vector<SideSize> order;
  for (size_t s = 0; s < 2 * plugParts.size(); ++s) {
    const SlicePlug& plug = *slicePlugs.plugs[plugParts[s / 2].plugIndex];
    order.push_back({static_cast<int32_t>(s), plug.SideMesh(static_cast<int>(s % 2)).vertexCount});
  }
  std::sort(order.begin(), order.end(), [](const SideSize& a, const SideSize& b) {
    return a.vertexCount != b.vertexCount ? a.vertexCount > b.vertexCount : a.side > b.side;
  });
  marks.assign((order.size() + 7) / 8, {});
  for (size_t position = 0; position < order.size(); ++position) {
    std::vector<uint8_t>& bytes = marks[position / 8];
    if (position % 8 == 0) bytes.assign(order[position].vertexCount, 0);
    Meshing::PlugPart& side = plugParts[order[position].side / 2].sides[order[position].side % 2];
    side.markBit = static_cast<uint8_t>(1u << (position % 8));
    side.vertexMarks = bytes.data();
  }
}

}  // namespace

MOrthoMat4f SectionInPlaneMatrix(const MOrthoMat4f& sectionMatrix, const Transform& plane) {
  if (IsIdentity(plane.matrix) || IsIdentity(sectionMatrix)) return sectionMatrix;
  return Compose(plane.matrix, Compose(sectionMatrix, plane.inverse));
}

MOrthoMat4f CutPlacementMatrix(const MOrthoMat4f& sectionMatrix, const Transform& plane, const Transform& model,
                               const MOrthoMat4f& outputMatrix) {
  const MOrthoMat4f inPlane = SectionInPlaneMatrix(sectionMatrix, plane);
  if (IsIdentity(model.matrix) || IsIdentity(inPlane)) return Compose(outputMatrix, inPlane);
  return Compose(outputMatrix, Compose(model.inverse, Compose(inPlane, model.matrix)));
}

void Meshing::ExtendedOffsetInMesh::Initialize(int threads) {
  perThread.assign(threads, OffsetInMesh::Zero());
  total.Initialize();
}

void Meshing::MeshParts::Initialize(int partCount, int vertexCount, int threads) {
  parts.resize(partCount);
  for (MeshPart& part : parts) part.Initialize(threads);
  vertexPart.assign(vertexCount, 0);
  vertexCopied.assign(vertexCount, 0);
  copies.assign(threads, {});
}

int32_t Meshing::MeshParts::VertexIndex(int32_t vertex, int32_t part, int32_t chunkSize) const {
  if (!vertexCopied[vertex]) return vertexPart[vertex];
  const std::vector<VertexCopy>& chunk = copies[vertex / chunkSize];
  const auto found = std::lower_bound(chunk.begin(), chunk.end(), VertexCopy{vertex, part, 0},
                                      [](const VertexCopy& a, const VertexCopy& b) {
                                        return a.vertex != b.vertex ? a.vertex < b.vertex : a.part < b.part;
                                      });
  return found != chunk.end() && found->vertex == vertex && found->part == part ? found->index : vertexPart[vertex];
}

void Meshing::CapPart::Initialize(int partIndex) {
  part = partIndex;
  offset.Initialize();
  triangles.clear();
}

void Meshing::CapParts::Initialize(int groupIndex, CapGroups capSides) {
  group = groupIndex;
  plugs.clear();
  sides[0].Initialize(capSides.firstSide);
  sides[1].Initialize(capSides.secondSide);
}

void Meshing::ResultingMesh::Initialize() {
  vertices.clear();
  triangles.clear();
  counts.Initialize();
}

// The arrays span tens of megabytes for large models: advised to be backed
// by huge pages before their first touch, they take far fewer page faults.
void Meshing::ResultingMesh::Allocate() {
  vertices.reserve(counts.vertexOffset);
  adviseHugePages(vertices.data(), vertices.capacity() * sizeof(MVec3f));
  vertices.resize(counts.vertexOffset);
  triangles.reserve(counts.triangleOffset);
  adviseHugePages(triangles.data(), triangles.capacity() * sizeof(MIndexedTriangle));
  triangles.resize(counts.triangleOffset);
}

void Meshing::PlugPart::Initialize(int partIndex, int threads) {
  part = partIndex;
  offsets.Initialize(threads);
  markBit = 0;
  vertexMarks = nullptr;
}

void Meshing::PlugParts::Initialize(int plug, CapGroups capSides, int threads) {
  plugIndex = plug;
  sides[0].Initialize(capSides.firstSide, threads);
  sides[1].Initialize(capSides.secondSide, threads);
}

int32_t Meshing::Remesh(const PlanarCutAlgo& algo, const MOrthoMat4f& outputMatrix) {
  if (!Initialize(algo)) return 0;
  PrepareMeshParts(algo.sliceMesh);
  PreparePlugParts(algo.slicePlugs);
  PrepareCapParts(algo);
  Allocate();
  AddMeshParts(algo.sliceMesh, algo.slicePlane.transform, outputMatrix);
  AddPlugParts(algo.slicePlugs, algo.slicePlane.transform, algo.sliceMesh.inputMesh.transform, outputMatrix);
  AddCapParts(algo.sliceMesh);
  return static_cast<int32_t>(resultingMeshes_.size());
}

bool Meshing::Initialize(const PlanarCutAlgo& algo) {
  threadCount_ = static_cast<int32_t>(parallelThreadCount());
  const SliceMesh& cut = algo.sliceMesh;
  const int32_t partCount = cut.GetMergedPartsCount();
  if (partCount == 0) return false;
  meshParts_.Initialize(partCount, cut.inputMesh.vertexCount, threadCount_);
  const auto groupCount = static_cast<int32_t>(cut.slices.groups.size());
  std::vector<CapGroups> sides(groupCount, s_invalidCapGroups);
  std::vector<int32_t> capIndex(groupCount, -1);
  std::vector<int32_t> closed;
  for (int32_t group = 1; group < groupCount; ++group) {
    sides[group] = meshingCapSides(cut, group);
    if (!meshingCapIsClosed(cut, group, sides[group])) continue;
    capIndex[group] = static_cast<int32_t>(closed.size());
    closed.push_back(group);
  }
  const SlicePlugs& slicePlugs = algo.slicePlugs;
  plugParts_.clear();
  for (size_t plug = 0; plug < slicePlugs.plugCaps.size() && plug < slicePlugs.plugs.size(); ++plug) {
    const int32_t cap = slicePlugs.plugCaps[plug];
    if (cap < 1 || cap >= groupCount || capIndex[cap] < 0) continue;
    plugParts_.emplace_back().Initialize(static_cast<int>(plug), sides[cap], threadCount_);
  }
  capParts_.resize(closed.size());
  for (size_t j = 0; j < closed.size(); ++j) capParts_[j].Initialize(closed[j], sides[closed[j]]);
  for (size_t j = 0; j < plugParts_.size(); ++j) {
    const int32_t cap = slicePlugs.plugCaps[plugParts_[j].plugIndex];
    capParts_[capIndex[cap]].plugs.push_back(static_cast<int32_t>(j));
  }
  resultingMeshes_.resize(partCount);
  for (ResultingMesh& mesh : resultingMeshes_) mesh.Initialize();
  plugVertexMarks_.clear();
  if (!plugParts_.empty()) meshingShareOutPlugMarks(slicePlugs, plugParts_, plugVertexMarks_);
  return true;
}

// Whole triangles go to the merged part of their two halves; a vertex goes
// to every merged part among the halves on its side of its triangles (more
// than one only where parts touch at the vertex alone), each chunk deciding
// for its own vertices from their corner lists.
void Meshing::PrepareMeshParts(const SliceMesh& sliceMesh) {
  const InputMesh& input = sliceMesh.inputMesh;
  const Slices& slices = sliceMesh.slices;
  const volcore::MeshParts& cutParts = sliceMesh.meshParts;
  const auto partCount = static_cast<int32_t>(resultingMeshes_.size());
  auto claimChunks = [&](int32_t OffsetInMesh::*field) {
    for (int32_t part = 0; part < partCount; ++part)
      meshingClaimInChunkOrder(resultingMeshes_[part].counts.*field, meshParts_.parts[part].perThread, field);
  };
  parallel_for_loop_no_reminder(
      static_cast<unsigned>(input.triangleCount), static_cast<unsigned>(threadCount_),
      [&](int begin, int end, unsigned chunk) {
        for (int32_t t = begin; t < end; ++t) {
          const int32_t first = meshingHalfPart(cutParts, t, 0);
          if (first == meshingHalfPart(cutParts, t, 1)) ++meshParts_.parts[first].perThread[chunk].triangleOffset;
        }
      },
      true);
  claimChunks(&OffsetInMesh::triangleOffset);
  const MPackedInds& cornerLists = input.topology->cornerLists;
  parallel_for_loop_no_reminder(
      static_cast<unsigned>(input.vertexCount), static_cast<unsigned>(threadCount_),
      [&](int begin, int end, unsigned chunk) {
        std::vector<int32_t> vertexParts;
        std::vector<VertexCopy>& copies = meshParts_.copies[chunk];
        for (int32_t v = begin; v < end; ++v) {
          vertexParts.clear();
          const int32_t* corners = cornerLists.Items(v);
          for (int32_t c = 0; c < cornerLists.Count(v); ++c) {
            const int32_t t = corners[c] / 3;
            const int side = (meshingSideBits(slices, t) >> (corners[c] % 3)) & 1;
            const int32_t part = meshingHalfPart(cutParts, t, side);
            if (std::find(vertexParts.begin(), vertexParts.end(), part) == vertexParts.end())
              vertexParts.push_back(part);
          }
          if (vertexParts.empty()) vertexParts.push_back(0);
          std::sort(vertexParts.begin(), vertexParts.end());
          meshParts_.vertexPart[v] = vertexParts[0];
          for (int32_t part : vertexParts) ++meshParts_.parts[part].perThread[chunk].vertexOffset;
          if (vertexParts.size() == 1) continue;
          meshParts_.vertexCopied[v] = 1;
          for (int32_t part : vertexParts) copies.push_back({v, part, 0});
        }
      },
      true);
  claimChunks(&OffsetInMesh::vertexOffset);
  for (int32_t part = 0; part < partCount; ++part) meshParts_.parts[part].total = resultingMeshes_[part].counts;
  // Each crossed triangle becomes one piece on the side of its lone corner
  // and two on the other, less those left without area by the points merged
  // into one vertex; each side has its own copy of the section vertices.
  std::vector<OutlineReference> outlines;
  for (CapParts& cap : capParts_) {
    const SliceGroup& range = slices.groups[cap.group];
    outlines.clear();
    meshingAddOutlineReferences(slices, range.firstOutline, range.endOutline, false, outlines);
    cap.pointRuns = EqualPointRuns(outlines);
    for (int k = 0; k < 2; ++k) {
      CapPart& side = cap.sides[k];
      meshingMergeCapPoints(input, slices, range, cap.pointRuns, k, side);
      OffsetInMesh& counts = resultingMeshes_[side.part].counts;
      counts.vertexOffset += side.sectionVertexCount;
      meshingForEachCapPiece(input, slices, range, side, k, [&](const MIndexedTriangle&) { ++counts.triangleOffset; });
    }
  }
}

void Meshing::PreparePlugParts(const SlicePlugs& slicePlugs) {
  for (PlugParts& plugPart : plugParts_) {
    const SlicePlug& plug = *slicePlugs.plugs[plugPart.plugIndex];
    const int keptSide = plug.extrudeBelow ? 1 : 0;
    const uint8_t keptCode = plug.extrudeBelow ? FaceCornersOnSecondSide : 0;
    for (int k = 0; k < 2; ++k) {
      PlugPart& side = plugPart.sides[k];
      const InputMesh& mesh = plug.SideMesh(k);
      const Slices& section = plug.SideSlices(k);
      OffsetInMesh& counts = resultingMeshes_[side.part].counts;
      parallel_for_loop_no_reminder(
          static_cast<unsigned>(mesh.triangleCount),
          [&](int begin, int end) {
            for (int32_t t = begin; t < end; ++t) {
              for (int corner = 0; corner < 3; ++corner) {
                if (((meshingSideBits(section, t) >> corner) & 1) != keptSide) continue;
                std::atomic_ref<uint8_t>(side.vertexMarks[mesh.indices[3 * t + corner]])
                    .fetch_or(side.markBit, std::memory_order_relaxed);
              }
            }
          },
          true);
      parallel_for_loop_no_reminder(
          static_cast<unsigned>(mesh.vertexCount), static_cast<unsigned>(threadCount_),
          [&](int begin, int end, unsigned chunk) {
            int32_t& block = side.offsets.perThread[chunk].vertexOffset;
            for (int32_t v = begin; v < end; ++v) block += (side.vertexMarks[v] & side.markBit) ? 1 : 0;
          },
          true);
      meshingClaimInChunkOrder(counts.vertexOffset, side.offsets.perThread, &OffsetInMesh::vertexOffset);
      side.offsets.total.vertexOffset = counts.vertexOffset;
      counts.vertexOffset += static_cast<int32_t>(section.vertices.size());
      parallel_for_loop_no_reminder(
          static_cast<unsigned>(mesh.triangleCount), static_cast<unsigned>(threadCount_),
          [&](int begin, int end, unsigned chunk) {
            int32_t& block = side.offsets.perThread[chunk].triangleOffset;
            for (int32_t t = begin; t < end; ++t) block += meshingSideBits(section, t) == keptCode ? 1 : 0;
          },
          true);
      meshingClaimInChunkOrder(counts.triangleOffset, side.offsets.perThread, &OffsetInMesh::triangleOffset);
      side.offsets.total.triangleOffset = counts.triangleOffset;
      const auto outlineCount = static_cast<int32_t>(section.outlines.size());
      const int32_t secondSidePieces = meshingSecondSidePieceCount(section, 0, outlineCount);
      counts.triangleOffset += plug.extrudeBelow
                                   ? secondSidePieces
                                   : 3 * meshingOutlineVertexCount(section, 0, outlineCount) - secondSidePieces;
    }
  }
}

// Each side of a closed cap is filled from the cap's outlines (its outer
// outline as it is, its holes reversed) and the sections of the plugs on it
// (each group's outer outline reversed), indexed into the side's part: the
// cap's section vertices as AddMeshParts places them, the plugs' as
// AddPlugParts does. Side 0 keeps the triangulation's turning, side 1 is
// reversed, so that each fill faces out of its part; the other way round for
// the cap of a cavity's outline alone, which faces into the cavity.
void Meshing::PrepareCapParts(const PlanarCutAlgo& algo) {
  const Slices& slices = algo.sliceMesh.slices;
  std::vector<int32_t> cursor(resultingMeshes_.size());
  for (size_t part = 0; part < cursor.size(); ++part) cursor[part] = meshParts_.parts[part].total.vertexOffset;
  std::vector<OutlineReference> outlines;
  std::vector<int32_t> pointVertex;
  std::vector<MIndexedTriangle> fill;
  for (CapParts& cap : capParts_) {
    const SliceGroup& range = slices.groups[cap.group];
    for (int k = 0; k < 2; ++k) {
      CapPart& side = cap.sides[k];
      outlines.clear();
      pointVertex.clear();
      meshingAddOutlineReferences(slices, range.firstOutline, range.endOutline, false, outlines);
      for (const int32_t vertex : side.pointVertices)
        pointVertex.push_back(vertex >= 0 ? cursor[side.part] + vertex : vertex);
      cursor[side.part] += side.sectionVertexCount;
      for (int32_t plugPart : cap.plugs) {
        const PlugPart& plugSide = plugParts_[plugPart].sides[k];
        const Slices& section = algo.slicePlugs.plugs[plugParts_[plugPart].plugIndex]->SideSlices(k);
        for (const SliceGroup& group : section.groups) {
          meshingAddOutlineReferences(section, group.firstOutline, group.endOutline, true, outlines);
          for (int32_t o = group.firstOutline; o < group.endOutline; ++o) {
            for (int32_t v = section.outlines[o].firstVertex; v < section.outlines[o].endVertex; ++v)
              pointVertex.push_back(plugSide.offsets.total.vertexOffset + v);
          }
        }
      }
      // Without plugs both sides fill the same outlines.
      if ((k == 0 || !cap.plugs.empty()) && Triangulate(outlines, fill) != TriangulationResult::Filled) {
        throw OperationError("cap " + std::to_string(cap.group - 1) +
                             " cannot be filled: its outlines enclose no area or cross");
      }
      side.triangles.clear();
      const bool keepTurning = (k == 0) != slices.IsCavityCap(cap.group);
      for (const MIndexedTriangle& f : fill) {
        const MIndexedTriangle triangle =
            keepTurning ? MIndexedTriangle{{pointVertex[f[0]], pointVertex[f[1]], pointVertex[f[2]]}}
                        : MIndexedTriangle{{pointVertex[f[2]], pointVertex[f[1]], pointVertex[f[0]]}};
        if (!NamesPointTwice(triangle)) side.triangles.push_back(triangle);
      }
      int32_t& triangleCount = resultingMeshes_[side.part].counts.triangleOffset;
      side.offset.triangleOffset = triangleCount;
      triangleCount += static_cast<int32_t>(side.triangles.size());
    }
  }
}

void Meshing::Allocate() {
  for (ResultingMesh& mesh : resultingMeshes_) mesh.Allocate();
}

void Meshing::AddMeshParts(const SliceMesh& sliceMesh, const Transform& plane, const MOrthoMat4f& outputMatrix) {
  const InputMesh& input = sliceMesh.inputMesh;
  const Slices& slices = sliceMesh.slices;
  const volcore::MeshParts& cutParts = sliceMesh.meshParts;
  const MOrthoMat4f placement = CutPlacementMatrix(slices.transform.matrix, plane, input.transform, outputMatrix);
  const bool identity = IsIdentity(placement);
  parallel_for_loop_no_reminder(
      static_cast<unsigned>(input.vertexCount), static_cast<unsigned>(threadCount_),
      [&](int begin, int end, unsigned chunk) {
        auto copy = meshParts_.copies[chunk].begin();
        for (int32_t v = begin; v < end; ++v) {
          const MVec3f position = meshingPlace(placement, identity, input.Position(v));
          if (!meshParts_.vertexCopied[v]) {
            const int32_t part = meshParts_.vertexPart[v];
            const int32_t index = meshParts_.parts[part].perThread[chunk].vertexOffset++;
            resultingMeshes_[part].vertices[index] = position;
            meshParts_.vertexPart[v] = index;
            continue;
          }
          meshParts_.vertexPart[v] = -1;
          for (; copy != meshParts_.copies[chunk].end() && copy->vertex == v; ++copy) {
            copy->index = meshParts_.parts[copy->part].perThread[chunk].vertexOffset++;
            resultingMeshes_[copy->part].vertices[copy->index] = position;
            if (meshParts_.vertexPart[v] < 0) meshParts_.vertexPart[v] = copy->index;
          }
        }
      },
      true);
  const int32_t vertexChunk = meshingChunkSize(input.vertexCount, threadCount_);
  parallel_for_loop_no_reminder(
      static_cast<unsigned>(input.triangleCount), static_cast<unsigned>(threadCount_),
      [&](int begin, int end, unsigned chunk) {
        for (int32_t t = begin; t < end; ++t) {
          const int32_t part = meshingHalfPart(cutParts, t, 0);
          if (part != meshingHalfPart(cutParts, t, 1)) continue;
          const int32_t* corners = input.indices + 3 * t;
          resultingMeshes_[part].triangles[meshParts_.parts[part].perThread[chunk].triangleOffset++] = {
              {meshParts_.VertexIndex(corners[0], part, vertexChunk),
               meshParts_.VertexIndex(corners[1], part, vertexChunk),
               meshParts_.VertexIndex(corners[2], part, vertexChunk)}};
        }
      },
      true);
  for (const CapParts& cap : capParts_) {
    const SliceGroup& range = slices.groups[cap.group];
    const SliceVertex* points = slices.vertices.data() + slices.outlines[range.firstOutline].firstVertex;
    for (int k = 0; k < 2; ++k) {
      const CapPart& side = cap.sides[k];
      ResultingMesh& mesh = resultingMeshes_[side.part];
      OffsetInMesh& cursor = meshParts_.parts[side.part].total;
      // Each run's first point places the vertex of the run.
      for (size_t j = 0; j < cap.pointRuns.size(); ++j) {
        if (side.pointVertices[j] >= 0 && cap.pointRuns[j] == static_cast<int32_t>(j))
          mesh.vertices[cursor.vertexOffset + side.pointVertices[j]] =
              meshingPlace(placement, identity, points[j].position);
      }
      meshingForEachCapPiece(input, slices, range, side, k, [&](const MIndexedTriangle& piece) {
        MIndexedTriangle& triangle = mesh.triangles[cursor.triangleOffset++];
        for (int corner = 0; corner < 3; ++corner) {
          triangle[corner] = piece[corner] >= 0 ? cursor.vertexOffset + piece[corner]
                                                : meshParts_.VertexIndex(-1 - piece[corner], side.part, vertexChunk);
        }
      });
      cursor.vertexOffset += side.sectionVertexCount;
    }
  }
}

void Meshing::AddPlugParts(const SlicePlugs& slicePlugs, const Transform& plane, const Transform& main,
                           const MOrthoMat4f& outputMatrix) {
  std::vector<int32_t> remap;
  for (PlugParts& plugPart : plugParts_) {
    const SlicePlug& plug = *slicePlugs.plugs[plugPart.plugIndex];
    for (int k = 0; k < 2; ++k) {
      PlugPart& side = plugPart.sides[k];
      const InputMesh& mesh = plug.SideMesh(k);
      const Slices& section = plug.SideSlices(k);
      ResultingMesh& target = resultingMeshes_[side.part];
      const MOrthoMat4f placement = Compose(
          outputMatrix,
          Compose(main.inverse, Compose(SectionInPlaneMatrix(section.transform.matrix, plane), mesh.transform.matrix)));
      remap.assign(mesh.vertexCount, -1);
      parallel_for_loop_no_reminder(
          static_cast<unsigned>(mesh.vertexCount), static_cast<unsigned>(threadCount_),
          [&](int begin, int end, unsigned chunk) {
            int32_t& cursor = side.offsets.perThread[chunk].vertexOffset;
            for (int32_t v = begin; v < end; ++v) {
              if (!(side.vertexMarks[v] & side.markBit)) continue;
              target.vertices[cursor] = meshingPlace(placement, false, mesh.Position(v));
              remap[v] = cursor++;
            }
          },
          true);
      const auto sectionVertexCount = static_cast<int32_t>(section.vertices.size());
      parallel_for_loop_no_reminder(
          static_cast<unsigned>(sectionVertexCount), static_cast<unsigned>(threadCount_),
          [&](int begin, int end, unsigned) {
            for (int32_t j = begin; j < end; ++j)
              target.vertices[side.offsets.total.vertexOffset + j] =
                  meshingPlace(placement, false, section.vertices[j].position);
          },
          sectionVertexCount > 1024);
      // The cavity mesh goes in turned inside out.
      const bool turned = plug.IsCavitySide(k);
      const uint8_t keptCode = plug.extrudeBelow ? FaceCornersOnSecondSide : 0;
      parallel_for_loop_no_reminder(
          static_cast<unsigned>(mesh.triangleCount), static_cast<unsigned>(threadCount_),
          [&](int begin, int end, unsigned chunk) {
            int32_t& cursor = side.offsets.perThread[chunk].triangleOffset;
            for (int32_t t = begin; t < end; ++t) {
              if (meshingSideBits(section, t) != keptCode) continue;
              const int32_t* p = mesh.indices + 3 * t;
              target.triangles[cursor++] = turned ? MIndexedTriangle{{remap[p[2]], remap[p[1]], remap[p[0]]}}
                                                  : MIndexedTriangle{{remap[p[0]], remap[p[1]], remap[p[2]]}};
            }
          },
          true);
      int32_t cursor = side.offsets.total.triangleOffset;
      for (const SliceOutline& outline : section.outlines) {
        const int32_t n = outline.endVertex - outline.firstVertex;
        for (int32_t i = 0; i < n; ++i) {
          const int32_t t = meshingCrossedTriangle(section, outline.firstVertex + i);
          uint8_t bits = meshingSideBits(section, t);
          const int32_t* q = mesh.indices + 3 * t;
          int32_t slotVertices[5] = {q[0], q[1], q[2], side.offsets.total.vertexOffset + outline.firstVertex + i,
                                     side.offsets.total.vertexOffset + outline.firstVertex + (i + 1) % n};
          if (turned) {
            bits = static_cast<uint8_t>((bits & 2) | ((bits & 1) << 2) | ((bits & 4) >> 2));
            std::swap(slotVertices[kCorner0], slotVertices[kCorner2]);
            std::swap(slotVertices[kCur], slotVertices[kNxt]);
          }
          if (!plug.extrudeBelow) {
            bits ^= FaceCornersOnSecondSide;
            std::swap(slotVertices[kCur], slotVertices[kNxt]);
          }
          for (int corner = 0; corner < 3; ++corner) {
            if ((bits >> corner) & 1) slotVertices[corner] = remap[slotVertices[corner]];
          }
          meshingWritePieces(kSecondSidePieces[bits], slotVertices, target.triangles.data(), cursor);
        }
      }
    }
  }
}

// The fills go in with the input vertices they meet, placed by now, at
// their indices in the part's mesh.
void Meshing::AddCapParts(const SliceMesh& sliceMesh) {
  const int32_t vertexChunk = meshingChunkSize(sliceMesh.inputMesh.vertexCount, threadCount_);
  for (const CapParts& cap : capParts_) {
    for (const CapPart& side : cap.sides) {
      MIndexedTriangle* target = resultingMeshes_[side.part].triangles.data() + side.offset.triangleOffset;
      for (const MIndexedTriangle& fill : side.triangles) {
        MIndexedTriangle& triangle = *target++;
        for (int corner = 0; corner < 3; ++corner) {
          triangle[corner] =
              fill[corner] >= 0 ? fill[corner] : meshParts_.VertexIndex(-1 - fill[corner], side.part, vertexChunk);
        }
      }
    }
  }
}

}  // namespace volcore
