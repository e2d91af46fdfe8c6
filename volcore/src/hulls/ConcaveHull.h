// concaveHull(completion, progress, points[, concavity[, lengthThreshold]]):
// the concave outline of a list of 2D points (ConcaveMan.h), bent in from
// their convex hull, computed on the worker pool. concavity defaults to 2 and
// lengthThreshold to 0; each is read as a number and narrowed to a float, and
// anything else throws the Node-API error. Arguments past the fifth are
// ignored; the other failures of the entry are those of HullJob::ReadPoints
// with "Method needs at least 3 parameters !". Progress 100 once done.
#pragma once

#include "hulls/HullJob.h"

namespace volcore {

class ConcaveHull : public HullJob {
 public:
  static Napi::Value Init(const Napi::CallbackInfo& info);

 protected:
  void ExecuteWorker(const ExecutionProgress& progress) override;

 private:
  ConcaveHull(const Napi::CallbackInfo& info, std::vector<MVec2f> points, float concavity, float lengthThreshold);

  float concavity_;
  float lengthThreshold_;
};

}  // namespace volcore
