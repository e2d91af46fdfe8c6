#include "readBin.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "ClosingFile.h"
#include "DebugLine.h"
#include "bytesToEnd.h"
#include "jsmesh/IndicesInRange.h"
#include "log.h"

static_assert(std::endian::native == std::endian::little, "the binary mesh format is little-endian");

namespace {

using Progress = std::function<void(int)>;

constexpr uint64_t kLegacyTriangleBytes = 48;
// Bytes of a legacy triangle taken by its three corners; the rest is unused.
constexpr uint64_t kLegacyCornerBytes = 36;
constexpr int64_t kMaxTriangles = INT32_MAX / 3;

bool fail(int code) {
  std::fprintf(stderr, "IOError: bad format (%d).\n", code);
  return false;
}

template <class T>
bool readValue(FILE* file, T& value) {
  return std::fread(&value, sizeof value, 1, file) == 1;
}

void report(const Progress& progress, uint64_t percent) {
  if (progress) progress(static_cast<int>(percent));
}

// Reads `count` values (a multiple of 3) in bulk, reporting
// first + span * k / count before triple k whenever k is a multiple of 1000.
template <class T>
bool readTriples(FILE* file, T* destination, uint64_t count, uint64_t first, uint64_t span,
                 const Progress& progress) {
  constexpr uint64_t kReportEvery = 3000;  // multiples of both 3 and 1000
  constexpr uint64_t kChunk = kReportEvery * 64;
  for (uint64_t start = 0; start < count; start += kChunk) {
    const uint64_t n = std::min(kChunk, count - start);
    for (uint64_t k = start; k < start + n; k += kReportEvery) report(progress, first + span * k / count);
    if (std::fread(destination + start, sizeof(T), n, file) != n) return false;
  }
  return true;
}

void sizeMesh(SharedJSMesh* out, int64_t vertexRows, int64_t triangleRows, const Progress& progress) {
  out->V.resize(vertexRows, 3);
  report(progress, 10);
  out->F.resize(triangleRows, 3);
  report(progress, 15);
  report(progress, 19);
}

bool readVersion2(FILE* file, int64_t start, uint64_t available, uint32_t headerLength, int32_t indexCount,
                  int32_t floatCount, SharedJSMesh* out, const Progress& progress) {
  if (headerLength < 8 || indexCount < 0 || indexCount % 3 != 0) return fail(1);
  if (floatCount < 0 || floatCount % 3 != 0) return fail(2);
  report(progress, 5);
  // The caller value is read and not used.
  uint32_t callerValue;
  if (!readValue(file, callerValue)) return fail(2);
  const uint64_t dataStart = 8 + uint64_t{headerLength};
  const uint64_t dataBytes = 4 * (uint64_t(indexCount) + uint64_t(floatCount));
  if (dataStart + dataBytes > available) return fail(9);
  if (fseeko(file, start + static_cast<int64_t>(dataStart), SEEK_SET) != 0) return fail(9);
  sizeMesh(out, floatCount / 3, indexCount / 3, progress);
  if (!readTriples(file, out->F.data(), uint64_t(indexCount), 20, 40, progress)) return fail(9);
  if (!readTriples(file, out->V.data(), uint64_t(floatCount), 60, 40, progress)) return fail(9);
  // Stored corners are vertex numbers that later steps use as they are.
  if (!IndicesInRange(out->F.data(), uint64_t(indexCount), uint64_t(floatCount / 3))) return fail(9);
  return true;
}

// The message for a legacy mesh whose records stop after `bytes` bytes.
bool failTruncatedLegacy(uint64_t bytes) {
  return fail(bytes % kLegacyTriangleBytes < kLegacyCornerBytes ? 9 : 8);
}

void storeLegacyTriangles(const float* records, int64_t first, int64_t count, SharedJSMesh* out) {
  for (int64_t t = first; t < first + count; ++t, records += kLegacyTriangleBytes / sizeof(float)) {
    for (int corner = 0; corner < 3; ++corner) {
      const int64_t row = 3 * t + corner;
      const float* zyx = records + 3 * corner;
      out->V.row(row) << zyx[2], zyx[1], zyx[0];
      out->F(t, corner) = static_cast<int32_t>(row);
    }
  }
}

bool readLegacy(FILE* file, int32_t triangleCount, uint64_t available, SharedJSMesh* out,
                const Progress& progress) {
  report(progress, 5);
  Console::log("num_tri", triangleCount);
  if (triangleCount < 0 || triangleCount > kMaxTriangles) return fail(7);
  const uint64_t recordBytes = kLegacyTriangleBytes * uint64_t(triangleCount);
  if (recordBytes > available) return failTruncatedLegacy(available);
  sizeMesh(out, 3 * int64_t{triangleCount}, triangleCount, progress);
  constexpr int64_t kChunk = 1000;
  std::vector<float> records(kChunk * kLegacyTriangleBytes / sizeof(float));
  for (int64_t first = 0; first < triangleCount; first += kChunk) {
    report(progress, 20 + 80 * uint64_t(first) / uint64_t(triangleCount));
    const int64_t count = std::min<int64_t>(kChunk, triangleCount - first);
    const size_t wanted = static_cast<size_t>(count) * kLegacyTriangleBytes;
    const size_t got = std::fread(records.data(), 1, wanted, file);
    if (got < wanted) return failTruncatedLegacy(got);
    storeLegacyTriangles(records.data(), first, count, out);
  }
  return true;
}

}  // namespace

bool readBin(FILE* file, uint64_t size, SharedJSMesh* out, const Progress& progress) {
  ClosingFile closing(file);
  debugLine("\t readBin before");
  const int64_t start = ftello(file);
  const uint64_t available = bytesToEnd(file);
  int32_t firstWord;
  if (!readValue(file, firstWord)) return fail(7);
  Console::log("initial_offset", start);
  const uint64_t availableAfterWord = available >= 4 ? available - 4 : 0;
  if (firstWord != 2) return readLegacy(file, firstWord, availableAfterWord, out, progress);

  uint32_t headerLength;
  int32_t indexCount, floatCount;
  if (!readValue(file, headerLength) || !readValue(file, indexCount)) return fail(1);
  if (!readValue(file, floatCount)) return fail(2);
  // In 64 bits, so that no count can wrap the sum round to a matching size.
  const int64_t computedSize = int64_t{headerLength} + 4 * (int64_t{indexCount} + int64_t{floatCount}) + 8;
  Console::log("file_size", size, computedSize, indexCount, floatCount);
  const bool isVersion2 = computedSize >= 0 && uint64_t(computedSize) == size;
  Console::log("isBinV2", isVersion2 ? 1 : 0);
  if (isVersion2) {
    return readVersion2(file, start, available, headerLength, indexCount, floatCount, out, progress);
  }
  if (fseeko(file, start + 4, SEEK_SET) != 0) return fail(9);
  return readLegacy(file, 2, availableAfterWord, out, progress);
}
