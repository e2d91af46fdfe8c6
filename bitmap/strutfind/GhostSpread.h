// The cone that every inherited support adds to the ghost term of a sampling
// grid: a square table of side 2r around the support's pixel, 255 at the
// centre falling linearly to 0 at distance r. The table keeps the radius it
// was built from, so its size and every lookup agree by construction.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace bitmap::strutfind {

class GhostSpread {
 public:
  // Rebuilds the table for radius r (the settings hold r to a whole number
  // from 1 to 90); an r that is not above 0 leaves it empty.
  void build(float radius);
  // A table built for radius r, to be shared by the analyses of a print.
  static std::shared_ptr<const GhostSpread> shared(float radius);

  float radius() const { return radius_; }
  // Rows and columns of the table: the whole numbers a with 0 <= a < 2r.
  uint32_t side() const { return side_; }
  float at(uint32_t row, uint32_t column) const { return values_[row * side_ + column]; }
  bool empty() const { return values_.empty(); }

 private:
  float radius_ = 0;
  uint32_t side_ = 0;
  std::vector<float> values_;
};

}  // namespace bitmap::strutfind
