// loadTRV(path, blobSize, blobOffset, center, flag, callback, progress):
// reads the mesh blob of a TRV scene file, centres it when asked, welds its
// exact duplicate vertices and answers the JS mesh object. `flag` must be a
// boolean and has no effect. The Geometry keeps the path, whether or not the
// blob could be read.
#pragma once

#include <cstdint>
#include <string>

#include "addon/QueueOperation.h"
#include "files/MeshResultAsyncWorker.h"

namespace volcore {

class Geometry3D;

class LoadTRVAsyncWorker : public MeshResultAsyncWorker {
 public:
  static inline const OperationSignature kSignature{
      "Geometry3D.loadTRV",
      {napi_string, napi_number, napi_number, napi_boolean, napi_boolean, napi_function, napi_function}};

  static Napi::Value Init(const Napi::CallbackInfo& info, Geometry3D* geometry);

  LoadTRVAsyncWorker(const Napi::Function& callback, const Napi::Value& progress, std::string path, uint32_t blobSize,
                     uint32_t blobOffset, bool center, std::string& geometryPath);

 protected:
  void ExecuteWorker(const ExecutionProgress& progress) override;

 private:
  std::string path_;
  uint32_t blobSize_;
  uint32_t blobOffset_;
  bool center_;
};

}  // namespace volcore
