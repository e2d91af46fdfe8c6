/*
 * Queues splitParts. The entry copies both buffers into a view of the Geometry's Mesh, and the job
 * cuts that copy into parts on a worker thread. OnOK turns the parts into JS mesh objects on the
 * JS thread. With countOnly set, no part is exported and only the count is answered.
 */
#include "analysis/SplitPartsWorker.h"

#include "js/CreateTempJSMeshFromNAPIObjects.h"
#include "js/JSMeshExport.h"

namespace volcore {

Napi::Value SplitPartsWorker::Init(const Napi::CallbackInfo& info, Mesh& mesh) {
  return QueueOperation(info, kSignature, [&](const Napi::CallbackInfo& info) {
    // The plain value first, then the buffers, copied at once.
    const bool countOnly = info[2].As<Napi::Boolean>().Value();
    std::unique_ptr<TempJSMesh> view =
        CreateTempJSMeshFromNAPIObjects(mesh, info[0].As<Napi::ArrayBuffer>(), info[1].As<Napi::ArrayBuffer>());
    view->OwnCopies();
    return new SplitPartsWorker(info[3].As<Napi::Function>(), info[4], countOnly, std::move(view));
  });
}

SplitPartsWorker::SplitPartsWorker(const Napi::Function& callback, const Napi::Value& progress, bool countOnly,
                                   std::unique_ptr<TempJSMesh> view)
    : AbstractAsyncProgress(callback, progress, "SplitPartsWorker", Napi::Object::New(callback.Env())),
      countOnly_(countOnly),
      view_(std::move(view)) {}

void SplitPartsWorker::ExecuteWorker(const ExecutionProgress& progress) {
  // The split result stays in split_ until OnOK reads it on the JS thread.
  split_ = splitIntoParts(*view_, countOnly_, InitProgress(progress, 25));
}

void SplitPartsWorker::OnOK() {
  const Napi::Env env = Env();
  Napi::HandleScope scope(env);
  Napi::Object result = NewResult(true);
  // The count is taken from partCount rather than parts.size(), so it is answered with countOnly
  // too.
  result.Set("numParts", Napi::Number::New(env, static_cast<double>(split_.partCount)));
  if (!countOnly_) {
    // One slot per part, each filled by Export into a fresh object.
    Napi::Array meshes = Napi::Array::New(env, split_.parts.size());
    for (uint32_t k = 0; k < split_.parts.size(); ++k) {
      Napi::Object mesh = Napi::Object::New(env);
      Export(split_.parts[k].get(), mesh, env);
      meshes.Set(k, mesh);
    }
    result.Set("meshes", meshes);
  }
  Deliver(result);
}

}  // namespace volcore
