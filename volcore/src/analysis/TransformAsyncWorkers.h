// The JS side of the transforms (bodies: analysis/meshTransforms.h).
//
// applyMatrix(positions, indices, matrix, offset, swap, callback, progress)
// answers {vertices, indices, success: true}: Node Buffers of the vertices
// transformed by the 16 elements of `matrix` (column-major) and of the
// triangles with `offset` added to each index (read as a 32-bit unsigned
// integer: -1 lowers every index by 1) and, when `swap` is set, wound the
// other way round.
// toNonIndexed(positions, indices, matrix, callback, progress) answers
// {vertices, success: true}: a Buffer of three transformed vertices per
// triangle, or of the transformed vertices when there is no triangle; an
// index outside the vertices fails.
// decimate(count, callback, progress) does nothing and answers
// {success: true}; a count that is not a whole number fitting 32 bits
// answers {success: false, error: "DecimateAsyncWorker error : <message>"}.
//
// An element of `matrix` that is not a number throws and queues nothing.
// The buffers are copied at the call, so JS may change, transfer or drop
// them once the call returns. None of them reports progress. Failures answer
// "<job name> error : " and the message.
#pragma once

#include <cstdint>
#include <memory>

#include "T3D/MMat4f.h"
#include "addon/QueueOperation.h"
#include "js/JSMeshExport.h"
#include "mesh/TempJSMesh.h"

namespace volcore {

// The state the two transforms share: the call's mesh, copied at the entry,
// and the matrix it is transformed by. Their result Buffers are made by the
// entry before the worker (making a Buffer can fail, and a worker must not
// fail once built), untouched, and filled by the job on its threads.
class MeshTransformWorker : public AbstractAsyncProgress {
 protected:
  MeshTransformWorker(const Napi::Function& callback, const Napi::Value& progress, const char* jobName,
                      std::unique_ptr<TempJSMesh> view, const MMat4f& matrix);

  std::unique_ptr<TempJSMesh> view_;
  MMat4f matrix_;
};

class ApplyMatrixWorker : public MeshTransformWorker {
 public:
  static inline const OperationSignature kSignature{
      "Geometry3D.export",
      {napi_object, napi_object, napi_object, napi_number, napi_boolean, napi_function, napi_function}};

  static Napi::Value Init(const Napi::CallbackInfo& info);

  ApplyMatrixWorker(const Napi::Function& callback, const Napi::Value& progress, std::unique_ptr<TempJSMesh> view,
                    const MMat4f& matrix, uint32_t offset, bool swap, JobBuffer vertices, JobBuffer triangles);

 protected:
  void ExecuteWorker(const ExecutionProgress& progress) override;
  void OnOK() override;

 private:
  uint32_t offset_;
  bool swap_;
  JobBuffer vertices_;
  JobBuffer triangles_;
};

class ToNonIndexedAsyncWorker : public MeshTransformWorker {
 public:
  static inline const OperationSignature kSignature{
      "Geometry3D.export", {napi_object, napi_object, napi_object, napi_function, napi_function}};

  static Napi::Value Init(const Napi::CallbackInfo& info);

  ToNonIndexedAsyncWorker(const Napi::Function& callback, const Napi::Value& progress, std::unique_ptr<TempJSMesh> view,
                          const MMat4f& matrix, JobBuffer soup);

 protected:
  void ExecuteWorker(const ExecutionProgress& progress) override;
  void OnOK() override;

 private:
  JobBuffer soup_;
};

class DecimateAsyncWorker : public AbstractAsyncProgress {
 public:
  static inline const OperationSignature kSignature{"Geometry3D.check", {napi_number, napi_function, napi_function}};

  static Napi::Value Init(const Napi::CallbackInfo& info);

  DecimateAsyncWorker(const Napi::Function& callback, const Napi::Value& progress);

 protected:
  void ExecuteWorker(const ExecutionProgress& /*progress*/) override {}
};

}  // namespace volcore
