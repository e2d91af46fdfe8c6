// Reads a binary list of `count` triangle records of `recordBytes` bytes each
// (legacy binary mesh, binary STL), of which every triangle gets three
// vertices of its own. `available` is the number of bytes left in the file.
// Fails "IOError: bad format (7)." for a negative count or one beyond
// INT32_MAX / 3 (vertex numbers 3t + 2 must fit a 32-bit signed index), and
// through failShort(0, available) when the records would run past the end,
// both before allocating anything. Then sizes the mesh (see sizeMesh) and
// reads a thousand records at a time into a buffer of `Element`s, reporting
// 20 + 80 * first / count before each chunk and handing it to
// store(records, first, n, out); a chunk that stops short fails through
// failShort(first, bytes of the chunk read).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "files/failBadFormat.h"
#include "files/reportProgress.h"
#include "files/sizeMesh.h"
#include "mesh/SharedJSMesh.h"

template <class Element, class Store, class FailShort>
bool readTriangleRecords(FILE* file, int64_t count, uint64_t recordBytes, uint64_t available, SharedJSMesh* out,
                         const std::function<void(int)>& progress, Store store, FailShort failShort) {
  constexpr int64_t kMaxTriangles = INT32_MAX / 3;
  if (count < 0 || count > kMaxTriangles) return failBadFormat(7);
  const uint64_t triangles = static_cast<uint64_t>(count);
  if (recordBytes * triangles > available) return failShort(uint64_t{0}, available);
  sizeMesh(out, 3 * count, count, progress);
  constexpr uint64_t kChunk = 1000;
  std::vector<Element> records(kChunk * recordBytes / sizeof(Element));
  for (uint64_t first = 0; first < triangles; first += kChunk) {
    reportProgress(progress, 20 + 80 * first / triangles);
    const uint64_t n = std::min(kChunk, triangles - first);
    const size_t wanted = static_cast<size_t>(n * recordBytes);
    const size_t got = std::fread(records.data(), 1, wanted, file);
    if (got < wanted) return failShort(first, uint64_t{got});
    store(records.data(), first, n, out);
  }
  return true;
}
