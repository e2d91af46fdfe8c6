// Life cycle of the drain-hole cutter: loading the working mesh, turning it
// and the plug back into compact meshes in input space, and undoing a hole.
#include "hollowing/HolesAlgo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <numeric>
#include <stdexcept>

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

bool HolesAlgo::ModelIsOneComponent() const {
  const auto faceCount = mesh ? static_cast<int32_t>(mesh->TriangleCount()) : 0;
  std::vector<int32_t> parent(static_cast<size_t>(faceCount));
  std::iota(parent.begin(), parent.end(), 0);
  const auto root = [&](int32_t f) {
    while (parent[f] != f) f = parent[f] = parent[parent[f]];
    return f;
  };
  int32_t components = faceCount;
  for (int32_t h = 0; h < 3 * faceCount; ++h) {
    // The next half-edge on the same edge: the opposite one, or the next
    // member of a ring; a border half-edge names itself.
    const int32_t opposite = topology.oppositeHalfEdges[h];
    const int32_t other = opposite >= 0 ? opposite : ~opposite;
    const int32_t a = root(h / 3), b = root(other / 3);
    if (a == b) continue;
    parent[std::max(a, b)] = std::min(a, b);
    --components;
  }
  return components <= 1;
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
  state = State::Empty;
}

}  // namespace volcore
