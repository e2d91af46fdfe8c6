// planarCutBuildCap(capIndex, radius, sectionSize, callback, progress): the
// preview meshes of one cap of the Geometry's cut as its last update left it.
// Answers {success, inner, border}: inner the cap's fill facing along the
// plane normal, border a tube of the given radius along every outline with
// sectionSize points around it (the unit circle table, shared by every
// Geometry and rebuilt only for a new size). A cap index that is not a
// whole number of 32 signed bits (NaN, 0.5, 2^32 + 1) fails before anything
// runs, one outside the caps fails with a message; so does a section size
// that is not such a number or lies above kMaxCapSectionSize, and one whose
// tube would outgrow the preview's memory budget (RequireBorderFits); a
// negative section size fails ("Cpp exception") leaving the shared table as
// it was. Failures answer
// {success: false, error: "PlanarCutBuildCapWorker error : <message>"}.
#pragma once

#include <napi.h>

#include <cstdint>

#include "T3D/MMesh.h"
#include "addon/QueueOperation.h"
#include "planarcut/PlanarCutWorkers.h"

namespace volcore {

class PlanarCutBuildCapWorker : public PlanarCutWorker {
 public:
  static inline const OperationSignature kSignature{
      "Geometry3D.PlanarCutBuildCapWorker", {napi_number, napi_number, napi_number, napi_function, napi_function}};
  static Napi::Value Init(const Napi::CallbackInfo& info, Mesh& mesh);

 private:
  PlanarCutBuildCapWorker(const Napi::CallbackInfo& info, Mesh& mesh);
  void Run(PlanarCutAlgo& cut) override;
  void OnOK() override;

  int32_t capIndex_;
  float radius_;
  int32_t sectionSize_;
  // Written once by the job; their storage passes to JS in the result.
  MMesh inner_;
  MMesh border_;
};

}  // namespace volcore
