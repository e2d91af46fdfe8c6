/*
 * Runs the fillHole repair as an asynchronous job. Init reads and checks the settings, wraps the
 * two JS buffers as a temporary mesh of the Geometry, and copies them. It then queues a worker
 * that holds that view and the parameters. ExecuteWorker runs repairMesh on the view and writes
 * the repaired mesh into result_. OnOK exports result_ into the answer along with statistics read
 * from the view's mesh, delivers it, and only then frees result_ and view_.
 */
#include "repair/FillHoleAsyncWorker.h"

#include "addon/CallArguments.h"
#include "analysis/AnalyzeAsyncWorker.h"
#include "frame/log.h"
#include "js/CreateTempJSMeshFromNAPIObjects.h"
#include "js/JSMeshExport.h"
#include "mesh/Mesh.h"

namespace volcore {

namespace {

// The settings object's keys in reading order; each read throws when the key
// is missing or holds another type. The two counts must be whole numbers of
// 32 signed bits and the threshold a finite number: `wholeCounts` and
// `finiteThreshold` tell whether they are (0 stands for one that is not).
FillHoleParameters readFillHoleParameters(const Napi::Object& settings, bool& wholeCounts, bool& finiteThreshold) {
  const auto flag = [&](const char* key) { return settings.Get(key).As<Napi::Boolean>().Value(); };
  const auto threshold = [&](const char* key) {
    const std::optional<float> value = FiniteFloat(settings.Get(key));
    // Assigned rather than combined: there is one threshold key, so its read alone decides, and a
    // NaN or infinite value leaves 0 as the threshold.
    finiteThreshold = value.has_value();
    return value.value_or(0);
  };
  const auto count = [&](const char* key) {
    const std::optional<int32_t> value = WholeInt32(settings.Get(key));
    // Folded with AND so one bad count is enough: nmaxPass 2.5 makes wholeCounts false, and a
    // maxGroupsCount of 3 read after it cannot set it back; the bad count itself becomes 0.
    wholeCounts = wholeCounts && value.has_value();
    return value.value_or(0);
  };
  // Must start true before the counts are read, since count only ever clears it.
  wholeCounts = true;
  // Braces fix the order of the reads.
  return FillHoleParameters{flag("deleteIsolatedSurfaces"),
                            threshold("isolatedSurfaceThreshold"),
                            flag("reverseMisorientedSurfaces"),
                            flag("deleteInvisibleSurfaces"),
                            flag("fillHoles"),
                            count("nmaxPass"),
                            count("maxGroupsCount")};
}

}  // namespace

Napi::Value FillHoleAsyncWorker::Init(const Napi::CallbackInfo& info, Mesh& mesh) {
  return QueueOperation(info, kSignature, [&](const Napi::CallbackInfo& info) {
    // The settings first: their getters run before the buffer pointers are
    // taken, and those are copied at once.
    bool wholeCounts = false, finiteThreshold = false;
    const FillHoleParameters parameters =
        readFillHoleParameters(info[2].As<Napi::Object>(), wholeCounts, finiteThreshold);
    std::unique_ptr<TempJSMesh> view =
        CreateTempJSMeshFromNAPIObjects(mesh, info[0].As<Napi::ArrayBuffer>(), info[1].As<Napi::ArrayBuffer>());
    view->OwnCopies();
    auto* worker = new FillHoleAsyncWorker(info[4].As<Napi::Function>(), info[5], std::move(view), parameters);
    // The worker is built even for invalid values, so the refusal goes through it. When both the
    // threshold and a count are bad, only the threshold message is given, because it is checked
    // first.
    if (!finiteThreshold) {
      worker->RefuseWith(NotFiniteMessage("isolatedSurfaceThreshold"));
    } else if (!wholeCounts) {
      worker->RefuseWith("nmaxPass and maxGroupsCount must be whole numbers that fit 32 signed bits");
    }
    return worker;
  });
}

Napi::Object FillHoleAsyncWorker::RepairStatsObject(const Napi::Env& env, const RepairCounters& counters) {
  Napi::Object stats = Napi::Object::New(env);
  stats.Set("invalidFacesCount", counters.invalidFaces);
  stats.Set("duplicatedFacesCount", counters.duplicatedFaces);
  stats.Set("invisibleFacesCount", counters.invisibleFaces);
  stats.Set("deletedFacesCount", counters.deletedFaces);
  stats.Set("reorientedFacesCount", counters.reorientedFaces);
  stats.Set("closedHolesCount", counters.closedHoles);
  stats.Set("borderEdgesSolvedCount", counters.borderEdgesSolved);
  stats.Set("nonManifoldEdgesSolvedCount", counters.nonManifoldEdgesSolved);
  stats.Set("nonOrientableEdgesSolvedCount", counters.nonOrientableEdgesSolved);
  return stats;
}

FillHoleAsyncWorker::FillHoleAsyncWorker(const Napi::Function& callback, const Napi::Value& progress,
                                         std::unique_ptr<TempJSMesh> view, const FillHoleParameters& parameters)
    : AbstractAsyncProgress(callback, progress, "FillHoleAsyncWorker", Napi::Object::New(callback.Env())),
      view_(std::move(view)),
      parameters_(parameters) {}

void FillHoleAsyncWorker::ExecuteWorker(const ExecutionProgress& progress) {
  // The returned flag is kept for OnOK, which answers it as was_repair_running.
  wasRepairRunning_ = repairMesh(*view_, parameters_, *result_, InitProgress(progress, 25));
}

void FillHoleAsyncWorker::OnOK() {
  const Napi::Env env = Env();
  Napi::HandleScope scope(env);
  Console::log("Quick Repair onOK --->");
  const Mesh& mesh = *view_->mesh;
  Napi::Object result = Napi::Object::New(env);
  // The mesh keys go in first; the status and statistics keys are added beside them.
  Export(result_.get(), result, env);
  result.Set("success", true);
  result.Set("was_repair_running", wasRepairRunning_);
  result.Set("analyzeStats", AnalyzeAsyncWorker::StatsObject(env, mesh.topoCache));
  result.Set("repairStats", RepairStatsObject(env, mesh.repairCounters));
  Deliver(result);
  Console::log("after Callback()");
  Console::log("exportMesh->dispose");
  // result_ and view_ are released only after Deliver, since the answer was built from result_ and
  // `mesh` reads through view_ until then.
  result_.reset();
  Console::log("after clean export");
  view_.reset();
  Console::log("after clean temp");
}

}  // namespace volcore
