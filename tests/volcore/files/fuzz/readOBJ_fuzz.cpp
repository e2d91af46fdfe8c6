// Fuzz target: readOBJ on arbitrary bytes.
#include "FuzzInput.h"
#include "files/readOBJ.h"

namespace volcore {

extern "C" int LLVMFuzzerInitialize(int*, char***) { return quietLogging(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzzReader(data, size, [](FILE* file, SharedJSMesh* mesh) { return readOBJ(file, mesh, [](int) {}); });
}

}  // namespace volcore
