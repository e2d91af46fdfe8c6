/*
 * Runs support point generation as an asynchronous operation: Init reads the placement, the three
 * spacing values and copies the mesh buffers from the JS arguments, then builds the operation
 * object. ExecuteWorker validates the spacing and index range, finds the overhang groups, spreads
 * points over them and keeps each point's position and normal. OnOK turns those two lists into JS
 * point arrays and delivers one result object.
 */
#include "supports/PoissonSupportGeneration.h"

#include <cmath>

#include "frame/except.h"
#include "frame/log.h"
#include "js/JSMeshImport.h"
#include "js/NAPIDataTransfer.h"
#include "js/PointObjects.h"
#include "supports/SupportPointsAlgo.h"

namespace volcore {

namespace {

// Refuses spacing values the spreading cannot work with.
void checkSpacing(const PoissonSupportGeneration::Spacing& spacing) {
  // Comparing with negation makes zero and negative spacings fail; a zero minimum would otherwise
  // allow a point on every refined vertex.
  if (!std::isfinite(spacing.minimum) || !std::isfinite(spacing.maximum) || !(spacing.minimum > 0) ||
      !(spacing.maximum > 0))
    throw OperationError("the minimum and maximum spacing must be finite numbers above 0");
  if (spacing.minimum > spacing.maximum) throw OperationError("the minimum spacing is above the maximum spacing");
  // A radius of 0 is allowed: its square is then never above a squared distance, so every vertex
  // gets the maximum spacing as its weight.
  if (!std::isfinite(spacing.minimaRadius) || spacing.minimaRadius < 0)
    throw OperationError("the minima radius must be a finite number of at least 0");
}

}  // namespace

// The plain values first (the matrix getters may run JS), then the buffers.
Napi::Value PoissonSupportGeneration::Init(const Napi::CallbackInfo& info) {
  return QueueOperation(info, kSignature, [](const Napi::CallbackInfo& info) {
    const MOrthoMat4f matrix = NAPIDataTransfer::readPlacement(info[2].As<Napi::Object>());
    const Spacing spacing{info[3].As<Napi::Number>().FloatValue(), info[4].As<Napi::Number>().FloatValue(),
                          info[5].As<Napi::Number>().FloatValue()};
    // Argument 6 is the completion callback and argument 7 the progress value; arguments 0 and 1
    // are the buffers that are copied into the mesh view.
    return new PoissonSupportGeneration(info[6].As<Napi::Function>(), info[7],
                                        ImportCopy(info[0].As<Napi::ArrayBuffer>(), info[1].As<Napi::ArrayBuffer>()),
                                        matrix, spacing);
  });
}

PoissonSupportGeneration::PoissonSupportGeneration(const Napi::Function& callback, const Napi::Value& progress,
                                                   std::unique_ptr<TempJSMesh> view, const MOrthoMat4f& matrix,
                                                   const Spacing& spacing)
    : AbstractAsyncProgress(callback, progress, "PoissonSupportGeneration", Napi::Object::New(callback.Env())),
      view_(std::move(view)),
      matrix_(matrix),
      spacing_(spacing) {}

void PoissonSupportGeneration::ExecuteWorker(const ExecutionProgress& /*progress*/) {
  Console::stepIn("PoissonSupportGeneration");
  checkSpacing(spacing_);
  // The engine builds its topology through the indices without checking them.
  if (!view_->indicesInRange) throw OperationError("triangle index out of range");
  SupportPointsAlgo engine;
  engine.Initialize(*view_, matrix_);
  // When no groups are found, positions_ and normals_ stay empty and OnOK still delivers an empty
  // result.
  if (engine.ComputeOverhangGroups()) {
    Console::stepOut("ComputeOverhangGroups success ");
    engine.options.minSpacing = spacing_.minimum;
    engine.options.maxSpacing = spacing_.maximum;
    engine.options.minimaRadius = spacing_.minimaRadius;
    // Squared once here because the weight lookup compares it against squared distances.
    engine.options.minimaRadiusSq = spacing_.minimaRadius * spacing_.minimaRadius;
    if (engine.ComputePointsByPoissonSpreading()) {
      positions_.reserve(engine.supportPoints.size());
      normals_.reserve(engine.supportPoints.size());
      for (const SupportPointsAlgo::SupportPoint& point : engine.supportPoints) {
        positions_.push_back(point.position);
        normals_.push_back(point.normal);
      }
    }
  }
  Console::stepOut("PoissonSupportGeneration: ");
}

void PoissonSupportGeneration::OnOK() {
  const Napi::Env env = Env();
  Napi::HandleScope scope(env);
  Napi::Object result = Napi::Object::New(env);
  // minimaPoints is always an empty array, and success is set to true even when no points were
  // produced.
  result.Set("minimaPoints", Napi::Array::New(env));
  result.Set("supportPoints", PointObjectArray(env, positions_));
  result.Set("supportNormals", PointObjectArray(env, normals_));
  result.Set("success", true);
  Deliver(result);
}

}  // namespace volcore
