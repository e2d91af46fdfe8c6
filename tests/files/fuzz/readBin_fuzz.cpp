// Fuzz target: readBin on arbitrary bytes, with the size of the bytes as the
// mesh size (as for a file of its own).
#include "FuzzInput.h"
#include "readBin.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return quietLogging(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* file = openBytes(data, size);
  if (file == nullptr) return 0;
  SharedJSMesh mesh;
  if (readBin(file, size, &mesh, [](int) {})) requireIndicesInRange(mesh);
  return 0;
}
