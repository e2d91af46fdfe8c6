// cleanCacheSlices(callback, progress): empties the slice cache once the
// layers of a print have been rasterised.
#pragma once

#include "addon/AbstractAsyncProgress.h"
#include "addon/QueueOperation.h"

namespace volcore {

class CleanCacheSlicesWorker : public AbstractAsyncProgress {
 public:
  static inline const OperationSignature kSignature{"CleanCacheSlicesWorker.check", {napi_function, napi_function}};

  static Napi::Value Init(const Napi::CallbackInfo& info);

  CleanCacheSlicesWorker(const Napi::Function& callback, const Napi::Value& progress);

 protected:
  void ExecuteWorker(const ExecutionProgress& progress) override;
};

}  // namespace volcore
