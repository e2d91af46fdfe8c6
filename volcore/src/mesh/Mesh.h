// The native state of one Geometry: what one operation builds and later
// operations reuse (face components, topology cache, flags, repair counters).
// Created with its Geometry3D and kept for the Geometry's whole life. Kept
// light, since every operation that works on a Geometry includes it: state
// that needs heavy headers hangs here by pointer to a forward-declared type.
#pragma once

#include <Eigen/Core>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "T3D/MTopoCache.h"

namespace volcore::kernels {
class AABB;
}

namespace volcore {

struct BodyRoles;
struct HoleExportSession;
struct HolesAlgo;
struct PlanarCutAlgo;

struct RepairCounters {
  int32_t invalidFaces = 0;
  int32_t duplicatedFaces = 0;
  int32_t invisibleFaces = 0;
  int32_t deletedFaces = 0;
  int32_t reorientedFaces = 0;
  int32_t closedHoles = 0;
  int32_t borderEdgesSolved = 0;
  int32_t nonManifoldEdgesSolved = 0;
  int32_t nonOrientableEdgesSolved = 0;
};

struct Mesh {
  Eigen::MatrixXf colorData;
  bool colorEnabled = false;
  // Boxes and face numbers over the mesh it was built from, which it records
  // (row counts and a fingerprint): queries refuse buffers of other row
  // counts, and queryTree->built_from(V, F) tells whether V and F are that
  // mesh. Null until built. A new build replaces the pointer, never the tree:
  // a job holding the former pointer reads it unchanged to its end. Built and
  // taken through mesh/QueryTree.h.
  std::shared_ptr<const kernels::AABB> queryTree;
  // What each body of the mesh stands for in its layers (slicing/BodyRoles.h),
  // found by the first slicing through queryTree and kept for later ones
  // while that tree stays the Mesh's.
  std::shared_ptr<const BodyRoles> bodyRoles;
  std::weak_ptr<const kernels::AABB> bodyRolesTree;
  // Held while a job checks, builds or takes the query tree or the bodies'
  // roles, so that two jobs never build them at once (see mesh/QueryTree.h),
  // and while a job replaces the face components.
  std::mutex jobStateMutex;
  // Connected component of each face.
  Eigen::VectorXi faceComponentIds;
  bool analysed = false;
  bool fixed = false;
  bool repaired = false;
  bool repairRunning = false;
  MTopoCache topoCache;
  // The mesh_fingerprint of the buffers the topology cache was built from,
  // unset while it records none: the repair takes the cache over only when
  // it describes the very mesh it repairs.
  std::optional<uint64_t> topoCacheSource;
  // Held while a job tests the analysed flag and builds the topology cache,
  // so that two analyses of one model never build it at once, and while a
  // planar-cut call reads the cache it shares.
  std::mutex topologyMutex;
  RepairCounters repairCounters;
  // The planar cut of the Geometry (planarcut/PlanarCutAlgo.h), made by its
  // first cut call and kept with the record. A shared_ptr takes its deleter
  // where the object is made, so this record frees it without linking the
  // planar-cut library.
  std::shared_ptr<PlanarCutAlgo> planarCut;
  // The drain-hole cutter of the Geometry (hollowing/HolesAlgo.h), made by
  // its first hole call and kept with the record, held like the planar cut.
  std::shared_ptr<HolesAlgo> holes;
  // What the drain-hole calls keep beside it (hollowing/HoleExportWorkers.h):
  // the loaded meshes' views and the references holding their buffers, and
  // the lock that runs one hole job at a time. Made with `holes`.
  std::shared_ptr<HoleExportSession> holeExport;
};

}  // namespace volcore
