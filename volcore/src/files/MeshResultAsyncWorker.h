// Base of the queued operations whose result is a JS mesh object (load,
// loadTRV, import, importRaw): the body fills Mesh() and hands its failure
// message (empty on success) to Finish(); on success the result is the mesh object with
// success set to true, on failure {success: false, error: "<job> error :
// <message>"}. When the operation has a Geometry, its path takes the given
// value when the result is delivered, whether or not the operation
// succeeded; that happens on the JS thread, where JS reads it.
#pragma once

#include <memory>
#include <string>

#include "addon/AbstractAsyncProgress.h"
#include "mesh/SharedJSMesh.h"

class Geometry3D;

class MeshResultAsyncWorker : public AbstractAsyncProgress {
 protected:
  // geometry may be null: the operation then changes no Geometry.
  MeshResultAsyncWorker(const Napi::Function& callback, const Napi::Value& progress, const char* jobName,
                        Geometry3D* geometry, std::string geometryPath);

  SharedJSMesh* Mesh() { return mesh_.get(); }
  // Ends the body: fails the operation with `failure` unless it is empty.
  void Finish(const std::string& failure);

  void OnOK() override;
  void OnError(const Napi::Error& error) override;

 private:
  void SetGeometryPath();

  std::unique_ptr<SharedJSMesh> mesh_ = std::make_unique<SharedJSMesh>();
  Geometry3D* geometry_;
  std::string geometryPath_;
};
