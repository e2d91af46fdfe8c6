#include "slicing/CleanCacheSlicesWorker.h"

#include "slicing/CacheSlices.h"
#include "slicing/ImagePool.h"

namespace volcore {

Napi::Value CleanCacheSlicesWorker::Init(const Napi::CallbackInfo& info) {
  return QueueOperation(info, kSignature, [](const Napi::CallbackInfo& info) {
    return new CleanCacheSlicesWorker(info[0].As<Napi::Function>(), info[1]);
  });
}

CleanCacheSlicesWorker::CleanCacheSlicesWorker(const Napi::Function& callback, const Napi::Value& progress)
    : AbstractAsyncProgress(callback, progress, "CleanCacheSlicesWorker", Napi::Object::New(callback.Env())) {}

void CleanCacheSlicesWorker::ExecuteWorker(const ExecutionProgress& /*progress*/) {
  CacheSlices::GetInstance()->Clear();
  // The print is done: the memory kept for its images goes too.
  ImagePool::Instance().Release();
}

}  // namespace volcore
