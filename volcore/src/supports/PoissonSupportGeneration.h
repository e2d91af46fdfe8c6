// getSupportPointGeneration(positions, indices, matrix, minSpacing,
//   maxSpacing, minimaRadius, callback, progress): places support points on
// the overhangs of a mesh positioned by a 4x4 matrix (16 numbers,
// column-major), spread over every overhang group with a spacing of
// minSpacing at a local minimum that grows linearly to maxSpacing at
// minimaRadius from it and beyond. Answers {minimaPoints, supportPoints,
// supportNormals, success}: minimaPoints is always empty; the points and
// their unit normals (pointing down, same order) are {x, y, z} objects in the
// frame of the matrix. A mesh with nothing facing down answers empty arrays.
//
// A matrix element that is missing or not a number throws and queues
// nothing. The buffers are copied at the call; a triangle index outside the
// vertices fails with "PoissonSupportGeneration error : triangle index out of
// range". The job fails with a message of its own for a spacing that is not
// a finite number above 0, a minimum spacing above the maximum, a minima
// radius that is not a finite number of at least 0, and overhangs whose area
// over the minimum spacing squared passes a million points. Points closer
// than 1e-5 to one listed before them are left out. The progress callback is
// never called.
#pragma once

#include <memory>
#include <vector>

#include "T3D/MOrthoMat4f.h"
#include "T3D/TVec3.h"
#include "addon/AbstractAsyncProgress.h"
#include "addon/QueueOperation.h"
#include "mesh/TempJSMesh.h"

namespace volcore {

class PoissonSupportGeneration : public AbstractAsyncProgress {
 public:
  static inline const OperationSignature kSignature{
      "Geometry3D.check",
      {napi_object, napi_object, napi_object, napi_number, napi_number, napi_number, napi_function, napi_function}};

  // The spacing arguments, narrowed to floats.
  struct Spacing {
    float minimum;
    float maximum;
    float minimaRadius;
  };

  static Napi::Value Init(const Napi::CallbackInfo& info);

  PoissonSupportGeneration(const Napi::Function& callback, const Napi::Value& progress,
                           std::unique_ptr<TempJSMesh> view, const MOrthoMat4f& matrix, const Spacing& spacing);

 protected:
  void ExecuteWorker(const ExecutionProgress& progress) override;
  void OnOK() override;

 private:
  std::unique_ptr<TempJSMesh> view_;
  MOrthoMat4f matrix_;
  Spacing spacing_;
  std::vector<MVec3f> positions_;
  std::vector<MVec3f> normals_;
};

}  // namespace volcore
