// Fuzz target: readSTL on arbitrary bytes.
#include "FuzzInput.h"
#include "files/readSTL.h"

namespace volcore {

extern "C" int LLVMFuzzerInitialize(int*, char***) { return quietLogging(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzzReader(data, size, [](FILE* file, SharedJSMesh* mesh) { return readSTL(file, mesh, [](int) {}); });
}

}  // namespace volcore
