// load(path, center, epsilon, callback, progress): reads a mesh file (OBJ,
// STL or the binary mesh format, by extension), centres it when asked, welds
// its vertices and answers the JS mesh object. The Geometry keeps the path,
// whether or not the file could be read; it is written when the result is
// delivered, on the JS thread, where JS reads it.
#pragma once

#include <memory>
#include <string>

#include "AbstractAsyncProgress.h"
#include "jsmesh/SharedJSMesh.h"

class Geometry3D;

class LoadFileAsyncWorker : public AbstractAsyncProgress {
 public:
  static Napi::Value Init(const Napi::CallbackInfo& info, Geometry3D* geometry);

  LoadFileAsyncWorker(const Napi::Function& callback, const Napi::Value& progress, std::string path, bool center,
                      float epsilon, Geometry3D* geometry);

 protected:
  void ExecuteWorker(const ExecutionProgress& progress) override;
  void OnOK() override;
  void OnError(const Napi::Error& error) override;

 private:
  std::string path_;
  bool center_;
  float epsilon_;
  std::unique_ptr<SharedJSMesh> mesh_ = std::make_unique<SharedJSMesh>();
  Geometry3D* geometry_;
};
