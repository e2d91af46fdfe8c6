/*
 * Reads the header and the triangle count, then hands the records to readTriangleRecords with a
 * store callback and a truncation-message callback. Each triangle gets three vertices of its own,
 * numbered 3i to 3i + 2.
 */
#include "files/readBinarySTL.h"

#include <bit>
#include <cstring>

#include "files/failBadFormat.h"
#include "files/readTriangleRecords.h"
#include "files/reportProgress.h"

static_assert(std::endian::native == std::endian::little, "binary STL is little-endian");

namespace {

using Progress = std::function<void(int)>;

// Record layout: 12 normal bytes, then 36 corner bytes, then the 2-byte attribute, 50 bytes in
// all.
constexpr uint64_t kHeaderBytes = 80;
constexpr uint64_t kTriangleBytes = 50;
constexpr uint64_t kNormalBytes = 12;
constexpr uint64_t kCornersBytes = 36;

// The message for triangle records that stop after `bytes` bytes, counted
// from triangle `first`.
bool failTruncated(uint64_t first, uint64_t bytes) {
  // For first = 10 and bytes = 120 this is triangle 12 at offset 20. That offset is past the
  // normal but inside the corners, so the code is 9.
  const uint64_t triangle = first + bytes / kTriangleBytes;
  const uint64_t offset = bytes % kTriangleBytes;
  if (offset < kNormalBytes) {
    std::fprintf(stderr, "IOError: bad format (8). %llu\n", static_cast<unsigned long long>(triangle));
    return false;
  }
  // Code 9 means the record stopped inside its corners, and code 10 means it stopped inside the
  // attribute.
  return failBadFormat(offset < kNormalBytes + kCornersBytes ? 9 : 10);
}

void storeTriangles(const unsigned char* records, uint64_t first, uint64_t count, SharedJSMesh* out) {
  for (uint64_t i = first; i < first + count; ++i, records += kTriangleBytes) {
    // Skips the normal and copies the 36 corner bytes into the rows starting at vertex 3i.
    std::memcpy(out->V.row(Eigen::Index(3 * i)).data(), records + kNormalBytes, kCornersBytes);
    const int32_t corner = static_cast<int32_t>(3 * i);
    out->F.row(Eigen::Index(i)) << corner, corner + 1, corner + 2;
  }
}

}  // namespace

bool readBinarySTL(FILE* file, uint64_t size, SharedJSMesh* out, const Progress& progress) {
  // Reading starts from the file's beginning, whatever position the caller left.
  std::rewind(file);
  unsigned char header[kHeaderBytes];
  if (std::fread(header, 1, kHeaderBytes, file) != kHeaderBytes) return failBadFormat(6);
  uint32_t triangleCount;
  if (std::fread(&triangleCount, sizeof triangleCount, 1, file) != 1) return failBadFormat(7);
  reportProgress(progress, 5);
  // Bytes left for records after the header and the count, or 0 when the file is no longer than 84
  // bytes.
  const uint64_t available = size > kHeaderBytes + 4 ? size - kHeaderBytes - 4 : 0;
  return readTriangleRecords<unsigned char>(file, triangleCount, kTriangleBytes, available, out, progress,
                                            storeTriangles, failTruncated);
}
