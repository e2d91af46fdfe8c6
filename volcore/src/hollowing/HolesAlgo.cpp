// Life cycle of the drain-hole cutter: loading the working mesh, turning it
// and the plug back into compact meshes in input space, and undoing a hole.
#include "hollowing/HolesAlgo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <unordered_map>

#include "analysis/analyzeMesh.h"
#include "frame/except.h"
#include "mesh/IndicesInRange.h"
#include "mesh/Mesh.h"
#include "parallel/ScratchArray.h"
#include "parallel/parallel_for_loop.h"

namespace volcore {

namespace {

// Whole triangles of a view, as corners; the last partial triangle of an
// index buffer whose length is not a multiple of 3 is not part of the mesh.
int64_t holesCornerCount(const TempJSMesh& view) { return 3 * static_cast<int64_t>(view.TriangleCount()); }

// Throws unless every index of the view's whole triangles addresses one of
// its vertices, checked on the buffers as they are now.
void holesRequireValidView(const TempJSMesh* view) {
  if (view && !IndicesInRange(view->indices, view->intCount, view->VertexCount()))
    throw OperationError("triangle index out of range");
}

// Whether the Geometry's own topology cache was built from exactly the view's
// buffers, so that it can serve as the working topology.
bool holesCacheDescribesView(const Mesh& geometry, const TempJSMesh& view) {
  const MTopoCache& cache = geometry.topoCache;
  if (cache.IsEmpty() || cache.oppositeHalfEdges.size() != static_cast<size_t>(holesCornerCount(view))) return false;
  const bool cornersFit = cache.cornerLists.offsets.empty() ||
                          cache.cornerLists.offsets.size() == static_cast<size_t>(view.VertexCount()) + 1;
  return cornersFit && geometry.topoCacheSource == topologySourceOf(view);
}

// Reserves room for a working list of n entries and for what holes append
// to it: growing a list of millions of entries during the first hole would
// copy it whole. Huge pages make its first fill fault once per 2 MiB.
template <class T>
void holesReserveWithHeadroom(std::vector<T>& list, size_t n) {
  list.reserve(n + n / 16 + 65536);
  adviseHugePages(list.data(), list.capacity() * sizeof(T));
}

// The working triangles as records.
MIndexedTriangle* holesTriangleRecords(std::vector<int32_t>& triangles) {
  return reinterpret_cast<MIndexedTriangle*>(triangles.data());
}

// Marks in remap (one entry per vertex) every vertex the indices use.
void holesMarkUsedVertices(std::vector<int32_t>& remap, const int32_t* indices, size_t count) {
  parallel_for_loop(
      static_cast<unsigned>(count),
      [&](int begin, int end) {
        for (int i = begin; i < end; ++i) remap[indices[i]] = 0;
      },
      true);
}

// Numbers the marked vertices in order; returns how many there are.
int32_t holesNumberMarkedVertices(std::vector<int32_t>& remap) {
  int32_t next = 0;
  for (int32_t& entry : remap) {
    if (entry == 0) entry = next++;
  }
  return next;
}

void holesRemapIndices(const std::vector<int32_t>& remap, int32_t* indices, size_t count) {
  parallel_for_loop(
      static_cast<unsigned>(count),
      [&](int begin, int end) {
        for (int i = begin; i < end; ++i) indices[i] = remap[indices[i]];
      },
      true);
}

// A directed edge as a key: its two vertices.
uint64_t holesEdgeKey(int32_t from, int32_t to) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(from)) << 32) | static_cast<uint32_t>(to);
}

// Links each half-edge of `ends` with the one among them that runs the
// other way; false when one has none, or two run the same way.
bool holesLinkAmong(const std::vector<int32_t>& ends, const std::vector<int32_t>& triangles,
                    std::vector<int32_t>& opposite) {
  const auto from = [&](int32_t h) { return triangles[static_cast<size_t>(h)]; };
  const auto to = [&](int32_t h) { return triangles[static_cast<size_t>(HolesAlgo::Next(h))]; };
  std::unordered_map<uint64_t, int32_t> halfEdgeOfEdge;
  halfEdgeOfEdge.reserve(ends.size());
  for (const int32_t h : ends) {
    if (!halfEdgeOfEdge.emplace(holesEdgeKey(from(h), to(h)), h).second) return false;
  }
  for (const int32_t h : ends) {
    const auto reverse = halfEdgeOfEdge.find(holesEdgeKey(to(h), from(h)));
    if (reverse == halfEdgeOfEdge.end()) return false;
    opposite[static_cast<size_t>(h)] = reverse->second;
  }
  return true;
}

// The half-edges of the model's faces joined into components of faces:
// per face, the lowest face of its component.
std::vector<int32_t> holesLowestFaceOfComponents(const std::vector<int32_t>& opposite, int32_t faceCount) {
  std::vector<int32_t> parent(static_cast<size_t>(faceCount));
  std::iota(parent.begin(), parent.end(), 0);
  const auto root = [&](int32_t f) {
    while (parent[f] != f) f = parent[f] = parent[parent[f]];
    return f;
  };
  for (int32_t h = 0; h < 3 * faceCount; ++h) {
    // The next half-edge on the same edge: the opposite one, or the next
    // member of a ring; a border half-edge names itself.
    const int32_t link = opposite[h];
    const int32_t a = root(h / 3), b = root((link >= 0 ? link : ~link) / 3);
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
  }
  for (int32_t f = 0; f < faceCount; ++f) parent[f] = parent[parent[f]];
  return parent;
}

}  // namespace

HolesAlgo::~HolesAlgo() { Clear(); }

void HolesAlgo::Initialize(const MOrthoMat4f& inputToWorking, TempJSMesh* model, TempJSMesh* second) {
  RequirePlacement(inputToWorking);
  Clear();
  holesRequireValidView(model);
  holesRequireValidView(second);
  const uint64_t corners = model ? holesCornerCount(*model) + (second ? holesCornerCount(*second) : 0) : 0;
  const uint64_t vertexCount = model ? model->VertexCount() + (second ? second->VertexCount() : 0) : 0;
  // Corners, vertices and corner-list offsets are 32-bit.
  if (corners + vertexCount >= INT32_MAX) throw std::length_error("too many triangles or vertices for the topology");
  matrix = inputToWorking;
  mesh = model;
  secondMesh = model ? second : nullptr;
  InitializeMesh();
}

void HolesAlgo::InitializeMesh() {
  if (!mesh) return;
  const auto c1 = static_cast<int32_t>(mesh->VertexCount());
  const auto i1 = static_cast<int32_t>(holesCornerCount(*mesh));
  const auto c2 = secondMesh ? static_cast<int32_t>(secondMesh->VertexCount()) : 0;
  const auto i2 = secondMesh ? static_cast<int32_t>(holesCornerCount(*secondMesh)) : 0;
  const auto vertexCount = c1 + c2;
  const auto cornerCount = i1 + i2;
  holesReserveWithHeadroom(vertices, vertexCount);
  holesReserveWithHeadroom(triangles, cornerCount);
  holesReserveWithHeadroom(nextPiece, cornerCount / 3);
  const auto* positions1 = reinterpret_cast<const MVec3f*>(mesh->positions);
  vertices.assign(positions1, positions1 + c1);
  triangles.assign(mesh->indices, mesh->indices + i1);
  if (secondMesh) {
    const auto* positions2 = reinterpret_cast<const MVec3f*>(secondMesh->positions);
    vertices.insert(vertices.end(), positions2, positions2 + c2);
    for (int32_t i = 0; i < i2; ++i) triangles.push_back(secondMesh->indices[i] + c1);
  }
  // The Geometry's cache describes the faces as given, not reversed ones.
  const bool mirrored = matrix.Mirrors();
  if (mirrored) ReverseWinding(holesTriangleRecords(triangles), triangles.size() / 3);
  if (!secondMesh && !mirrored && mesh->mesh) {
    std::lock_guard lock(mesh->mesh->topologyMutex);
    if (holesCacheDescribesView(*mesh->mesh, *mesh)) topology = mesh->mesh->topoCache;
  }
  holesReserveWithHeadroom(topology.oppositeHalfEdges, cornerCount);
  topology.BuildVertexOccurencies(vertexCount, cornerCount, triangles.data());
  topology.BuildOppositeIndices(vertexCount, cornerCount, triangles.data());

  inverseMatrix = matrix.PlacementInverse();
  parallel_for_loop_no_reminder(
      static_cast<unsigned>(vertexCount),
      [&](int begin, int end) {
        for (int i = begin; i < end; ++i) vertices[i] = matrix.Apply(vertices[i]);
      },
      true);
  nextPiece.resize(triangles.size() / 3);
  std::iota(nextPiece.begin(), nextPiece.end(), 0);
  state = State::Ready;
}

FaceComponents HolesAlgo::ModelComponents() const {
  FaceComponents components;
  const auto faceCount = mesh ? static_cast<int32_t>(mesh->TriangleCount()) : 0;
  // The lowest face's root is itself, and comes first.
  components.componentOfFace = holesLowestFaceOfComponents(topology.oppositeHalfEdges, faceCount);
  std::vector<int32_t>& label = components.componentOfFace;
  int32_t count = 0;
  for (int32_t f = 0; f < faceCount; ++f) label[f] = label[f] == f ? count++ : label[label[f]];
  components.closed.assign(static_cast<size_t>(count), 1);
  components.manifold.assign(static_cast<size_t>(count), 1);
  const std::vector<int32_t>& opposite = topology.oppositeHalfEdges;
  const auto from = [&](int32_t h) { return triangles[static_cast<size_t>(h)]; };
  const auto to = [&](int32_t h) { return triangles[static_cast<size_t>(Next(h))]; };
  for (int32_t h = 0; h < 3 * faceCount; ++h) {
    // A pair of opposite half-edges is an edge used once each way.
    if (opposite[h] >= 0) continue;
    const auto component = static_cast<size_t>(label[h / 3]);
    components.manifold[component] = 0;
    // A border, or a ring of faces on one edge: closed where the ring runs
    // as often one way as the other.
    int balance = 0;
    int32_t member = h;
    do {
      balance += from(member) == from(h) && to(member) == to(h) ? 1 : -1;
      member = ~opposite[member];
    } while (member != h);
    if (balance != 0) components.closed[component] = 0;
  }
  return components;
}

bool HolesAlgo::LayUnion(const std::vector<GroupUnion>& unions) {
  const auto modelFaces = static_cast<int32_t>(mesh->TriangleCount());
  const auto modelVertices = static_cast<int32_t>(mesh->VertexCount());
  std::vector<int32_t>& opposite = topology.oppositeHalfEdges;
  unionFates.assign(static_cast<size_t>(modelFaces), UnionFate::AsGiven);
  const auto fate = [&](int32_t face) -> UnionFate& { return unionFates[static_cast<size_t>(face)]; };
  for (const GroupUnion& united : unions) {
    for (const int32_t face : united.droppedFaces) {
      if (face < 0 || face >= modelFaces) return false;
      fate(face) = UnionFate::Buried;
    }
  }
  // The half-edges to link anew: those of the kept faces across from a
  // dropped face (the bodies are closed and manifold: one face across each
  // edge, of the same body), then those of the pieces.
  std::vector<int32_t> ends;
  for (const GroupUnion& united : unions) {
    for (const int32_t face : united.droppedFaces) {
      for (int k = 0; k < 3; ++k) {
        const int32_t across = opposite[3 * static_cast<size_t>(face) + k];
        if (across < 0 || across / 3 >= modelFaces) return false;
        if (fate(across / 3) == UnionFate::AsGiven) ends.push_back(across);
      }
    }
  }
  // The unions number their points after the model's vertices, each union
  // after the one before; the working mesh has the second shell's there.
  const auto shift = static_cast<int32_t>(vertices.size()) - modelVertices;
  for (const GroupUnion& united : unions) {
    for (size_t i = 0; i + 2 < united.addedPoints.size(); i += 3) {
      const MVec3f point{static_cast<float>(united.addedPoints[i]), static_cast<float>(united.addedPoints[i + 1]),
                         static_cast<float>(united.addedPoints[i + 2])};
      vertices.push_back(matrix.Apply(point));
    }
  }
  const auto vertexLimit = static_cast<int32_t>(vertices.size()) - shift;
  const bool mirrored = matrix.Mirrors();
  for (const GroupUnion& united : unions) {
    for (size_t i = 0; i < united.pieceFaces.size(); ++i) {
      const int32_t face = united.pieceFaces[i];
      if (face < 0 || face >= modelFaces || fate(face) == UnionFate::AsGiven) return false;
      std::array<int32_t, 3> corners{};
      for (int k = 0; k < 3; ++k) {
        const int32_t v = united.pieces[3 * i + k];
        if (v < 0 || v >= vertexLimit) return false;
        corners[k] = v < modelVertices ? v : v + shift;
      }
      if (mirrored) std::swap(corners[1], corners[2]);
      // The face's first kept piece takes its place; the others join its
      // ring of pieces.
      auto piece = static_cast<int32_t>(triangles.size() / 3);
      if (fate(face) == UnionFate::Buried) {
        fate(face) = UnionFate::Split;
        piece = face;
      } else {
        triangles.resize(triangles.size() + 3);
        opposite.resize(triangles.size());
        nextPiece.push_back(nextPiece[static_cast<size_t>(face)]);
        nextPiece[static_cast<size_t>(face)] = piece;
      }
      std::copy(corners.begin(), corners.end(), triangles.begin() + 3 * static_cast<ptrdiff_t>(piece));
      for (int k = 0; k < 3; ++k) ends.push_back(3 * piece + k);
    }
  }
  for (const GroupUnion& united : unions) {
    for (const int32_t face : united.droppedFaces) {
      if (fate(face) != UnionFate::Buried) continue;
      for (int k = 0; k < 3; ++k) {
        const size_t corner = 3 * static_cast<size_t>(face) + k;
        triangles[corner] = ~triangles[corner];
        opposite[corner] = ~static_cast<int32_t>(corner);
      }
    }
  }
  return holesLinkAmong(ends, triangles, opposite);
}

bool HolesAlgo::Finalize() {
  FinalizeMesh();
  state = State::Finalized;
  return true;
}

bool HolesAlgo::FinalizeMesh() {
  std::vector<int32_t> remap(vertices.size(), -1);
  size_t kept = 0;
  for (size_t t = 0; t < triangles.size() / 3; ++t) {
    if (triangles[3 * t] < 0) continue;
    for (int k = 0; k < 3; ++k) triangles[3 * kept + k] = triangles[3 * t + k];
    ++kept;
  }
  holesMarkUsedVertices(remap, triangles.data(), 3 * kept);
  const int32_t keptVertices = holesNumberMarkedVertices(remap);
  // Each kept vertex moves down to its new index, never above its old one.
  for (size_t v = 0; v < vertices.size(); ++v) {
    if (remap[v] >= 0) vertices[remap[v]] = vertices[v];
  }
  holesRemapIndices(remap, triangles.data(), 3 * kept);
  if (matrix.Mirrors()) ReverseWinding(holesTriangleRecords(triangles), kept);
  parallel_for_loop_no_reminder(
      static_cast<unsigned>(keptVertices),
      [&](int begin, int end) {
        for (int i = begin; i < end; ++i) vertices[i] = inverseMatrix.Apply(vertices[i]);
      },
      true);
  triangles.resize(3 * kept);
  vertices.resize(keptVertices);
  return true;
}

bool HolesAlgo::FinalizePlugMesh() {
  if (!plug) return false;
  // The working vertices the plug uses, in working order, become its own;
  // a plug holds a few hundred of the millions of working vertices. The
  // remap is found through plugRemap, whose entries are set back to -1
  // afterwards, so the work stays proportional to the plug.
  auto* plugIndices = reinterpret_cast<int32_t*>(plug->triangles.data());
  const size_t plugIndexCount = 3 * plug->triangles.size();
  if (plugRemap.size() < vertices.size()) plugRemap.resize(vertices.size(), -1);
  std::vector<int32_t> used;
  for (size_t i = 0; i < plugIndexCount; ++i) {
    int32_t& slot = plugRemap[plugIndices[i]];
    if (slot >= 0) continue;
    slot = 0;
    used.push_back(plugIndices[i]);
  }
  std::sort(used.begin(), used.end());
  plug->vertices.resize(used.size());
  for (size_t i = 0; i < used.size(); ++i) {
    plug->vertices[i] = inverseMatrix.Apply(vertices[used[i]]);
    plugRemap[used[i]] = static_cast<int32_t>(i);
  }
  for (size_t i = 0; i < plugIndexCount; ++i) plugIndices[i] = plugRemap[plugIndices[i]];
  for (const int32_t vertex : used) plugRemap[vertex] = -1;
  if (matrix.Mirrors()) ReverseWinding(plug->triangles.data(), plug->triangles.size());
  return true;
}

void HolesAlgo::RestoreDeletedFaces() {
  const auto restored = static_cast<int32_t>(deletedFaces.size()) - savedDeletedCount;
  if (restored <= 0) return;
  parallel_for_loop(
      static_cast<unsigned>(restored),
      [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
          int32_t* corner = &triangles[3 * static_cast<size_t>(deletedFaces[savedDeletedCount + i])];
          for (int k = 0; k < 3; ++k) corner[k] = ~corner[k];
        }
      },
      restored > 1024);
  deletedFaces.resize(savedDeletedCount);
}

void HolesAlgo::RestoreBackup() {
  RestoreDeletedFaces();
  nextPieceBackup.Restore();
  trianglesBackup.Restore();
  oppositeBackup.Restore();
  vertices.resize(savedVertexCount);
}

void HolesAlgo::Clear() {
  mesh = nullptr;
  secondMesh = nullptr;
  vertices.clear();
  triangles.clear();
  topology.Reset();
  nextPiece.clear();
  plugRemap.clear();
  sealedFaces.clear();
  unionFates.clear();
  state = State::Empty;
}

}  // namespace volcore
