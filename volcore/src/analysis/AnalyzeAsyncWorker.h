// analyze(positions, indices, flag, callback, progress): builds the topology
// cache of the Geometry's mesh and answers its counts: the hole count
// (`numHoles`), the non-manifold-edge count (`manifold`) and `analyzeStats`.
// The first analysis that succeeds is kept: later calls answer the stored
// counts at once, whatever buffers they are given. The entry copies the two
// buffers, so the job reads nothing JS may transfer or free meanwhile. `flag`
// has no effect.
#pragma once

#include <memory>

#include "addon/AbstractAsyncProgress.h"
#include "addon/QueueOperation.h"
#include "mesh/TempJSMesh.h"

namespace volcore {

struct Mesh;
struct MTopoCache;

class AnalyzeAsyncWorker : public AbstractAsyncProgress {
 public:
  static inline const OperationSignature kSignature{
      "Geometry3D.check", {napi_object, napi_object, napi_boolean, napi_function, napi_function}};

  // `mesh` is the Geometry's, which the entry retains until the result is
  // delivered.
  static Napi::Value Init(const Napi::CallbackInfo& info, Mesh& mesh);

  // The counts of a cache as JS reads them: numHoles, isManifold,
  // borderCount, nonManifoldsCount, nonOrientablesCount.
  static Napi::Object StatsObject(const Napi::Env& env, const MTopoCache& cache);

  AnalyzeAsyncWorker(const Napi::Function& callback, const Napi::Value& progress, std::unique_ptr<TempJSMesh> view);

 protected:
  void ExecuteWorker(const ExecutionProgress& progress) override;
  // The counts, read from the Mesh on the JS thread.
  void OnOK() override;

 private:
  std::unique_ptr<TempJSMesh> view_;
};

}  // namespace volcore
