// Fuzz target: readOBJ on arbitrary bytes.
#include "FuzzInput.h"
#include "readOBJ.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return quietLogging(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* file = openBytes(data, size);
  // When openBytes yields no stream, the input is skipped.
  if (file == nullptr) return 0;
  SharedJSMesh mesh;
  // Indices are checked only after a successful read; the empty lambda ignores the int it is
  // given.
  if (readOBJ(file, &mesh, [](int) {})) requireIndicesInRange(mesh);
  return 0;
}
