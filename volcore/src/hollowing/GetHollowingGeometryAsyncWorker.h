// getHollowingGeometry(positions, indices, thickness, smooth, resolution,
//   scale, blockerPositions, blockerIndices, flip, callback, progress), or
// without blockerIndices (ten arguments, told apart by the count alone):
// the inner shell of the model at `thickness` (negative inside), computed by
// hollowing/hollowMesh.h and answered as the JS mesh object's keys, then
// smoothSuccess, hollowingHasGeometry and success. `scale` is an object with
// number properties x, y, z; the blockers are arrays of ArrayBuffers paired
// by position, each a closed mesh whose volume stays solid.
//
// Another argument count answers "need 10 or 11 attributes", a type mismatch
// the checker's message, both queuing nothing. A value of the right type that
// cannot be read (an element that is not an ArrayBuffer, a scale without
// numeric x, y, z) throws from the call and queues nothing; so does a
// non-empty blocker array in the ten-argument form, which has no index
// buffers to pair with it. A resolution that is not a whole number fitting 32
// signed bits fails the job with its message. The entry reads the scale and
// the blocker lists (whose getters may run JS) before it takes the model's
// buffer pointers, and copies the model's and the blockers' buffers, so the
// job reads nothing JS may transfer or free meanwhile.
#pragma once

#include <memory>
#include <vector>

#include "addon/AbstractAsyncProgress.h"
#include "addon/QueueOperation.h"
#include "hollowing/HollowBlocker.h"
#include "hollowing/hollowMesh.h"
#include "mesh/SharedJSMesh.h"
#include "mesh/TempJSMesh.h"

namespace volcore {

struct Mesh;

class GetHollowingGeometryAsyncWorker : public AbstractAsyncProgress {
 public:
  static inline const OperationSignature kSignatureWithBlockerIndices{
      "Geometry3D.check",
      {napi_object, napi_object, napi_number, napi_number, napi_number, napi_object, napi_object, napi_object,
       napi_boolean, napi_function, napi_function}};
  static inline const OperationSignature kSignatureWithoutBlockerIndices{
      "Geometry3D.check",
      {napi_object, napi_object, napi_number, napi_number, napi_number, napi_object, napi_object, napi_boolean,
       napi_function, napi_function}};

  static Napi::Value Init(const Napi::CallbackInfo& info, Mesh& mesh);

  GetHollowingGeometryAsyncWorker(const Napi::Function& callback, const Napi::Value& progress,
                                  std::unique_ptr<TempJSMesh> view, const HollowingSettings& settings,
                                  std::vector<std::unique_ptr<HollowBlocker>> blockers);

 protected:
  void ExecuteWorker(const ExecutionProgress& progress) override;
  void OnOK() override;

 private:
  std::unique_ptr<TempJSMesh> view_;
  HollowingSettings settings_;
  std::vector<std::unique_ptr<HollowBlocker>> blockers_;
  std::unique_ptr<SharedJSMesh> result_ = std::make_unique<SharedJSMesh>();
  HollowingOutcome outcome_;
};

}  // namespace volcore
