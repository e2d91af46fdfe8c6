/*
 * Copies out the rows of V that F's corners name and renumbers F's corners onto them. It picks one
 * of two ways by estimated cost: sorting the distinct corners and finding each by binary search,
 * or marking a table as long as V and numbering the marked rows in one pass. Both keep rows in
 * increasing order, so NV and NF come out the same either way.
 */
#include "kernels/remove_unreferenced.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace volcore::kernels {

namespace {

void throwOutsideTheVertexRows() { throw std::out_of_range("vertex number outside the vertex rows"); }

bool isVertexRow(int32_t vertex, const VerticesRef& V) { return vertex >= 0 && vertex < V.rows(); }

void copyRows(const VerticesRef& V, const std::vector<int32_t>& rows, MatrixX3f& NV) {
  NV.resize(static_cast<Eigen::Index>(rows.size()), 3);
  for (size_t k = 0; k < rows.size(); ++k) NV.row(static_cast<Eigen::Index>(k)) = V.row(rows[k]);
}

// Few rows named: the sorted distinct corners are the kept rows, and a
// corner's new number is its place among them.
void keepBySortedCorners(const VerticesRef& V, const FacesRef& F, MatrixX3f& NV, MatrixX3i& NF) {
  std::vector<int32_t> kept;
  kept.reserve(static_cast<size_t>(F.size()));
  for (Eigen::Index f = 0; f < F.rows(); ++f)
    for (int k = 0; k < 3; ++k) kept.push_back(F(f, k));
  std::sort(kept.begin(), kept.end());
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  // Once the corners are sorted, checking the first and last covers every corner. An empty F skips
  // the check and yields empty NV and NF.
  if (!kept.empty() && (!isVertexRow(kept.front(), V) || !isVertexRow(kept.back(), V))) throwOutsideTheVertexRows();
  copyRows(V, kept, NV);
  NF.resize(F.rows(), 3);
  for (Eigen::Index f = 0; f < F.rows(); ++f)
    for (int k = 0; k < 3; ++k)
      NF(f, k) = static_cast<int32_t>(std::lower_bound(kept.begin(), kept.end(), F(f, k)) - kept.begin());
}

// Many rows named: mark them in a table over V's rows, then number the marked
// rows in order.
void keepByRowTable(const VerticesRef& V, const FacesRef& F, MatrixX3f& NV, MatrixX3i& NF) {
  constexpr int32_t kUnused = -1;
  std::vector<int32_t> newNumber(static_cast<size_t>(V.rows()), kUnused);
  for (Eigen::Index f = 0; f < F.rows(); ++f)
    for (int k = 0; k < 3; ++k) {
      if (!isVertexRow(F(f, k), V)) throwOutsideTheVertexRows();
      // 0 is only a mark here; the real numbers are assigned in row order by the next loop.
      newNumber[F(f, k)] = 0;
    }
  std::vector<int32_t> kept;
  for (Eigen::Index v = 0; v < V.rows(); ++v) {
    if (newNumber[v] == kUnused) continue;
    newNumber[v] = static_cast<int32_t>(kept.size());
    kept.push_back(static_cast<int32_t>(v));  // named by a face, so below 2^31
  }
  copyRows(V, kept, NV);
  NF.resize(F.rows(), 3);
  for (Eigen::Index f = 0; f < F.rows(); ++f)
    for (int k = 0; k < 3; ++k) NF(f, k) = newNumber[F(f, k)];
}

}  // namespace

void remove_unreferenced(const VerticesRef& V, const FacesRef& F, MatrixX3f& NV, MatrixX3i& NF) {
  const uint64_t corners = static_cast<uint64_t>(F.size());
  // Corners times their bit width approximates the sort's cost. E.g. 100 faces give 300 corners,
  // bit_width 9, cost 2700, so a V of up to 2700 rows uses the table.
  const uint64_t sortCost = corners * std::bit_width(corners);
  if (static_cast<uint64_t>(V.rows()) <= sortCost)
    keepByRowTable(V, F, NV, NF);
  else
    keepBySortedCorners(V, F, NV, NF);
}

}  // namespace volcore::kernels
