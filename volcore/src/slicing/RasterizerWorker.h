// rasterizer(sliceIndex, width, height, a, b, c, d, callback, progress): draws
// one layer of the slice cache into an 8-bit anti-aliased image handed to JS
// without a copy. The image covers world X in [-a/2, a/2) and Y in
// [-b/2, b/2), c × d world units per pixel, row 0 at the smallest Y (see
// slicing/layerInPixels.h). The layers are those in the cache when the call
// is made: a later slicing or clearing leaves them to this job.
#pragma once

#include <cstdint>
#include <memory>

#include "addon/AbstractAsyncProgress.h"
#include "addon/QueueOperation.h"
#include "slicing/CacheSlices.h"
#include "slicing/layerInPixels.h"

namespace volcore {

class RasterizerWorker : public AbstractAsyncProgress {
 public:
  static inline const OperationSignature kSignature{"RasterizerWorker.check",
                                                    {napi_number, napi_number, napi_number, napi_number, napi_number,
                                                     napi_number, napi_number, napi_function, napi_function}};

  static Napi::Value Init(const Napi::CallbackInfo& info);

  RasterizerWorker(const Napi::Function& callback, const Napi::Value& progress, const RasterRequest& request,
                   std::shared_ptr<const CacheSlices::Layers> layers);

 protected:
  void ExecuteWorker(const ExecutionProgress& progress) override;
  void OnOK() override;

 private:
  RasterRequest request_;
  std::shared_ptr<const CacheSlices::Layers> layers_;
  std::unique_ptr<uint8_t[]> pixels_;
};

}  // namespace volcore
