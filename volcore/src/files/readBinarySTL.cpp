#include "readBinarySTL.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

static_assert(std::endian::native == std::endian::little, "binary STL is little-endian");

namespace {

using Progress = std::function<void(int)>;

constexpr uint64_t kHeaderBytes = 80;
constexpr uint64_t kTriangleBytes = 50;
constexpr uint64_t kNormalBytes = 12;
constexpr uint64_t kCornersBytes = 36;
// Vertex numbers 3i + 2 must fit a 32-bit signed index.
constexpr uint64_t kMaxTriangles = INT32_MAX / 3;

bool fail(int code) {
  std::fprintf(stderr, "IOError: bad format (%d).\n", code);
  return false;
}

// The message for triangle records that stop after `bytes` bytes, counted
// from triangle `first`.
bool failTruncated(uint64_t first, uint64_t bytes) {
  const uint64_t triangle = first + bytes / kTriangleBytes;
  const uint64_t offset = bytes % kTriangleBytes;
  if (offset < kNormalBytes) {
    std::fprintf(stderr, "IOError: bad format (8). %llu\n", static_cast<unsigned long long>(triangle));
    return false;
  }
  return fail(offset < kNormalBytes + kCornersBytes ? 9 : 10);
}

void report(const Progress& progress, uint64_t percent) {
  if (progress) progress(static_cast<int>(percent));
}

void storeTriangles(const unsigned char* records, uint64_t first, uint64_t count, SharedJSMesh* out) {
  for (uint64_t i = first; i < first + count; ++i, records += kTriangleBytes) {
    std::memcpy(out->V.row(Eigen::Index(3 * i)).data(), records + kNormalBytes, kCornersBytes);
    const int32_t corner = static_cast<int32_t>(3 * i);
    out->F.row(Eigen::Index(i)) << corner, corner + 1, corner + 2;
  }
}

}  // namespace

bool readBinarySTL(FILE* file, uint64_t size, SharedJSMesh* out, const Progress& progress) {
  std::rewind(file);
  unsigned char header[kHeaderBytes];
  if (std::fread(header, 1, kHeaderBytes, file) != kHeaderBytes) return fail(6);
  uint32_t triangleCount;
  if (std::fread(&triangleCount, sizeof triangleCount, 1, file) != 1) return fail(7);
  report(progress, 5);
  if (triangleCount > kMaxTriangles) return fail(7);
  const uint64_t available = size > kHeaderBytes + 4 ? size - kHeaderBytes - 4 : 0;
  if (kTriangleBytes * triangleCount > available) return failTruncated(0, available);
  out->V.resize(3 * Eigen::Index(triangleCount), 3);
  report(progress, 10);
  out->F.resize(Eigen::Index(triangleCount), 3);
  report(progress, 15);
  report(progress, 19);
  constexpr uint64_t kChunk = 1000;
  std::vector<unsigned char> records(kChunk * kTriangleBytes);
  for (uint64_t first = 0; first < triangleCount; first += kChunk) {
    report(progress, 20 + 80 * first / triangleCount);
    const uint64_t count = std::min<uint64_t>(kChunk, triangleCount - first);
    const size_t wanted = count * kTriangleBytes;
    const size_t got = std::fread(records.data(), 1, wanted, file);
    if (got < wanted) return failTruncated(first, got);
    storeTriangles(records.data(), first, count, out);
  }
  return true;
}
