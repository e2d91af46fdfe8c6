// Fuzz target: readTrvBlob. The first 8 bytes are the blob size and the blob
// offset (uint32, little-endian) that JS would pass; the rest is the file.
#include <cstring>

#include "FuzzInput.h"
#include "files/readTrvBlob.h"

namespace volcore {

extern "C" int LLVMFuzzerInitialize(int*, char***) { return quietLogging(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint32_t place[2];
  if (size <= sizeof place) return 0;
  std::memcpy(place, data, sizeof place);
  return fuzzReader(data + sizeof place, size - sizeof place, [&place](FILE* file, SharedJSMesh* mesh) {
    return readTrvBlob(file, place[0], place[1], mesh, [](int) {});
  });
}

}  // namespace volcore
