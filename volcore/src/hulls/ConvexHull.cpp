/*
 * Entry and worker of the convex hull call: Init checks and reads the points while the call is
 * still running, then queues the job, and the worker maps the solver's hull indices back to points
 * in result_ for HullJob::OnOK to deliver.
 */
#include "hulls/ConvexHull.h"

#include "addon/QueueOperation.h"
#include "hulls/Hull2DSolver.h"

namespace volcore {

Napi::Value ConvexHull::Init(const Napi::CallbackInfo& info) {
  return QueueUnchecked(info, [](const Napi::CallbackInfo& info) {
    std::vector<MVec2f> points = ReadPoints(info, "Method needs 3 parameters !");
    return new ConvexHull(info, "ConvexHull", std::move(points));
  });
}

void ConvexHull::ExecuteWorker(const ExecutionProgress& progress) {
  const ProgressReporter report = InitProgress(progress, 2);
  const std::vector<int32_t> indices = Hull2DSolver<float>(points_).hullIndices();
  report(80);
  result_.clear();
  result_.reserve(indices.size());
  for (int32_t index : indices) result_.push_back(points_[index]);
  report(100);
}

}  // namespace volcore
