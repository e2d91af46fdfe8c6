/*
 * Runs support-point computations on a placed mesh as asynchronous jobs for JavaScript. Each Init
 * reads the mesh buffers and placement from the call arguments into a PlacedMesh, builds a worker
 * and queues it. ExecuteWorker then initializes a local SupportPointsAlgo from that mesh, runs
 * overhang grouping and copies results into member vectors. OnOK packs those vectors into point
 * arrays and delivers an object with success set. SupportGridGeneration also projects points onto
 * a grid and reports progress, while GridSupportCenter returns the corners of triangles in face
 * group 1.
 */
#include "supports/GridSupportWorkers.h"

#include <cmath>
#include <functional>

#include "addon/CallArguments.h"
#include "frame/except.h"
#include "frame/log.h"
#include "js/CreateTempJSMeshFromNAPIObjects.h"
#include "js/NAPIDataTransfer.h"
#include "js/PointObjects.h"
#include "supports/SupportPointsAlgo.h"

namespace volcore {

PlacedMeshSupportJob::PlacedMesh PlacedMeshSupportJob::ReadPlacedMesh(const Napi::CallbackInfo& info, Mesh& mesh) {
  PlacedMesh placed;
  placed.view = CreateTempJSMeshFromNAPIObjects(mesh, info[0].As<Napi::ArrayBuffer>(), info[1].As<Napi::ArrayBuffer>());
  placed.view->OwnCopies();
  placed.matrix = NAPIDataTransfer::readPlacement(info[2].As<Napi::Object>());
  return placed;
}

PlacedMeshSupportJob::PlacedMeshSupportJob(const Napi::Function& callback, const Napi::Value& progress,
                                           const char* jobName, PlacedMesh placed)
    : AbstractAsyncProgress(callback, progress, jobName, Napi::Object::New(callback.Env())),
      placed_(std::move(placed)) {}

void PlacedMeshSupportJob::InitializeEngine(SupportPointsAlgo& engine) const {
  // Checked before Initialize so the engine never indexes vertices through a triangle index that
  // is out of range; the throw fails the job.
  if (!placed_.view->indicesInRange) throw OperationError("triangle index out of range");
  engine.Initialize(*placed_.view, placed_.matrix);
}

Napi::Value SupportGridGeneration::Init(const Napi::CallbackInfo& info, Mesh& mesh) {
  return QueueOperation(info, kSignature, [&](const Napi::CallbackInfo& info) {
    PlacedMesh placed = ReadPlacedMesh(info, mesh);
    // The overhang angle is 90 - the angle argument, subtracted in float.
    const std::optional<int32_t> subRasterCount = TruncatedInt32(info[6]);
    // Arguments 3 to 6 are cell size, minimum group area, angle and sub-raster count; an angle
    // argument of 30 gives an overhang angle of 60.
    const Settings settings{info[3].As<Napi::Number>().FloatValue(), info[4].As<Napi::Number>().FloatValue(),
                            90.0f - info[5].As<Napi::Number>().FloatValue(), subRasterCount.value_or(0)};
    auto* worker = new SupportGridGeneration(info[7].As<Napi::Function>(), info[8], std::move(placed), settings);
    if (!subRasterCount) worker->RefuseWith("the sub-raster count must be from 1 to 100");
    return worker;
  });
}

SupportGridGeneration::SupportGridGeneration(const Napi::Function& callback, const Napi::Value& progress,
                                             PlacedMesh placed, const Settings& settings)
    : PlacedMeshSupportJob(callback, progress, "SupportGridGeneration", std::move(placed)), settings_(settings) {}

void SupportGridGeneration::ExecuteWorker(const ExecutionProgress& progress) {
  Console::stepIn("SupportGridGeneration");
  // The float settings are not validated in Init, so a NaN or infinite argument is rejected here
  // on the worker side.
  if (!std::isfinite(settings_.overhangAngle)) throw OperationError("the angle must be a finite number");
  if (!std::isfinite(settings_.minGroupArea)) throw OperationError("the minimum group area must be a finite number");
  SupportPointsAlgo engine;
  // The engine reports 0 to 100, from several threads; JS receives multiples of 4.
  const std::function<void(int)> reporter = InitProgress(progress, 25);
  InitializeEngine(engine);
  // The engine keeps a pointer to the local reporter; both live only for this call, so the pointer
  // must not outlast ExecuteWorker.
  engine.progress = &reporter;
  engine.gridCellSize = settings_.cellSize;
  engine.minGroupArea = settings_.minGroupArea;
  engine.overhangAngle = settings_.overhangAngle;
  engine.gridSubdivisions = settings_.subRasterCount;
  // If either step fails, every result vector stays empty, yet OnOK still delivers success true
  // with empty arrays.
  if (engine.ComputeOverhangGroups()) {
    Console::stepOut("ComputeOverhangGroups success ");
    if (engine.ComputePointsByGridProjection()) {
      Console::stepOut("ComputePointsByGridProjection success ");
      // Tips and bases are pushed in pairs, so index i of each vector describes the same support.
      for (const auto& [tip, base] : engine.gridSupports) {
        tips_.push_back(tip);
        bases_.push_back(base);
      }
      groupStepCounts_ = engine.gridGroupSteps;
      gridOrigins_ = engine.gridOrigins;
      groupCellSizes_ = engine.gridGroupSizes;
    } else {
      Console::stepOut("ComputePointsByGridProjection failed ");
    }
  }
  Console::stepOut("SupportGridGeneration: ");
}

void SupportGridGeneration::OnOK() {
  const Napi::Env env = Env();
  // The scope releases the handles created while building the result object.
  Napi::HandleScope scope(env);
  Napi::Object result = Napi::Object::New(env);
  result.Set("supportPointsTip", PointObjectArray(env, tips_));
  result.Set("supportPointsBase", PointObjectArray(env, bases_));
  result.Set("gridOrigin", PointObjectArray(env, gridOrigins_));
  result.Set("groupStepCount", PointObjectArray(env, groupStepCounts_));
  result.Set("groupSize", PointObjectArray(env, groupCellSizes_));
  result.Set("success", true);
  Deliver(result);
}

Napi::Value GridSupportCenter::Init(const Napi::CallbackInfo& info, Mesh& mesh) {
  return QueueOperation(info, kSignature, [&](const Napi::CallbackInfo& info) {
    // With no settings to read, the callback and progress sit at arguments 3 and 4 instead of 7
    // and 8.
    return new GridSupportCenter(info[3].As<Napi::Function>(), info[4], ReadPlacedMesh(info, mesh));
  });
}

GridSupportCenter::GridSupportCenter(const Napi::Function& callback, const Napi::Value& progress, PlacedMesh placed)
    : PlacedMeshSupportJob(callback, progress, "GridSupportCenter", std::move(placed)) {}

void GridSupportCenter::ExecuteWorker(const ExecutionProgress&) {
  Console::stepIn("GridSupportCenter");
  SupportPointsAlgo engine;
  InitializeEngine(engine);
  engine.ComputeOverhangGroups();
  // Emptied so a run only ever returns the points it found.
  points_.clear();
  for (int32_t t = 0; t < engine.mesh.triangleCount; ++t) {
    // Only group 1 triangles contribute, three corners each, so shared corners repeat: two group 1
    // triangles sharing an edge yield six points, two of them pairs of duplicates.
    if (engine.faceGroups[t] != 1) continue;
    for (int k = 0; k < 3; ++k) points_.push_back(engine.vertices[engine.mesh.triangles[t][k]]);
  }
  Console::stepOut("GridSupportCenter: ");
}

void GridSupportCenter::OnOK() {
  const Napi::Env env = Env();
  Napi::HandleScope scope(env);
  Napi::Object result = Napi::Object::New(env);
  result.Set("supportPoints", PointObjectArray(env, points_));
  result.Set("success", true);
  Deliver(result);
}

}  // namespace volcore
