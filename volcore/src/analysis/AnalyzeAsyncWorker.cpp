/*
 * Runs the mesh analysis as an asynchronous operation with progress reporting. Init queues it: it
 * builds a mesh view from the first two array buffers, calls OwnCopies on that view, and hands it
 * to a new worker. ExecuteWorker runs analyzeMesh on the view, and OnOK reads the counts that
 * analysis leaves in the mesh's topology cache into the result it delivers.
 */
#include "analysis/AnalyzeAsyncWorker.h"

#include "analysis/analyzeMesh.h"
#include "js/CreateTempJSMeshFromNAPIObjects.h"
#include "mesh/Mesh.h"

namespace volcore {

Napi::Value AnalyzeAsyncWorker::Init(const Napi::CallbackInfo& info, Mesh& mesh) {
  return QueueOperation(info, kSignature, [&](const Napi::CallbackInfo& info) {
    std::unique_ptr<TempJSMesh> view =
        CreateTempJSMeshFromNAPIObjects(mesh, info[0].As<Napi::ArrayBuffer>(), info[1].As<Napi::ArrayBuffer>());
    view->OwnCopies();
    // Arguments 3 and 4 are the callback and the progress value; argument 2 is not read here.
    return new AnalyzeAsyncWorker(info[3].As<Napi::Function>(), info[4], std::move(view));
  });
}

Napi::Object AnalyzeAsyncWorker::StatsObject(const Napi::Env& env, const MTopoCache& cache) {
  Napi::Object stats = Napi::Object::New(env);
  stats.Set("numHoles", cache.holeCount);
  stats.Set("isManifold", cache.nonManifoldCount == 0);
  stats.Set("borderCount", cache.borderCount);
  stats.Set("nonManifoldsCount", cache.nonManifoldCount);
  stats.Set("nonOrientablesCount", cache.nonOrientableCount);
  return stats;
}

AnalyzeAsyncWorker::AnalyzeAsyncWorker(const Napi::Function& callback, const Napi::Value& progress,
                                       std::unique_ptr<TempJSMesh> view)
    : AbstractAsyncProgress(callback, progress, "AnalyzeAsyncWorker", Napi::Object::New(callback.Env())),
      view_(std::move(view)) {}

void AnalyzeAsyncWorker::ExecuteWorker(const ExecutionProgress& progress) {
  analyzeMesh(*view_, InitProgress(progress, 25));
}

void AnalyzeAsyncWorker::OnOK() {
  const Napi::Env env = Env();
  Napi::HandleScope scope(env);
  const MTopoCache& cache = view_->mesh->topoCache;
  Napi::Object result = NewResult(true);
  result.Set("numHoles", cache.holeCount);
  // "manifold" carries the non-manifold edge count, not a flag; the stats object gives the boolean
  // form as isManifold.
  result.Set("manifold", cache.nonManifoldCount);
  result.Set("analyzeStats", StatsObject(env, cache));
  Deliver(result);
}

}  // namespace volcore
