#include "files/readSTL.h"

#include <cstdint>
#include <string_view>

#include "files/ClosingFile.h"
#include "files/TextNumbers.h"
#include "files/bytesToEnd.h"
#include "files/readAsciiSTL.h"
#include "files/readBinarySTL.h"

namespace {

constexpr size_t kHeaderBytes = 80;

// The header's first white-space delimited word, read as C text (up to a
// NUL byte).
std::string_view firstWord(const char (&header)[kHeaderBytes]) {
  const char* end = header;
  while (end < header + kHeaderBytes && *end != '\0') ++end;
  const char* start = skipTextSpace(header, end);
  const char* stop = start;
  while (stop < end && !isTextSpace(*stop)) ++stop;
  return std::string_view(start, static_cast<size_t>(stop - start));
}

}  // namespace

bool readSTL(FILE* file, SharedJSMesh* out, const std::function<void(int)>& progress) {
  ClosingFile closing(file);
  std::rewind(file);
  const uint64_t size = bytesToEnd(file);
  char header[kHeaderBytes];
  if (std::fread(header, 1, kHeaderBytes, file) != kHeaderBytes) {
    std::fputs("IOError: too short (1).\n", stderr);
    return false;
  }
  bool binary = true;
  if (firstWord(header) == "solid") {
    uint32_t triangleCount;
    if (std::fread(&triangleCount, sizeof triangleCount, 1, file) != 1) {
      std::fputs("IOError: too short (3).\n", stderr);
      return false;
    }
    binary = size == 84 + 50 * uint64_t{triangleCount};
  }
  return binary ? readBinarySTL(file, size, out, progress) : readAsciiSTL(file, size, out, progress);
}
