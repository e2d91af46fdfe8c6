// splitParts(positions, indices, countOnly, callback, progress): cuts the mesh
// into its connected parts (analysis/splitIntoParts.h) and answers
// {success, numParts, meshes}, `meshes` holding one JS mesh object per part
// (zero box and centre, the part's signed volume); with countOnly, only
// {success, numParts}. The entry copies the two buffers, so the job reads
// nothing JS may transfer or free meanwhile; it reads the Geometry's query
// tree and changes nothing of the Geometry.
#pragma once

#include <memory>

#include "addon/AbstractAsyncProgress.h"
#include "addon/QueueOperation.h"
#include "analysis/splitIntoParts.h"
#include "mesh/TempJSMesh.h"

namespace volcore {

class SplitPartsWorker : public AbstractAsyncProgress {
 public:
  static inline const OperationSignature kSignature{
      "Geometry3D.SplitPartsWorker", {napi_object, napi_object, napi_boolean, napi_function, napi_function}};

  // `mesh` is the Geometry's, which the entry retains until the result is
  // delivered.
  static Napi::Value Init(const Napi::CallbackInfo& info, Mesh& mesh);

  SplitPartsWorker(const Napi::Function& callback, const Napi::Value& progress, bool countOnly,
                   std::unique_ptr<TempJSMesh> view);

 protected:
  void ExecuteWorker(const ExecutionProgress& progress) override;
  void OnOK() override;

 private:
  bool countOnly_;
  std::unique_ptr<TempJSMesh> view_;
  SplitParts split_;
};

}  // namespace volcore
