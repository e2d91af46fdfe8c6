/*
 * Turns native meshes and measures into JS values. Vertex and index storage reaches JS as Node
 * Buffers, either copied or handed over with a finaliser, and the measures go in as fresh
 * Float32Arrays and a number. JobBuffer keeps a Buffer made on the JS thread alive through a
 * persistent reference, so a job can fill its bytes before the result returns it.
 */
#include "js/JSMeshExport.h"

#include <memory>
#include <utility>
#include <vector>

#include "js/NAPIDataTransfer.h"

namespace volcore {

namespace {

// The byte count is the matrix's element count times its scalar size. An empty matrix gets a
// zero-length Buffer instead of a copy from its data pointer.
template <class Matrix>
Napi::Buffer<char> copyToBuffer(Napi::Env env, const Matrix& matrix) {
  const size_t bytes = static_cast<size_t>(matrix.size()) * sizeof(typename Matrix::Scalar);
  if (bytes == 0) return Napi::Buffer<char>::New(env, 0);
  return Napi::Buffer<char>::Copy(env, reinterpret_cast<const char*>(matrix.data()), bytes);
}

// A Buffer over the items' storage, which it then owns.
template <class Item>
Napi::Buffer<char> handOverToBuffer(Napi::Env env, std::vector<Item>&& items) {
  // An empty list gives a zero-length Buffer and is not moved from.
  if (items.empty()) return Napi::Buffer<char>::New(env, 0);
  // Moving the vector onto the heap keeps its storage at the same address after this function
  // returns, and the finaliser gets that vector as its hint.
  auto owned = std::make_unique<std::vector<Item>>(std::move(items));
  const Napi::Buffer<char> buffer = Napi::Buffer<char>::NewOrCopy(
      env, reinterpret_cast<char*>(owned->data()), owned->size() * sizeof(Item),
      [](Napi::Env, char*, std::vector<Item>* storage) { delete storage; }, owned.get());
  // The finaliser frees it from now on.
  owned.release();
  return buffer;
}

Napi::Float32Array triple(Napi::Env env, const float (&values)[3]) {
  return NAPIDataTransfer::writeVector(env, values[0], values[1], values[2]);
}

// formerCenter, boundingBox and volume.
void exportMeasures(const SharedJSMesh& mesh, Napi::Object target, Napi::Env env) {
  target.Set("formerCenter", triple(env, mesh.formerCenter));
  Napi::Object boundingBox = Napi::Object::New(env);
  boundingBox.Set("min", triple(env, mesh.min));
  boundingBox.Set("max", triple(env, mesh.max));
  target.Set("boundingBox", boundingBox);
  target.Set("volume", Napi::Number::New(env, static_cast<double>(mesh.volume)));
}

}  // namespace

// `mesh` must not be null; V and F are copied, so the mesh can change or go away once this
// returns.
void Export(const SharedJSMesh* mesh, Napi::Object target, Napi::Env env) {
  target.Set("vertices", copyToBuffer(env, mesh->V));
  target.Set("indices", copyToBuffer(env, mesh->F));
  exportMeasures(*mesh, target, env);
}

void ExportRows(MMesh&& mesh, Napi::Object target, Napi::Env env) {
  target.Set("vertices", handOverToBuffer(env, std::move(mesh.vertices)));
  target.Set("indices", handOverToBuffer(env, std::move(mesh.triangles)));
  exportMeasures(SharedJSMesh{}, target, env);
}

// The data pointer is taken before the persistent reference is made. That reference keeps the
// Buffer from being collected while a pool thread writes through data_.
JobBuffer::JobBuffer(Napi::Env env, size_t bytes) {
  const Napi::Buffer<char> buffer = Napi::Buffer<char>::New(env, bytes);
  data_ = buffer.Data();
  buffer_ = Napi::Persistent(buffer);
}

}  // namespace volcore
