/*
 * Splits F's rows into the ranges of parallel_for_loop, runs ray_mesh_intersect on each range into
 * a hit list of its own, and shifts hit ids back to rows of the full F. It then concatenates the
 * lists in face order and stable-sorts them by t.
 */
#include "kernels/ray_mesh_intersect_parallel.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "kernels/ray_mesh_intersect.h"
#include "parallel/parallel_for_loop.h"

namespace volcore::kernels {

bool ray_mesh_intersect_parallel(const Eigen::RowVector3f& origin, const Eigen::RowVector3f& dir, const VerticesRef& V,
                                 const FacesRef& F, std::vector<Hit>& hits) {
  if (F.rows() > std::numeric_limits<int>::max()) throw std::length_error("too many faces for one ray query");
  const unsigned faceCount = static_cast<unsigned>(F.rows());
  // parallel_for_loop runs chunk k over k * chunkSize faces onwards and the
  // remainder from threadCount * chunkSize: the first face of a non-empty
  // range names its list.
  const unsigned threadCount = parallelThreadCount();
  const unsigned chunkSize = faceCount / threadCount;
  std::vector<std::vector<Hit>> chunkHits(threadCount + 1);
  parallel_for_loop(
      faceCount,
      [&](int begin, int end) {
        if (begin == end) return;
        // When there are fewer faces than threads, chunkSize is 0 and only the range from 0 is
        // non-empty, so it uses the last list. E.g. 10 faces on 4 threads gives chunkSize 2: begin
        // 4 goes to list 2, and the remainder at 8 goes to list 4.
        std::vector<Hit>& found = chunkHits[chunkSize == 0 ? threadCount : begin / chunkSize];
        ray_mesh_intersect(origin, dir, V, F.middleRows(begin, end - begin), found);
        // Ids come back counted within the slice; adding begin makes them rows of F.
        for (Hit& hit : found) hit.id += begin;
      },
      true);
  hits.clear();
  for (const std::vector<Hit>& found : chunkHits) hits.insert(hits.end(), found.begin(), found.end());
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.t < b.t; });
  return !hits.empty();
}

}  // namespace volcore::kernels
