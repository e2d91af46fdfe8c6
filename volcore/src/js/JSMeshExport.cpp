#include "js/JSMeshExport.h"

#include "js/NAPIDataTransfer.h"

namespace volcore {

namespace {

template <class Matrix>
Napi::Buffer<char> copyToBuffer(Napi::Env env, const Matrix& matrix) {
  const size_t bytes = static_cast<size_t>(matrix.size()) * sizeof(typename Matrix::Scalar);
  if (bytes == 0) return Napi::Buffer<char>::New(env, 0);
  return Napi::Buffer<char>::Copy(env, reinterpret_cast<const char*>(matrix.data()), bytes);
}

Napi::Float32Array triple(Napi::Env env, const float (&values)[3]) {
  return NAPIDataTransfer::writeVector(env, values[0], values[1], values[2]);
}

}  // namespace

void Export(const SharedJSMesh* mesh, Napi::Object target, Napi::Env env) {
  target.Set("vertices", copyToBuffer(env, mesh->V));
  target.Set("indices", copyToBuffer(env, mesh->F));
  target.Set("formerCenter", triple(env, mesh->formerCenter));
  Napi::Object boundingBox = Napi::Object::New(env);
  boundingBox.Set("min", triple(env, mesh->min));
  boundingBox.Set("max", triple(env, mesh->max));
  target.Set("boundingBox", boundingBox);
  target.Set("volume", Napi::Number::New(env, static_cast<double>(mesh->volume)));
}

JobBuffer::JobBuffer(Napi::Env env, size_t bytes) {
  const Napi::Buffer<char> buffer = Napi::Buffer<char>::New(env, bytes);
  data_ = buffer.Data();
  buffer_ = Napi::Persistent(buffer);
}

}  // namespace volcore
