// Base of the queued operations whose result is a JS mesh object (load,
// loadTRV, import, importRaw): the body fills Mesh() or fails by throwing
// OperationError; on success the result is the mesh object with success set
// to true, on failure {success: false, error: "<job> error : <message>"}.
// When the operation has a Geometry, its path takes the given value when the
// result is delivered, whether or not the operation succeeded; that happens
// on the JS thread, where JS reads it.
#pragma once

#include <memory>
#include <string>

#include "addon/AbstractAsyncProgress.h"
#include "mesh/SharedJSMesh.h"

namespace volcore {

class MeshResultAsyncWorker : public AbstractAsyncProgress {
 protected:
  // An operation that changes no Geometry.
  MeshResultAsyncWorker(const Napi::Function& callback, const Napi::Value& progress, const char* jobName);
  // An operation that sets `geometryPath` (the path field of its Geometry,
  // which the entry retains until the result is delivered) to
  // `completedPath` when it completes.
  MeshResultAsyncWorker(const Napi::Function& callback, const Napi::Value& progress, const char* jobName,
                        std::string& geometryPath, std::string completedPath);

  SharedJSMesh* Mesh() { return mesh_.get(); }

  void OnOK() override;
  void OnError(const Napi::Error& error) override;

 private:
  void SetGeometryPath();

  std::unique_ptr<SharedJSMesh> mesh_ = std::make_unique<SharedJSMesh>();
  std::string* geometryPath_ = nullptr;
  std::string completedPath_;
};

}  // namespace volcore
