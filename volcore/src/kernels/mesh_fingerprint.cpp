/*
 * Hashes a mesh into one running 64-bit value: first the vertex rows, then the face rows, each as
 * its row count followed by the raw bits of the three entries of a sample of its rows.
 */
#include "kernels/mesh_fingerprint.h"

#include <cstring>

namespace volcore::kernels {

namespace {

constexpr Eigen::Index kSampledRows = 1024;

uint64_t mix(uint64_t hash, uint64_t value) {
  hash ^= value + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
  hash ^= hash >> 31;
  hash *= 0xbf58476d1ce4e5b9ull;
  return hash ^ (hash >> 29);
}

template <class Rows>
uint64_t mixSampledRows(uint64_t hash, const Rows& rows) {
  const Eigen::Index count = rows.rows();
  hash = mix(hash, static_cast<uint64_t>(count));
  if (count == 0) return hash;
  // Up to 2047 rows every row is taken; above 1024 rows only every step-th row is taken, e.g. 5000
  // rows give step 4 and rows 0, 4, …, 4996.
  const Eigen::Index step = count > kSampledRows ? count / kSampledRows : 1;
  const auto mixRow = [&](Eigen::Index row) {
    for (int column = 0; column < 3; ++column) {
      uint32_t bits = 0;
      const auto value = rows(row, column);
      std::memcpy(&bits, &value, sizeof bits);
      hash = mix(hash, bits);
    }
  };
  for (Eigen::Index row = 0; row < count; row += step) mixRow(row);
  // The last row is always mixed, even when the loop already took it (one row is mixed twice).
  mixRow(count - 1);
  return hash;
}

}  // namespace

uint64_t mesh_fingerprint(const VerticesRef& V, const FacesRef& F) { return mixSampledRows(mixSampledRows(0, V), F); }

}  // namespace volcore::kernels
