// Fuzz target: readBin on arbitrary bytes, with the size of the bytes as the
// mesh size (as for a file of its own).
#include "FuzzInput.h"
#include "files/readBin.h"

namespace volcore {

extern "C" int LLVMFuzzerInitialize(int*, char***) { return quietLogging(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzzReader(data, size,
                    [size](FILE* file, SharedJSMesh* mesh) { return readBin(file, size, mesh, [](int) {}); });
}

}  // namespace volcore
