#include "planarcut/PlanarCutBuildCapWorker.h"

#include <climits>
#include <cmath>
#include <string>
#include <utility>

#include "T3D/MMesh.h"
#include "addon/CallArguments.h"
#include "js/JSMeshExport.h"
#include "planarcut/CapPreviews.h"
#include "planarcut/PlanarCutAlgo.h"

namespace volcore {

Napi::Value PlanarCutBuildCapWorker::Init(const Napi::CallbackInfo& info, Mesh& mesh) {
  return QueueOperation(info, kSignature, [&](const Napi::CallbackInfo& info) {
    auto* worker = new PlanarCutBuildCapWorker(info, mesh);
    // ToInt32 would wrap such numbers into unrelated ones (2^32 + 1 into 1).
    if (!WholeNumberIn(info[0], INT32_MIN, INT32_MAX)) {
      worker->RefuseWith("the cap index is not a whole number that fits 32 signed bits");
    } else if (!WholeNumberIn(info[2], INT32_MIN, INT32_MAX)) {
      worker->RefuseWith("the section size is not a whole number that fits 32 signed bits");
    } else if (worker->sectionSize_ < 0) {
      worker->RefuseWith("the section size " + std::to_string(worker->sectionSize_) + " is below 0 points");
    } else if (worker->sectionSize_ > kMaxCapSectionSize) {
      worker->RefuseWith("the section size " + std::to_string(worker->sectionSize_) + " is above " +
                         std::to_string(kMaxCapSectionSize) + " points");
    } else if (!std::isfinite(worker->radius_)) {
      // The border's points were not finite, and the call answered success.
      worker->RefuseWith(NotFiniteMessage("radius"));
    }
    return worker;
  });
}

PlanarCutBuildCapWorker::PlanarCutBuildCapWorker(const Napi::CallbackInfo& info, Mesh& mesh)
    : PlanarCutWorker(info, 3, "PlanarCutBuildCapWorker", mesh, "Planar Cut Build Cap", "Planar Cut Build Cap"),
      capIndex_(info[0].As<Napi::Number>().Int32Value()),
      radius_(info[1].As<Napi::Number>().FloatValue()),
      sectionSize_(info[2].As<Napi::Number>().Int32Value()) {}

// Previews the cut as it stands: nothing is brought up to date.
void PlanarCutBuildCapWorker::Run(PlanarCutAlgo& cut) {
  RequireCapIndex(cut.sliceMesh, capIndex_);
  // Checked before the shared table is sized for the call.
  RequireBorderFits(cut.sliceMesh, border_, capIndex_, sectionSize_);
  const std::shared_ptr<const std::vector<MVec2f>> section = UnitCircleSection(sectionSize_);
  const Transform& plane = cut.slicePlane.transform;
  FillCapInnerMesh(cut.sliceMesh, inner_, capIndex_, plane, MMat4fBase::s_identity);
  FillCapBorderMesh(cut.sliceMesh, border_, capIndex_, *section, radius_, plane, MMat4fBase::s_identity);
  // Wound to face as seen in the plane's space; a mirroring model matrix
  // turns them over in model space, and they are wound back.
  if (cut.sliceMesh.inputMesh.transform.matrix.Mirrors()) {
    for (MMesh* preview : {&inner_, &border_}) ReverseWinding(preview->triangles.data(), preview->triangles.size());
  }
}

void PlanarCutBuildCapWorker::OnOK() {
  Napi::HandleScope scope(Env());
  Napi::Object result = NewResult(true);
  Napi::Object inner = Napi::Object::New(Env());
  ExportRows(std::move(inner_), inner, Env());
  result.Set("inner", inner);
  Napi::Object border = Napi::Object::New(Env());
  ExportRows(std::move(border_), border, Env());
  result.Set("border", border);
  Deliver(result);
}

}  // namespace volcore
