#include "analysis/meshMeasures.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <mutex>
#include <numeric>
#include <vector>

#include "frame/except.h"
#include "frame/log.h"
#include "kernels/MD5.h"
#include "mesh/Volume.h"
#include "parallel/parallel_for_loop.h"

namespace volcore {

namespace {

static_assert(std::endian::native == std::endian::little, "the hashed integers are fed to MD5 as they lie in memory");

// Vertices converted and fed to MD5 at a time.
constexpr uint64_t kHashedVerticesPerUpdate = 1024;

// The integer a coordinate contributes to the content hash. The explicit
// range test stands for the cast's undefined cases.
int32_t hashedCoordinate(float c) {
  const float scaled = c * 10000.0f;
  if (!(scaled >= -2147483648.0f && scaled < 2147483648.0f)) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(scaled);
}

// The percentage reported before hashing vertex i of n. Past 2^24 vertices
// i / n may round to 1 in single precision: the value stays below 100, as it
// does for smaller meshes.
int hashPercentBefore(uint64_t i, float n) {
  const int percent = static_cast<int>(static_cast<double>(static_cast<float>(i) / n) * 100.0);
  return std::min(percent, 99);
}

}  // namespace

float meshVolume(const TempJSMesh& view) {
  if (Console::debugEnabled) Console::stepIn("Get Volume");
  if (!view.indicesInRange) throw OperationError("triangle index out of range");
  const auto V = kernels::MapVertices(view.positions, static_cast<Eigen::Index>(view.VertexCount()));
  const auto F = kernels::MapFaces(view.indices, static_cast<Eigen::Index>(view.TriangleCount()));
  const unsigned threadCount = parallelThreadCount();
  std::vector<float> parts(threadCount, 0.0f);
  parallel_for_loop_no_reminder(
      static_cast<unsigned>(F.rows()), threadCount,
      [&](int begin, int end, unsigned chunk) { parts[chunk] = Volume(V, F, begin, end); }, true);
  const float volume = std::accumulate(parts.begin(), parts.end(), 0.0f);
  if (Console::debugEnabled) Console::stepOut("Get Volume");
  return volume;
}

std::string meshContentHash(const float* positions, uint64_t vertexCount, const std::function<void(int)>& progress) {
  if (Console::debugEnabled) Console::stepIn("Get Hash");
  kernels::MD5 md5;
  const float n = static_cast<float>(vertexCount);
  int reported = 0;
  int32_t hashed[3 * kHashedVerticesPerUpdate];
  for (uint64_t begin = 0; begin < vertexCount; begin += kHashedVerticesPerUpdate) {
    const uint64_t end = std::min(begin + kHashedVerticesPerUpdate, vertexCount);
    // The percentage never falls: a batch whose last vertex brings no new
    // value brings none at all.
    if (hashPercentBefore(end - 1, n) != reported) {
      for (uint64_t i = begin; i < end; ++i) {
        const int percent = hashPercentBefore(i, n);
        if (percent != reported) progress(reported = percent);
      }
    }
    const uint64_t count = 3 * (end - begin);
    for (uint64_t k = 0; k < count; ++k) hashed[k] = hashedCoordinate(positions[3 * begin + k]);
    md5.Update(hashed, count * sizeof(int32_t));
  }
  std::string hash = kernels::MD5::Hex(md5.Final());
  if (Console::debugEnabled) Console::stepOut("Get Hash");
  return hash;
}

GrowingBox transformedBoundingBox(const float* positions, uint64_t vertexCount, const MMat4f& matrix) {
  GrowingBox box;
  std::mutex boxMutex;
  parallel_for_loop(
      static_cast<unsigned>(vertexCount),
      [&](int begin, int end) {
        GrowingBox range;
        for (int64_t i = begin; i < end; ++i) {
          const float* p = positions + 3 * i;
          const MVec3f q = matrix.Apply({p[0], p[1], p[2]});
          const float transformed[3] = {q.x, q.y, q.z};
          range.Add(transformed);
        }
        std::lock_guard lock(boxMutex);
        box.Add(range);
      },
      true);
  return box;
}

}  // namespace volcore
