// What the two hull jobs share: reading a call's points and answering the
// outline. A hull call is (completion, progress, points, ...): the callbacks
// come first and are taken without a type check; points is a Float32Array of
// x, y pairs (a Node Buffer or another byte array holding the floats' bytes
// is read the same way). The job works on its own copy of the points and
// answers {hull, success: true}, hull a Float32Array of x, y pairs.
#pragma once

#include <vector>

#include "T3D/MVec2f.h"
#include "addon/AbstractAsyncProgress.h"

namespace volcore {

class HullJob : public AbstractAsyncProgress {
 public:
  // The points of argument 2, after the call's own checks in this order:
  // fewer than three arguments throws `countMessage`; a value that is not a
  // buffer or view, or a typed array of elements other than 32-bit floats or
  // bytes, throws "The points parameter must be a Float32Array !"; a view
  // that is not a typed array throws the Node-API error; an odd number of
  // floats throws the conversion's message and no point "No point extracted
  // ! Aborting ...".
  static std::vector<MVec2f> ReadPoints(const Napi::CallbackInfo& info, const char* countMessage);

 protected:
  // A job of the call `info` (its two callbacks, a new empty resource
  // object) over `points`.
  HullJob(const Napi::CallbackInfo& info, const char* jobName, std::vector<MVec2f> points);

  // {hull, success: true}, hull set first; the result list is emptied once
  // delivered.
  void OnOK() override;

  std::vector<MVec2f> points_;
  std::vector<MVec2f> result_;
};

}  // namespace volcore
