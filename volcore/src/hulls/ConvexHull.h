// convexHull(completion, progress, points): the convex hull of a list of 2D
// points (see Hull2DSolver.h for its order and ties), computed on the worker
// pool. Arguments past the third are ignored; the entry's failures are those
// of HullJob::ReadPoints with "Method needs 3 parameters !". Progress 50 once
// the hull is known, then 100.
#pragma once

#include "hulls/HullJob.h"

namespace volcore {

class ConvexHull : public HullJob {
 public:
  static Napi::Value Init(const Napi::CallbackInfo& info);

 protected:
  void ExecuteWorker(const ExecutionProgress& progress) override;

 private:
  using HullJob::HullJob;
};

}  // namespace volcore
