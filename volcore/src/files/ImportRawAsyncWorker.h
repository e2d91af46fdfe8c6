// importRaw(soup, center, callback, progress): copies a triangle soup held in
// an ArrayBuffer (nine floats per triangle) at the call, stores the centre of
// its box as formerCenter and moves it there when asked, welds the corners
// that the triangles share and answers the JS mesh object. Changes nothing on
// the Geometry.
#pragma once

#include <vector>

#include "addon/QueueOperation.h"
#include "files/MeshResultAsyncWorker.h"

namespace volcore {

class ImportRawAsyncWorker : public MeshResultAsyncWorker {
 public:
  static inline const OperationSignature kSignature{"Geometry3D.importRaw",
                                                    {napi_object, napi_boolean, napi_function, napi_function}};

  static Napi::Value Init(const Napi::CallbackInfo& info);

  ImportRawAsyncWorker(const Napi::Function& callback, const Napi::Value& progress, bool center,
                       std::vector<float> soup);

 protected:
  void ExecuteWorker(const ExecutionProgress& progress) override;

 private:
  bool center_;
  std::vector<float> soup_;
};

}  // namespace volcore
