// getSupportFromPlanarCut(positions, indices, planePoint, planeNormal, scale,
//   pathAreaType, step, cutPoint, callback, progress): supports spaced along
// the outline where the plane through planePoint with normal planeNormal
// (each {x, y, z}) cuts the mesh (supports/supportsAlongPlaneCut.h). The
// step is measured in the model's per-axis scale; the cut point ends the
// supported stretch of type 0. The normal is normalised in floats here (a
// zero one stays zero) and the type read as an int32. Answers
// {supportPoints, supportNormals, success}: per supported path, an array of
// {x, y, z} positions and one of the normals of the faces they lie on. Needs
// the query tree and face components that prepare builds from the same
// buffers; without them, with a step not above 0, or with one so small that
// the outlines would take more than 2^20 supports, the job fails with the
// generic failure. The progress callback is never called. The entry copies
// the two buffers, so the job reads nothing JS may transfer or free
// meanwhile.
#pragma once

#include <memory>

#include "addon/AbstractAsyncProgress.h"
#include "addon/QueueOperation.h"
#include "mesh/TempJSMesh.h"
#include "supports/supportsAlongPlaneCut.h"

namespace volcore {

struct Mesh;

class SupportFromPlanarCutAsyncWorker : public AbstractAsyncProgress {
 public:
  static inline const OperationSignature kSignature{
      "Geometry3D.SupportFromPlanarCutAsyncWorker",
      {napi_object, napi_object, napi_object, napi_object, napi_object, napi_number, napi_number, napi_object,
       napi_function, napi_function}};

  // `mesh` is the Geometry's, which the entry retains until the result is
  // delivered.
  static Napi::Value Init(const Napi::CallbackInfo& info, Mesh& mesh);

  SupportFromPlanarCutAsyncWorker(const Napi::Function& callback, const Napi::Value& progress,
                                  std::unique_ptr<TempJSMesh> view, const PlaneCutSupportRequest& request);

 protected:
  void ExecuteWorker(const ExecutionProgress& progress) override;
  void OnOK() override;

 private:
  std::unique_ptr<TempJSMesh> view_;
  PlaneCutSupportRequest request_;
  PlaneCutSupports supports_;
};

}  // namespace volcore
