// The JS entries of the grid path of the support engine (supports/
// SupportPointsAlgo.h), on a mesh placed by a 4x4 matrix (16 numbers,
// column-major); every point they answer is in the frame of the matrix, as
// arrays of {x, y, z} (or {x, y}) objects.
//
// getSupportFromGridGeneration(positions, indices, matrix, cellSize,
//   minGroupArea, angle, subRasterCount, callback, progress): lays a grid
// under every merged overhang group and answers one support per cell and
// height span: {supportPointsTip, supportPointsBase, gridOrigin,
// groupStepCount, groupSize, success}. A face is an overhang when its normal
// lies within 90 - angle degrees of straight down; the sub-raster count is
// read as an int32 (2.7 gives 2). Needs the query tree that prepare builds
// from the same buffers: without it the engine refuses and the call fails,
// as it does for an angle or area that is not a finite number and for a
// placement without an inverse. Each support touches the model only at its
// tip, on a face looking down, and at its base, on a face looking up or the
// plate; supports of no height are left out.
//
// debugCenterGridSupportGrid(positions, indices, matrix, callback, progress):
// with the engine's default settings, answers {supportPoints, success}, the
// three corners of every triangle of overhang group 1 in triangle order.
//
// Both entries copy the two buffers, so the job reads nothing JS may transfer
// or free meanwhile; a triangle index outside the vertex range fails the call.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "T3D/MOrthoMat4f.h"
#include "T3D/MVec2f.h"
#include "T3D/MVec2i.h"
#include "T3D/TVec3.h"
#include "addon/AbstractAsyncProgress.h"
#include "addon/QueueOperation.h"
#include "mesh/TempJSMesh.h"

namespace volcore {

struct Mesh;
class SupportPointsAlgo;

// What both grid jobs take from their call: arguments 0 and 1 as a view of
// copies the job owns, tied to the Geometry's Mesh, and the placement
// (argument 2, read after them).
class PlacedMeshSupportJob : public AbstractAsyncProgress {
 public:
  struct PlacedMesh {
    std::unique_ptr<TempJSMesh> view;
    MOrthoMat4f matrix;
  };

  static PlacedMesh ReadPlacedMesh(const Napi::CallbackInfo& info, Mesh& mesh);

 protected:
  PlacedMeshSupportJob(const Napi::Function& callback, const Napi::Value& progress, const char* jobName,
                       PlacedMesh placed);

  // Initialize with the view and the placement; the engine reads the indices
  // unchecked, so an index outside the vertices fails the job first.
  void InitializeEngine(SupportPointsAlgo& engine) const;

 private:
  PlacedMesh placed_;
};

class SupportGridGeneration : public PlacedMeshSupportJob {
 public:
  static inline const OperationSignature kSignature{"Geometry3D.check",
                                                    {napi_object, napi_object, napi_object, napi_number, napi_number,
                                                     napi_number, napi_number, napi_function, napi_function}};

  // The engine settings taken from the call.
  struct Settings {
    float cellSize;
    float minGroupArea;
    float overhangAngle;  // 90 - the angle argument
    int32_t subRasterCount;
  };

  // `mesh` is the Geometry's, which the entry retains until the result is
  // delivered.
  static Napi::Value Init(const Napi::CallbackInfo& info, Mesh& mesh);

  SupportGridGeneration(const Napi::Function& callback, const Napi::Value& progress, PlacedMesh placed,
                        const Settings& settings);

 protected:
  void ExecuteWorker(const ExecutionProgress& progress) override;
  void OnOK() override;

 private:
  Settings settings_;
  std::vector<MVec3f> tips_;
  std::vector<MVec3f> bases_;
  std::vector<MVec2i> groupStepCounts_;
  std::vector<MVec3f> gridOrigins_;
  std::vector<MVec2f> groupCellSizes_;
};

class GridSupportCenter : public PlacedMeshSupportJob {
 public:
  static inline const OperationSignature kSignature{
      "Geometry3D.check", {napi_object, napi_object, napi_object, napi_function, napi_function}};

  static Napi::Value Init(const Napi::CallbackInfo& info, Mesh& mesh);

  GridSupportCenter(const Napi::Function& callback, const Napi::Value& progress, PlacedMesh placed);

 protected:
  void ExecuteWorker(const ExecutionProgress& progress) override;
  void OnOK() override;

 private:
  std::vector<MVec3f> points_;
};

}  // namespace volcore
