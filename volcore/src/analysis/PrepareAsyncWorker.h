// prepare(positions, indices, buildTree, flag, callback, progress): readies
// the Geometry's Mesh for spatial queries. When asked, it builds the query
// tree over the mesh (reporting progress once per split of the tree, in 25
// steps); it always labels each face with its face component. Both stay in
// the Mesh for later operations; the Geometry then reads as prepared. The
// entry copies the two buffers, so the job reads nothing JS may transfer or
// free meanwhile; the tree is built under the Mesh's tree mutex, never while
// another job builds it (see mesh/QueryTree.h). `flag` has no effect.
#pragma once

#include <memory>

#include "addon/AbstractAsyncProgress.h"
#include "addon/QueueOperation.h"
#include "mesh/TempJSMesh.h"

namespace volcore {

class PrepareAsyncWorker : public AbstractAsyncProgress {
 public:
  static inline const OperationSignature kSignature{
      "Geometry3D.prepare", {napi_object, napi_object, napi_boolean, napi_boolean, napi_function, napi_function}};

  // `mesh` and `prepared` are the Geometry's, which the entry retains until
  // the result is delivered.
  static Napi::Value Init(const Napi::CallbackInfo& info, Mesh& mesh, bool& prepared);

  PrepareAsyncWorker(const Napi::Function& callback, const Napi::Value& progress, bool buildTree,
                     std::unique_ptr<TempJSMesh> view, bool& prepared);

 protected:
  void ExecuteWorker(const ExecutionProgress& progress) override;
  // Marks the Geometry prepared, on the JS thread, where JS reads it.
  void OnOK() override;

 private:
  bool buildTree_;
  std::unique_ptr<TempJSMesh> view_;
  bool& prepared_;
};

}  // namespace volcore
