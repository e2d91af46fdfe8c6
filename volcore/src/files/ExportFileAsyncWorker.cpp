#include "files/ExportFileAsyncWorker.h"

#include "files/exportMeshFile.h"
#include "js/JSMeshImport.h"

namespace volcore {

Napi::Value ExportFileAsyncWorker::Init(const Napi::CallbackInfo& info, Geometry3D* /*geometry*/) {
  // Every argument is retained until the result comes, the borrowed buffers
  // among them, so that garbage collection frees nothing the body reads.
  return QueueOperation(info, kSignature, [](const Napi::CallbackInfo& info) {
    const int32_t value = info[3].As<Napi::Number>().Int32Value();
    std::string path = info[2].As<Napi::String>().Utf8Value();
    auto view = std::make_unique<TempJSMesh>();
    Import(view.get(), info[0].As<Napi::ArrayBuffer>(), info[1].As<Napi::ArrayBuffer>());
    return new ExportFileAsyncWorker(info[4].As<Napi::Function>(), info[5], value, std::move(path), std::move(view));
  });
}

ExportFileAsyncWorker::ExportFileAsyncWorker(const Napi::Function& callback, const Napi::Value& progress, int32_t value,
                                             std::string path, std::unique_ptr<TempJSMesh> view)
    : AbstractAsyncProgress(callback, progress, "ExportFileAsyncWorker", Napi::Object::New(callback.Env())),
      value_(value),
      path_(std::move(path)),
      view_(std::move(view)) {}

void ExportFileAsyncWorker::ExecuteWorker(const ExecutionProgress& /*progress*/) {
  exportMeshFile(*view_, path_, value_);
}

}  // namespace volcore
