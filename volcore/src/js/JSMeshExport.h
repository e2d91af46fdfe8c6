// Native results handed to JS: the JS mesh object, and Buffers that a job
// fills. A failing Node-API call throws its error.
#pragma once

#include <napi.h>

#include "T3D/MMesh.h"
#include "mesh/SharedJSMesh.h"

namespace volcore {

// Sets the keys of the JS mesh object on `target`, in this order: vertices
// and indices (Node Buffers copying V and F), formerCenter (Float32Array of
// 3), boundingBox {min, max} (Float32Arrays of 3) and volume (number).
// Everything is copied.
void Export(const SharedJSMesh* mesh, Napi::Object target, Napi::Env env);

// The same keys for a mesh of rows only (formerCenter, boundingBox and
// volume all zero), whose vertex and triangle storage passes to JS without a
// copy: the Buffers' finalisers free it (where the runtime refuses outside
// memory in Buffers, they copy it). `mesh` is left empty.
void ExportRows(MMesh&& mesh, Napi::Object target, Napi::Env env);

// A Node Buffer that an operation's entry makes on the JS thread and its job
// fills on a pool thread, so that the result needs no copy: JS first sees it
// in the result, and nothing else touches its bytes meanwhile.
class JobBuffer {
 public:
  // Made with `bytes` bytes that the job writes.
  JobBuffer(Napi::Env env, size_t bytes);

  // The bytes, for the job.
  template <class T>
  T* Data() const {
    return reinterpret_cast<T*>(data_);
  }
  // The Buffer, for the result.
  Napi::Buffer<char> Value() const { return buffer_.Value(); }

 private:
  Napi::Reference<Napi::Buffer<char>> buffer_;
  char* data_;
};

}  // namespace volcore
