// fillHole(positions, indices, settings, flag, callback, progress): repairs
// the Geometry's mesh once (repair/repairMesh.h) and answers the repaired
// mesh (the keys of the JS mesh object), then success, was_repair_running,
// analyzeStats (the counts of the Geometry's topology cache) and repairStats
// (its repair counters). A later call answers an empty mesh with the stored
// statistics. Every settings key is required: a missing key or a value of
// another type throws from the call and queues nothing. The entry copies the
// two buffers, so the job reads nothing JS may transfer or free meanwhile.
// `flag` has no effect.
#pragma once

#include <memory>

#include "addon/AbstractAsyncProgress.h"
#include "addon/QueueOperation.h"
#include "mesh/SharedJSMesh.h"
#include "mesh/TempJSMesh.h"
#include "repair/repairMesh.h"

namespace volcore {

struct Mesh;
struct RepairCounters;

class FillHoleAsyncWorker : public AbstractAsyncProgress {
 public:
  static inline const OperationSignature kSignature{
      "Geometry3D.fillHole", {napi_object, napi_object, napi_object, napi_boolean, napi_function, napi_function}};

  static Napi::Value Init(const Napi::CallbackInfo& info, Mesh& mesh);

  // The nine repair counters as JS reads them, in the Mesh's order.
  static Napi::Object RepairStatsObject(const Napi::Env& env, const RepairCounters& counters);

  FillHoleAsyncWorker(const Napi::Function& callback, const Napi::Value& progress, std::unique_ptr<TempJSMesh> view,
                      const FillHoleParameters& parameters);

 protected:
  void ExecuteWorker(const ExecutionProgress& progress) override;
  void OnOK() override;

 private:
  std::unique_ptr<TempJSMesh> view_;
  FillHoleParameters parameters_;
  std::unique_ptr<SharedJSMesh> result_ = std::make_unique<SharedJSMesh>();
  bool wasRepairRunning_ = false;
};

}  // namespace volcore
