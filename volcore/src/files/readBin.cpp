#include "files/readBin.h"

#include <algorithm>
#include <bit>

#include "files/ReaderSupport.h"
#include "frame/log.h"
#include "mesh/IndicesInRange.h"

namespace volcore {

static_assert(std::endian::native == std::endian::little, "the binary mesh format is little-endian");

namespace {

using Progress = std::function<void(int)>;

constexpr uint64_t kLegacyTriangleBytes = 48;
// Bytes of a legacy triangle taken by its three corners; the rest is unused.
constexpr uint64_t kLegacyCornerBytes = 36;

template <class T>
[[nodiscard]] bool readValue(FILE* file, T& value) {
  return std::fread(&value, sizeof value, 1, file) == 1;
}

// Reads `count` values (a multiple of 3) in bulk, reporting
// first + span * k / count before triple k whenever k is a multiple of 1000.
template <class T>
[[nodiscard]] bool readTriples(FILE* file, T* destination, uint64_t count, uint64_t first, uint64_t span,
                               const Progress& progress) {
  constexpr uint64_t kReportEvery = 3000;  // multiples of both 3 and 1000
  constexpr uint64_t kChunk = kReportEvery * 64;
  for (uint64_t start = 0; start < count; start += kChunk) {
    const uint64_t n = std::min(kChunk, count - start);
    for (uint64_t k = start; k < start + n; k += kReportEvery) reportProgress(progress, first + span * k / count);
    if (std::fread(destination + start, sizeof(T), n, file) != n) return false;
  }
  return true;
}

[[nodiscard]] bool readVersion2(FILE* file, int64_t start, uint64_t available, uint32_t headerLength,
                                int32_t indexCount, int32_t floatCount, SharedJSMesh* out, const Progress& progress) {
  if (headerLength < 8 || indexCount < 0 || indexCount % 3 != 0) return failBadFormat(1);
  if (floatCount < 0 || floatCount % 3 != 0) return failBadFormat(2);
  reportProgress(progress, 5);
  // The caller value is read and not used.
  uint32_t callerValue;
  if (!readValue(file, callerValue)) return failBadFormat(2);
  const uint64_t dataStart = 8 + uint64_t{headerLength};
  const uint64_t dataBytes = 4 * (uint64_t(indexCount) + uint64_t(floatCount));
  if (dataStart + dataBytes > available) return failBadFormat(9);
  if (fseeko(file, start + static_cast<int64_t>(dataStart), SEEK_SET) != 0) return failBadFormat(9);
  sizeMesh(out, floatCount / 3, indexCount / 3, progress);
  if (!readTriples(file, out->F.data(), uint64_t(indexCount), 20, 40, progress)) return failBadFormat(9);
  if (!readTriples(file, out->V.data(), uint64_t(floatCount), 60, 40, progress)) return failBadFormat(9);
  // Stored corners are vertex numbers that later steps use as they are.
  if (!IndicesInRange(out->F.data(), uint64_t(indexCount), uint64_t(floatCount / 3))) return failBadFormat(9);
  return checkFinite(out->V, 1);
}

// The message for legacy records that stop after `bytes` bytes (of the
// chunk starting at a whole record).
bool failTruncatedLegacy(uint64_t /*first*/, uint64_t bytes) {
  return failBadFormat(bytes % kLegacyTriangleBytes < kLegacyCornerBytes ? 9 : 8);
}

void storeLegacyTriangles(const float* records, uint64_t first, uint64_t count, SharedJSMesh* out) {
  for (Eigen::Index t = Eigen::Index(first); t < Eigen::Index(first + count);
       ++t, records += kLegacyTriangleBytes / sizeof(float)) {
    for (int corner = 0; corner < 3; ++corner) {
      const Eigen::Index row = 3 * t + corner;
      const float* zyx = records + 3 * corner;
      out->V.row(row) << zyx[2], zyx[1], zyx[0];
      out->F(t, corner) = static_cast<int32_t>(row);
    }
  }
}

[[nodiscard]] bool readLegacy(FILE* file, int32_t triangleCount, uint64_t available, SharedJSMesh* out,
                              const Progress& progress) {
  reportProgress(progress, 5);
  Console::log("num_tri", triangleCount);
  return readTriangleRecords<float>(file, triangleCount, kLegacyTriangleBytes, available, out, progress,
                                    storeLegacyTriangles, failTruncatedLegacy) &&
         checkFinite(out->V, 3);
}

}  // namespace

bool readBin(FILE* file, uint64_t size, SharedJSMesh* out, const Progress& progress) {
  ClosingFile closing(file);
  debugLine("\t readBin before");
  const int64_t start = ftello(file);
  const uint64_t available = bytesToEnd(file);
  int32_t firstWord;
  if (!readValue(file, firstWord)) return failBadFormat(7);
  Console::log("initial_offset", start);
  const uint64_t availableAfterWord = available >= 4 ? available - 4 : 0;
  if (firstWord != 2) return readLegacy(file, firstWord, availableAfterWord, out, progress);

  uint32_t headerLength;
  int32_t indexCount, floatCount;
  if (!readValue(file, headerLength) || !readValue(file, indexCount)) return failBadFormat(1);
  if (!readValue(file, floatCount)) return failBadFormat(2);
  // In 64 bits, so that no count can wrap the sum round to a matching size.
  const int64_t computedSize = int64_t{headerLength} + 4 * (int64_t{indexCount} + int64_t{floatCount}) + 8;
  Console::log("file_size", size, computedSize, indexCount, floatCount);
  const bool isVersion2 = computedSize >= 0 && uint64_t(computedSize) == size;
  Console::log("isBinV2", isVersion2 ? 1 : 0);
  if (isVersion2) {
    return readVersion2(file, start, available, headerLength, indexCount, floatCount, out, progress);
  }
  if (fseeko(file, start + 4, SEEK_SET) != 0) return failBadFormat(9);
  return readLegacy(file, 2, availableAfterWord, out, progress);
}

}  // namespace volcore
