#include "mesh/RemoveDuplicateVertices.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "kernels/WeldKeySort.h"
#include "mesh/IndicesInRange.h"
#include "parallel/parallel_for_loop.h"

namespace volcore {

namespace {

// Adding +0 turns -0 into +0, so that the two zeros, which compare equal,
// also get the same code and sort together.
uint32_t codeOf(float keyCoordinate) { return orderedCode(std::bit_cast<uint32_t>(keyCoordinate + 0.0f)); }

float roundedToCell(float coordinate, float cellSize) {
  const float q = coordinate / cellSize;
  const double rounded = q > 0 ? std::floor(static_cast<double>(q) + 0.5) : std::ceil(static_cast<double>(q) - 0.5);
  return static_cast<float>(rounded);
}

std::vector<WeldKey> makeKeys(const SharedJSMesh::Vertices& V, float epsilon) {
  const unsigned n = static_cast<unsigned>(V.rows());
  std::vector<WeldKey> keys(n);
  const bool snapped = epsilon > 0;
  const float cellSize = static_cast<float>(static_cast<double>(epsilon) * 10.0);
  parallel_for_loop_no_reminder(
      n,
      [&](int begin, int end) {
        for (int v = begin; v < end; ++v) {
          WeldKey& key = keys[v];
          for (int axis = 0; axis < 3; ++axis) {
            const float c = V(v, axis);
            key.code[axis] = codeOf(snapped ? roundedToCell(c, cellSize) : c);
          }
          key.vertex = static_cast<uint32_t>(v);
        }
      },
      true);
  return keys;
}

// Floating-point equality of two keys: a NaN equals nothing, 0 equals -0.
bool sameKey(const WeldKey& a, const WeldKey& b) {
  for (int axis = 0; axis < 3; ++axis) {
    if (std::bit_cast<float>(floatBitsOfCode(a.code[axis])) != std::bit_cast<float>(floatBitsOfCode(b.code[axis])))
      return false;
  }
  return true;
}

int percentOf(uint64_t part, uint64_t whole, int span) { return static_cast<int>(span * part / whole); }

}  // namespace

void RemoveDuplicateVertices(const SharedJSMesh::Vertices& V, const SharedJSMesh::Faces& F, float epsilon,
                             SharedJSMesh::Vertices& weldedV, SharedJSMesh::Faces& weldedF,
                             const std::function<void(int)>& progress) {
  const uint64_t n = static_cast<uint64_t>(V.rows());
  if (!IndicesInRange(F.data(), static_cast<uint64_t>(F.size()), n)) {
    throw std::out_of_range("triangle index out of range");
  }
  const auto report = [&](int percent) {
    if (progress) progress(percent);
  };

  std::vector<WeldKey> keys = makeKeys(V, epsilon);
  sortWeldKeys(keys);

  // Group numbers follow the ascending key order; each group remembers the
  // vertex of its first member.
  std::vector<int32_t> groupOf(n);
  std::vector<uint32_t> groupFirst;
  for (uint64_t i = 0; i < n; ++i) {
    if ((i + 1) % 1000 == 0) report(percentOf(i, n, 25));
    if (groupFirst.empty() || !sameKey(keys[i], keys[groupFirst.back()])) {
      groupFirst.push_back(static_cast<uint32_t>(i));
    }
    groupOf[keys[i].vertex] = static_cast<int32_t>(groupFirst.size() - 1);
  }

  const uint64_t groupCount = groupFirst.size();
  SharedJSMesh::Vertices vertices(static_cast<Eigen::Index>(groupCount), 3);
  for (uint64_t j = 0; j < groupCount; ++j) {
    if ((j + 1) % 1000 == 0) report(25 + percentOf(j, groupCount, 75));
    vertices.row(static_cast<Eigen::Index>(j)) = V.row(keys[groupFirst[j]].vertex);
  }
  std::vector<WeldKey>().swap(keys);

  SharedJSMesh::Faces faces(F.rows(), 3);
  parallel_for_loop_no_reminder(
      static_cast<unsigned>(F.rows()),
      [&](int begin, int end) {
        for (int t = begin; t < end; ++t) {
          for (int k = 0; k < 3; ++k) faces(t, k) = groupOf[F(t, k)];
        }
      },
      true);

  weldedV = std::move(vertices);
  weldedF = std::move(faces);
}

}  // namespace volcore
