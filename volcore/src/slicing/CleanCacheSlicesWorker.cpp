#include "slicing/CleanCacheSlicesWorker.h"

#include "addon/ParametersChecker.h"
#include "slicing/CacheSlices.h"

Napi::Value CleanCacheSlicesWorker::Init(const Napi::CallbackInfo& info) {
  Napi::EscapableHandleScope scope(info.Env());
  const std::string message =
      ParametersChecker(info, "CleanCacheSlicesWorker.check", {napi_function, napi_function});
  if (!message.empty()) return scope.Escape(Napi::String::New(info.Env(), message));
  return scope.Escape(QueueWorker(info.Env(), new CleanCacheSlicesWorker(info[0].As<Napi::Function>(), info[1])));
}

CleanCacheSlicesWorker::CleanCacheSlicesWorker(const Napi::Function& callback, const Napi::Value& progress)
    : AbstractAsyncProgress(callback, progress, "CleanCacheSlicesWorker", Napi::Object::New(callback.Env())) {}

void CleanCacheSlicesWorker::ExecuteWorker(const ExecutionProgress& progress) {
  InitProgress(progress, 25);
  CacheSlices::GetInstance()->Clear();
}
