// slicingCPU(objects, heights, callback, progress): cuts every placed model
// at every height into polygons with holes (world X and Y), one layer per
// height, and publishes the layers whole into the slice cache. Outlines end
// clockwise with Y up, holes counter-clockwise, as the rasteriser's non-zero
// fill expects. The entry copies each model's buffers, so the job reads
// nothing JS may transfer or free meanwhile; slicings may run at once. A
// failing slicing publishes nothing and leaves the cache as it was. Progress:
// the share of the heights cut.
#pragma once

#include <vector>

#include "addon/AbstractAsyncProgress.h"
#include "addon/QueueOperation.h"
#include "slicing/slicePlacedMeshes.h"

namespace volcore {

class SlicingCPUWorker : public AbstractAsyncProgress {
 public:
  static inline const OperationSignature kSignature{"SlicingCPUWorker.check",
                                                    {napi_object, napi_object, napi_function, napi_function}};

  static Napi::Value Init(const Napi::CallbackInfo& info);

  SlicingCPUWorker(const Napi::Function& callback, const Napi::Value& progress, std::vector<PlacedMesh> objects,
                   std::vector<float> heights);

 protected:
  void ExecuteWorker(const ExecutionProgress& progress) override;
  void OnOK() override;

 private:
  std::vector<PlacedMesh> objects_;
  std::vector<float> heights_;
};

}  // namespace volcore
