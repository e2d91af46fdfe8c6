// import(positions, indices, center, callback, progress): copies a mesh held
// in two ArrayBuffers at the call, centres it when asked, welds its exact
// duplicate vertices and answers the JS mesh object. The Geometry's path
// becomes "ImportAsync", whether or not the import succeeds.
#pragma once

#include <memory>
#include <string>

#include "addon/QueueOperation.h"
#include "files/MeshResultAsyncWorker.h"
#include "mesh/TempJSMesh.h"

namespace volcore {

class Geometry3D;

class ImportAsyncWorker : public MeshResultAsyncWorker {
 public:
  static inline const OperationSignature kSignature{
      "Geometry3D.import", {napi_object, napi_object, napi_boolean, napi_function, napi_function}};

  static Napi::Value Init(const Napi::CallbackInfo& info, Geometry3D* geometry);

  ImportAsyncWorker(const Napi::Function& callback, const Napi::Value& progress, std::unique_ptr<TempJSMesh> view,
                    bool center, std::string& geometryPath);

 protected:
  void ExecuteWorker(const ExecutionProgress& progress) override;

 private:
  std::unique_ptr<TempJSMesh> view_;
  bool center_;
};

}  // namespace volcore
