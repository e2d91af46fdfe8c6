// prepare(positions, indices, buildTree, flag, callback, progress): readies
// the Geometry's Mesh for spatial queries. When asked, it builds the query
// tree over the mesh (reporting progress once per split of the tree, in 25
// steps); it always labels each face with its face component. Both stay in
// the Mesh for later operations; the Geometry then reads as prepared. The
// entry copies the two buffers, so the job reads nothing JS may transfer or
// free meanwhile; the tree is built under the Mesh's tree mutex, never while
// another job builds it (see mesh/QueryTree.h).
#pragma once

#include <memory>

#include "addon/AbstractAsyncProgress.h"
#include "mesh/TempJSMesh.h"

class Geometry3D;

class PrepareAsyncWorker : public AbstractAsyncProgress {
 public:
  static Napi::Value Init(const Napi::CallbackInfo& info, Geometry3D* geometry);

  PrepareAsyncWorker(const Napi::Function& callback, const Napi::Value& progress, bool buildTree,
                     Geometry3D* geometry, std::unique_ptr<TempJSMesh> view);

 protected:
  void ExecuteWorker(const ExecutionProgress& progress) override;
  void OnOK() override;

 private:
  bool buildTree_;
  Geometry3D* geometry_;
  std::unique_ptr<TempJSMesh> view_;
};
