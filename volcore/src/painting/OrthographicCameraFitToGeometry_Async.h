// orthographicCameraFitToGeometry(positions, indices, vertexData, first,
// second, planeNormal, planeOffset, mask, callback, progress) of Geometry:
// the frame of an orthographic camera around the vertices whose flag byte
// has a bit of `mask` (painting/cameraFit.h), queued on the worker pool. The
// callback receives {position, minima, maxima, success: true}, three
// Float32Arrays of 3, or {success: false, error:
// "OrthographicCameraFitToGeometry error : " + message}; progress reports 100
// once, at the end.
//
// The arrays are read in place through their views (any typed array or
// Buffer, from its byte offset): positions as floats, indices as int32 and
// flags as bytes, whatever the element type, so a Float64Array of positions
// is read as twice as many floats. Their memory is held, without a copy,
// until the job ends (addon/CallArguments.h HeldBytes): transferring or
// dropping them meanwhile frees nothing the job reads, but JS must not write
// to them until the callback. The plane normal is read (its getters run)
// before the arrays are taken. Every argument problem throws a JS error out
// of the call: the checker's message, a fixed text per argument, or the
// Node-API error of the plane normal.
#pragma once

#include <napi.h>

#include "addon/CallArguments.h"
#include "addon/QueueOperation.h"
#include "mesh/JSMeshWrapper.h"
#include "painting/cameraFit.h"

namespace volcore {

struct Mesh;

class OrthographicCameraFitToGeometry_Async : public AbstractAsyncProgress {
 public:
  static inline const OperationSignature kSignature{
      "Geometry3D.OrthographicCameraFitToGeometry",
      {napi_object, napi_object, napi_object, napi_object, napi_object, napi_object, napi_number, napi_number,
       napi_function, napi_function},
      CheckAnswer::Exception};

  static Napi::Value Init(const Napi::CallbackInfo& info, Mesh& mesh);

  OrthographicCameraFitToGeometry_Async(const Napi::Function& callback, const Napi::Value& progress,
                                        HeldBytes positions, HeldBytes indices, HeldBytes flags, Mesh& mesh,
                                        const CameraFitSettings& settings);

 protected:
  void ExecuteWorker(const ExecutionProgress& progress) override;
  void OnOK() override;
  void OnError(const Napi::Error& error) override;

 private:
  HeldBytes positions_;
  HeldBytes indices_;
  HeldBytes flags_;
  JSMeshWrapper mesh_;
  CameraFitSettings settings_;
  CameraFrame frame_;
};

}  // namespace volcore
