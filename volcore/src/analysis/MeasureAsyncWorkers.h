// The JS side of the measures (bodies: analysis/meshMeasures.h). Each takes
// the positions and indices ArrayBuffers of the mesh and a flag that has no
// effect.
//
// getVolume(positions, indices, flag, callback, progress) answers
// {success: true, volume}; an index outside the vertices fails.
// getHash(positions, indices, flag, callback, progress) answers
// {hash, success: true} and keeps the hash on the Geometry; its progress
// comes in steps of 5, from 5 to 95 at most. It reads no index.
// getBoundingBox(positions, indices, flag, matrix) returns
// {min: {x, y, z}, max: {x, y, z}, success: true} at once: the box of the
// vertices transformed by the 16 elements of `matrix` (column-major, each
// coerced to a number). It reads no index.
//
// The queued two copy what they read at the call (getHash the positions
// alone), so JS may change, transfer or drop the buffers once the call
// returns. Both answer under the job name "GetArrayAsyncWorker" and fail with
// "GetVolumeAsyncWorker error : " or "GetHashAsyncWorker error : " and the
// message.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "addon/QueueOperation.h"
#include "mesh/TempJSMesh.h"

namespace volcore {

class GetVolumeAsyncWorker : public AbstractAsyncProgress {
 public:
  static inline const OperationSignature kSignature{
      "Geometry3D.getVolume", {napi_object, napi_object, napi_boolean, napi_function, napi_function}};

  static Napi::Value Init(const Napi::CallbackInfo& info);

  GetVolumeAsyncWorker(const Napi::Function& callback, const Napi::Value& progress, std::unique_ptr<TempJSMesh> view);

 protected:
  void ExecuteWorker(const ExecutionProgress& progress) override;
  void OnOK() override;
  void OnError(const Napi::Error& error) override;

 private:
  std::unique_ptr<TempJSMesh> view_;
  float volume_ = 0;
};

class GetHashAsyncWorker : public AbstractAsyncProgress {
 public:
  static inline const OperationSignature kSignature{
      "Geometry3D.getHash", {napi_object, napi_object, napi_boolean, napi_function, napi_function}};

  // `geometryHash` is the Geometry's hash field, which the entry retains
  // until the result is delivered.
  static Napi::Value Init(const Napi::CallbackInfo& info, std::string& geometryHash);

  GetHashAsyncWorker(const Napi::Function& callback, const Napi::Value& progress, std::vector<float> positions,
                     std::string& geometryHash);

 protected:
  void ExecuteWorker(const ExecutionProgress& progress) override;
  // Stores the hash on the Geometry, on the JS thread, so that two jobs on
  // one Geometry never write it at once.
  void OnOK() override;
  void OnError(const Napi::Error& error) override;

 private:
  std::vector<float> positions_;
  std::string& geometryHash_;
  std::string hash_;
};

// The synchronous entry of getBoundingBox. A failed argument check returns
// the checker's message; a matrix element that is missing or not a number
// (NaN once coerced), or a failure while computing (a thread that cannot be
// started), returns {success: false, error: "GetBoundingBoxAsyncWorker error"}.
Napi::Value GetBoundingBox(const Napi::CallbackInfo& info);

}  // namespace volcore
