// Disjoint sets over 0..n-1 with path halving: joins in near-constant time,
// for grouping faces, corners and bodies that touch.
#pragma once

#include <cstddef>
#include <numeric>
#include <vector>

namespace volcore {

struct DisjointSets {
  std::vector<size_t> parent;

  explicit DisjointSets(size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), size_t{0}); }
  size_t Find(size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  }
  void Join(size_t a, size_t b) { parent[Find(a)] = Find(b); }
};

}  // namespace volcore
