// The JS side of painting (bodies: painting/ColorBuffer.h,
// painting/paintAroundPoint.h). Each entry takes the Geometry's Mesh.
//
// colorsPrepare(positions, indices, flag, callback, progress) builds the
// topology cache that painting around a point walks, keeping one already
// built; it answers {success: true} or {success: false, error:
// "PrepareColorsAsyncWorker error : <message>"}.
// colorsDisable(flag, callback, progress) empties the colour state; it
// answers {success: true} or the error "DisableColorsAsyncWorker error : ".
// Both answer under the job name "GetArrayAsyncWorker", report no progress
// and keep the Geometry and their buffers alive until they answer.
//
// colorsClear(positions, indices, flag, colors, keep, value) paints every
// vertex's byte and returns {success: true}, or {success: false, error:
// "SetColors error"}.
// colorsSetArroundPoint(positions, indices, flag, colors, face, matrix,
// point, radius, floodType, keep, value) paints around the point and
// returns {success: true, normal: {x, y, z}}, or {success: false, error:
// "SetColors errror "}.
// The synchronous two return the checker's message on a failed argument
// check. They read the matrix and the point (whose getters may run JS) before
// they take any buffer pointer, and fail, painting nothing, when a buffer was
// detached (transferred away), the colour buffer is short, or the face or
// flood type is not a whole number that fits 32 signed bits.
#pragma once

#include <memory>

#include "addon/QueueOperation.h"
#include "mesh/TempJSMesh.h"

namespace volcore {

struct Mesh;

class PrepareColorsAsyncWorker : public AbstractAsyncProgress {
 public:
  static Napi::Value Init(const Napi::CallbackInfo& info, Mesh& mesh);

  PrepareColorsAsyncWorker(const Napi::Function& callback, const Napi::Value& progress,
                           std::unique_ptr<TempJSMesh> view);

 protected:
  void ExecuteWorker(const ExecutionProgress& progress) override;
  void OnError(const Napi::Error& error) override;

 private:
  std::unique_ptr<TempJSMesh> view_;
};

class ColorsDisableAsyncWorker : public AbstractAsyncProgress {
 public:
  static Napi::Value Init(const Napi::CallbackInfo& info, Mesh& mesh);

  ColorsDisableAsyncWorker(const Napi::Function& callback, const Napi::Value& progress, Mesh& mesh);

 protected:
  void ExecuteWorker(const ExecutionProgress& progress) override;
  void OnError(const Napi::Error& error) override;

 private:
  Mesh& mesh_;
};

struct Colors_Clear {
  static Napi::Value Init(const Napi::CallbackInfo& info, Mesh& mesh);
};

struct Colors_SetArroundPoint {
  static Napi::Value Init(const Napi::CallbackInfo& info, Mesh& mesh);
};

}  // namespace volcore
