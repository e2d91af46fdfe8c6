// load(path, center, epsilon, callback, progress): reads a mesh file (OBJ,
// STL or the binary mesh format, by extension), centres it when asked, welds
// its vertices and answers the JS mesh object. The Geometry keeps the path,
// whether or not the file could be read.
#pragma once

#include <string>

#include "addon/QueueOperation.h"
#include "files/MeshResultAsyncWorker.h"

namespace volcore {

class Geometry3D;

class LoadFileAsyncWorker : public MeshResultAsyncWorker {
 public:
  static inline const OperationSignature kSignature{
      "Geometry3D.load", {napi_string, napi_boolean, napi_number, napi_function, napi_function}};

  static Napi::Value Init(const Napi::CallbackInfo& info, Geometry3D* geometry);

  LoadFileAsyncWorker(const Napi::Function& callback, const Napi::Value& progress, std::string path, bool center,
                      float epsilon, std::string& geometryPath);

 protected:
  void ExecuteWorker(const ExecutionProgress& progress) override;

 private:
  std::string path_;
  bool center_;
  float epsilon_;
};

}  // namespace volcore
