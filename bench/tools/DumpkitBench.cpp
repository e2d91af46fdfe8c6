// Prints the speed of the dump toolkit beside its targets: adler32 and the
// CRC over a 256 MB buffer, each beside zlib's on the same buffer (ours at
// least as fast), and the JSON writer on a tree shaped like a dump (layer
// objects with their codes as byte arrays, numbers, a preview matrix), which
// must write at least 1 GB of JSON per second. The fastest of five runs.
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dumpkit/Checksums.h"
#include "dumpkit/Json.h"
#include "dumpkit/JsonWriter.h"

namespace dumpkit {
namespace {

double fastestSeconds(const std::function<void()>& run) {
  double best = 1e30;
  for (int i = 0; i < 5; ++i) {
    auto start = std::chrono::steady_clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

void printPair(const char* what, double ours, double zlib, double bytes) {
  double oursRate = bytes / ours / 1e9;
  double zlibRate = bytes / zlib / 1e9;
  std::printf("%s: %.2f GB/s, zlib %.2f GB/s (target: at least zlib's: %s)\n", what, oursRate, zlibRate,
              oursRate >= zlibRate ? "met" : "MISSED");
}

void benchChecksums() {
  constexpr size_t kBytes = size_t{256} << 20;
  std::vector<uint8_t> data(kBytes);
  std::mt19937_64 random(11);
  for (size_t i = 0; i + 8 <= kBytes; i += 8) {
    uint64_t word = random();
    std::copy_n(reinterpret_cast<uint8_t*>(&word), 8, data.data() + i);
  }
  volatile uint32_t sink = 0;
  double adlerOurs = fastestSeconds([&] { sink = adler32(data.data(), kBytes); });
  double adlerZlib = fastestSeconds([&] { sink = ::adler32(1, data.data(), static_cast<uInt>(kBytes)); });
  double crcOurs = fastestSeconds([&] {
    uint32_t state = 0;
    crc32Update(&state, data.data(), kBytes);
    sink = crc32Value(state);
  });
  double crcZlib = fastestSeconds([&] { sink = ::crc32(0, data.data(), static_cast<uInt>(kBytes)); });
  printPair("adler32 over 256 MB", adlerOurs, adlerZlib, kBytes);
  printPair("CRC-32 over 256 MB", crcOurs, crcZlib, kBytes);
}

// A FILE that counts what is written to it and keeps nothing.
FILE* countingSink(uint64_t* count) {
  cookie_io_functions_t functions{};
  functions.write = [](void* cookie, const char*, size_t n) -> ssize_t {
    *static_cast<uint64_t*>(cookie) += n;
    return static_cast<ssize_t>(n);
  };
  return fopencookie(count, "w", functions);
}

void benchWriter() {
  JsonArena arena;
  jsonArenaInit(&arena, true);
  JsonNode* root = jsonNewObject(&arena);
  std::vector<uint16_t> preview(290 * 290);
  for (size_t i = 0; i < preview.size(); ++i) preview[i] = static_cast<uint16_t>(i * 2654435761u);
  jsonObjectAdd(root, "PreviewImage_290", jsonNewWordMatrix(&arena, 290, 290, preview.data()));
  constexpr uint32_t kLayers = 100;
  constexpr uint32_t kCodesPerLayer = 1 << 20;
  std::vector<uint8_t> codes(kCodesPerLayer);
  for (size_t i = 0; i < codes.size(); ++i) codes[i] = static_cast<uint8_t>(i * 31 + (i >> 9));
  JsonNode* layers = jsonNewNullArray(&arena, kLayers);
  jsonObjectAdd(root, "layers", layers);
  for (uint32_t i = 0; i < kLayers; ++i) {
    JsonNode* layer = jsonNewObject(&arena);
    for (int k = 0; k < 16; ++k) jsonObjectAdd(layer, "layerPositionZ", jsonNewFloat(&arena, 0.05f * (i + k)));
    jsonObjectAdd(layer, "LayerPointNum", jsonNewInt64(&arena, kCodesPerLayer + 2));
    jsonObjectAdd(layer, "layer_encode_data", jsonNewByteArray(&arena, codes.data(), kCodesPerLayer));
    jsonObjectFinalize(&arena, layer);
    jsonArraySet(layers, i, layer);
  }
  jsonObjectFinalize(&arena, root);

  uint64_t written = 0;
  FILE* sink = countingSink(&written);
  double seconds = fastestSeconds([&] { jsonDump(sink, root); });
  std::fflush(sink);
  uint64_t perDump = written / 5;
  std::fclose(sink);
  double rate = perDump / seconds / 1e9;
  std::printf("JSON writer: %.2f GB/s over %.0f MB of JSON (target >= 1 GB/s: %s)\n", rate, perDump / 1e6,
              rate >= 1.0 ? "met" : "MISSED");
  jsonArenaDestroy(&arena);
}

}  // namespace
}  // namespace dumpkit

int main() {
  dumpkit::benchChecksums();
  dumpkit::benchWriter();
  return 0;
}
