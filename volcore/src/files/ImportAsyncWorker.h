// import(positions, indices, center, callback, progress): copies a mesh held
// in two ArrayBuffers, centres it when asked, welds its exact duplicate
// vertices and answers the JS mesh object. The Geometry's path becomes
// "ImportAsync", whether or not the import succeeds; it is written when the
// result is delivered, on the JS thread, where JS reads it.
#pragma once

#include <memory>

#include "AbstractAsyncProgress.h"
#include "jsmesh/SharedJSMesh.h"
#include "jsmesh/TempJSMesh.h"

class Geometry3D;

class ImportAsyncWorker : public AbstractAsyncProgress {
 public:
  static Napi::Value Init(const Napi::CallbackInfo& info, Geometry3D* geometry);

  ImportAsyncWorker(const Napi::Function& callback, const Napi::Value& progress, std::unique_ptr<TempJSMesh> view,
                    bool center, Geometry3D* geometry);

 protected:
  void ExecuteWorker(const ExecutionProgress& progress) override;
  void OnOK() override;
  void OnError(const Napi::Error& error) override;

 private:
  std::unique_ptr<TempJSMesh> view_;
  std::unique_ptr<SharedJSMesh> mesh_ = std::make_unique<SharedJSMesh>();
  bool center_;
  Geometry3D* geometry_;
};
