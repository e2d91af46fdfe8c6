// Shared by the fuzz targets of the mesh file readers: the input as an open
// file, and the readers' contract on what they accept.
#pragma once

#include <cstdint>
#include <cstdio>

#include "frame/log.h"
#include "mesh/SharedJSMesh.h"

namespace volcore {

// The bytes as a file in memory (null for no bytes, which the tests of
// empty files cover).
inline FILE* openBytes(const uint8_t* data, size_t size) {
  if (size == 0) return nullptr;
  return fmemopen(const_cast<uint8_t*>(data), size, "rb");
}

// A mesh that a reader accepts addresses only its own vertices; anything
// else stops the fuzzer as a crash would.
inline void requireIndicesInRange(const SharedJSMesh& mesh) {
  if (mesh.F.size() > 0 && (mesh.F.minCoeff() < 0 || mesh.F.maxCoeff() >= mesh.V.rows())) __builtin_trap();
}

// Hands the bytes, as a file, to read(file, &mesh), which closes it; a mesh
// that the reader accepts must address only its own vertices.
template <class Read>
int fuzzReader(const uint8_t* data, size_t size, Read read) {
  FILE* file = openBytes(data, size);
  if (file == nullptr) return 0;
  SharedJSMesh mesh;
  if (read(file, &mesh)) requireIndicesInRange(mesh);
  return 0;
}

// The readers log their steps while logging is on; the fuzzer keeps quiet.
inline int quietLogging() {
  Console::logEnabled = false;
  return 0;
}

}  // namespace volcore
