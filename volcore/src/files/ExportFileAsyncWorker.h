// export(positions, indices, path, value, callback, progress): writes a mesh
// held in two ArrayBuffers to a file whose extension names the format (obj,
// stl, or bin and trvmesh for the binary mesh format with `value` in its
// header) and answers whether the writing succeeded. Reports no progress.
// The buffers are read where they are, not copied (a copy would cost nearly
// as much as writing a binary mesh file): their memory is held until
// the job ends (addon/CallArguments.h HeldBytes), so transferring or
// dropping them meanwhile frees nothing the job reads; JS must still not
// write to them until the result comes.
#pragma once

#include <cstdint>
#include <string>

#include "addon/CallArguments.h"
#include "addon/QueueOperation.h"
#include "mesh/TempJSMesh.h"

namespace volcore {

class Geometry3D;

class ExportFileAsyncWorker : public AbstractAsyncProgress {
 public:
  static inline const OperationSignature kSignature{
      "Geometry3D.export", {napi_object, napi_object, napi_string, napi_number, napi_function, napi_function}};

  // `geometry` is not used: the export changes nothing on the Geometry.
  static Napi::Value Init(const Napi::CallbackInfo& info, Geometry3D* geometry);

  ExportFileAsyncWorker(const Napi::Function& callback, const Napi::Value& progress, int32_t value, std::string path,
                        HeldBytes positions, HeldBytes indices);

 protected:
  void ExecuteWorker(const ExecutionProgress& progress) override;

 private:
  int32_t value_;
  std::string path_;
  HeldBytes positions_;
  HeldBytes indices_;
  TempJSMesh view_;
};

}  // namespace volcore
