// import(positions, indices, center, callback, progress): copies a mesh held
// in two ArrayBuffers at the call, centres it when asked, welds its exact
// duplicate vertices and answers the JS mesh object. The Geometry's path
// becomes "ImportAsync", whether or not the import succeeds.
#pragma once

#include <memory>

#include "files/MeshResultAsyncWorker.h"
#include "mesh/TempJSMesh.h"

class ImportAsyncWorker : public MeshResultAsyncWorker {
 public:
  static Napi::Value Init(const Napi::CallbackInfo& info, Geometry3D* geometry);

  ImportAsyncWorker(const Napi::Function& callback, const Napi::Value& progress, std::unique_ptr<TempJSMesh> view,
                    bool center, Geometry3D* geometry);

 protected:
  void ExecuteWorker(const ExecutionProgress& progress) override;

 private:
  std::unique_ptr<TempJSMesh> view_;
  bool center_;
};
