// Fuzz target: the .prz parser on arbitrary bytes, layers decoded, no frames
// written.
#include "FuzzOutput.h"
#include "przdump/PrzParser.h"

namespace {

// Where the header keeps the layer image's width and height (big-endian).
constexpr size_t kPrzResolutionOffset = 195314;
// Layer images the format allows (below 2^31 pixels) may pass the fuzzer's
// allocation limit; inputs that ask for more than 16 M pixels are skipped.
constexpr uint64_t kPrzFuzzLargestImage = 1 << 24;

bool przFuzzImageFits(const uint8_t* data, size_t size) {
  if (size < kPrzResolutionOffset + 4) return true;
  const uint8_t* at = data + kPrzResolutionOffset;
  uint64_t width = at[0] << 8 | at[1];
  uint64_t height = at[2] << 8 | at[3];
  return width * height <= kPrzFuzzLargestImage;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!przFuzzImageFits(data, size)) return -1;
  dumpkit::FileCursor cursor;
  dumpkit::fileCursorInitBytes(&cursor, data, size);
  przdump::parsePrzFile(&cursor, dumpkit::fuzzOutput(), nullptr);
  return 0;
}
