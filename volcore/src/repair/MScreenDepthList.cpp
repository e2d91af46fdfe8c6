#include "repair/MScreenDepthList.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

#include "parallel/parallel_for_loop.h"

namespace volcore {

namespace {

// The grid axes of one projection and whether it hands the complement of a
// face's id to the raster set-up: projections 1 and 2 see the mesh in a
// left-handed frame (column, row, depth), which turns their windings round.
struct DepthListAxes {
  int column;
  int row;
  int depth;
  bool complementIds;
};

constexpr DepthListAxes kDepthListAxes[3] = {{0, 1, 2, false}, {2, 1, 0, true}, {0, 2, 1, true}};

// Grid coordinates beyond this are left out: differences of two of them
// times a row distance then stay within single precision, so no edge or
// depth step becomes infinity minus infinity.
constexpr float kDepthListMaxCoordinate = 0x1p60f;

// Records the counting pass draws on one thread before it reports them and
// learns whether the projection passed its bound.
constexpr int64_t kDepthListRecordsPerReport = 1 << 16;

// Pixels of one band of rows (16 rows of a 2048-pixel grid): a band's
// pixel entries and records stay in a core's own cache while its faces are
// drawn, and few faces reach over two bands.
constexpr int64_t kDepthListBandPixels = 1 << 15;

// Pixels along one axis of the grid: the integer part of
// (offset + max) * scale + 1, 0 when that is below 1, -1 when it is not a
// number or does not fit in 31 bits.
int64_t depthListGridSize(const MBoundingBox3f& box, const MVec3f& offset, const MVec3f& scale, int axis) {
  const float size = (offset[axis] + box.max[axis]) * scale[axis] + 1.0f;
  if (std::isnan(size) || size >= 0x1p31f) return -1;
  return size < 1.0f ? 0 : static_cast<int64_t>(size);
}

// The edge from corner `from` down to corner `to`. Its steps per row are
// left 0 where they overflow: such an edge is so nearly flat that it meets
// one row at most, next to its ends.
MScreenDepthList::RasterTriangle::Edge depthListEdge(const MVec3f& from, const MVec3f& to) {
  const float rows = to.y - from.y;
  const float xPerRow = (to.x - from.x) / rows, depthPerRow = (to.z - from.z) / rows;
  return {from, to, std::isfinite(xPerRow) ? xPerRow : 0.0f, std::isfinite(depthPerRow) ? depthPerRow : 0.0f};
}

// One face as the passes draw it: its corners in grid coordinates (X, Y,
// depth) and the id handed to the raster set-up; a trivial record, so that
// the bands' lists are left uninitialised until written.
struct DepthListEntry {
  float corners[3][3];
  int32_t id;

  MVec3f Corner(int k) const { return {corners[k][0], corners[k][1], corners[k][2]}; }
};

// The faces of a mesh in the grid coordinates of one projection.
class DepthListFaces {
 public:
  DepthListFaces(const MMeshReference& mesh, const MVec3f& offset, const MVec3f& scale, const int* ids, int projection,
                 int32_t columns, int32_t rows)
      : mesh_(mesh),
        offset_(offset),
        scale_(scale),
        ids_(ids),
        axes_(kDepthListAxes[projection]),
        columns_(columns),
        rows_(rows) {}

  // Projects `face`; false when it is left out (no group, or an index
  // outside the vertices, as a face marked deleted has).
  bool Project(int32_t face, DepthListEntry& projected) const {
    const int32_t id = ids_[face];
    if (id < 0) return false;
    for (int k = 0; k < 3; ++k) {
      const int32_t vertex = mesh_.triangles[face][k];
      if (vertex < 0 || vertex >= mesh_.vertexCount) return false;
      const MVec3f& p = mesh_.vertices[vertex];
      const MVec3f grid{(p.x + offset_.x) * scale_.x, (p.y + offset_.y) * scale_.y, (p.z + offset_.z) * scale_.z};
      projected.corners[k][0] = grid[axes_.column];
      projected.corners[k][1] = grid[axes_.row];
      projected.corners[k][2] = grid[axes_.depth];
    }
    projected.id = axes_.complementIds ? ~id : id;
    return true;
  }

  int32_t faceCount() const { return std::max(mesh_.triangleCount, 0); }
  int32_t columns() const { return columns_; }
  int32_t rows() const { return rows_; }

 private:
  const MMeshReference& mesh_;
  MVec3f offset_;
  MVec3f scale_;
  const int* ids_;
  DepthListAxes axes_;
  int32_t columns_;
  int32_t rows_;
};

// The grid cut into bands of whole rows, with the projected faces that may
// cover each band listed in mesh order. Each band is drawn by one thread at
// a time, so its pixel entries and records need no atomic operation and
// stay in that thread's cache, and its faces are read in one stream.
class DepthListBands {
 public:
  // Counts the entries of every band; List() then lists them.
  explicit DepthListBands(const DepthListFaces& faces)
      : faces_(faces),
        rowsPerBand_(static_cast<int32_t>(std::max<int64_t>(1, kDepthListBandPixels / std::max(faces.columns(), 1)))),
        count_(static_cast<int32_t>((int64_t{faces.rows()} + rowsPerBand_ - 1) / rowsPerBand_)),
        threadCount_(parallelThreadCount()),
        chunkStarts_(threadCount_, std::vector<int64_t>(static_cast<size_t>(count_), 0)),
        bandStarts_(static_cast<size_t>(count_) + 1, 0),
        entries_(0) {
    // A counting sort of the faces by band: each chunk of faces counts its
    // entries per band, then writes them from its own start in each band,
    // the chunks in order, so that every band lists its faces in mesh order.
    ForEachChunk([this](const DepthListEntry&, int32_t band, unsigned chunk) { ++chunkStarts_[chunk][band]; });
    int64_t next = 0;
    for (int32_t band = 0; band < count_; ++band) {
      bandStarts_[band] = next;
      for (std::vector<int64_t>& starts : chunkStarts_) next += std::exchange(starts[band], next);
    }
    bandStarts_[count_] = next;
  }

  // The entries of all bands together (a face is listed in every band it
  // may cover).
  int64_t EntryCount() const { return bandStarts_[count_]; }

  void List() {
    entries_ = ScratchArray<DepthListEntry>(static_cast<size_t>(EntryCount()));
    ForEachChunk([this](const DepthListEntry& face, int32_t band, unsigned chunk) {
      entries_[chunkStarts_[chunk][band]++] = face;
    });
  }

  int32_t count() const { return count_; }
  int32_t columns() const { return faces_.columns(); }
  int32_t rows() const { return faces_.rows(); }
  // The rows [FirstRow, EndRow) of a band; FirstRow(count()) is the grid's
  // row count.
  int32_t FirstRow(int32_t band) const {
    return static_cast<int32_t>(std::min<int64_t>(faces_.rows(), int64_t{band} * rowsPerBand_));
  }
  int32_t EndRow(int32_t band) const { return FirstRow(band + 1); }

  // Calls visit(face) for the faces listed in `band`, in mesh order.
  template <class Visit>
  void ForEachFace(int32_t band, Visit&& visit) const {
    for (int64_t k = bandStarts_[band]; k < bandStarts_[band + 1]; ++k) visit(entries_[k]);
  }

 private:
  // Calls visit(face, band, chunk) for every band each projected face may
  // cover, the faces cut into the same chunks on every call.
  template <class Visit>
  void ForEachChunk(Visit visit) const {
    parallel_for_loop_no_reminder(
        static_cast<unsigned>(faces_.faceCount()), threadCount_,
        [this, &visit](int begin, int end, unsigned chunk) {
          DepthListEntry projected;
          for (int32_t face = begin; face < end; ++face) {
            if (!faces_.Project(face, projected)) continue;
            const auto [top, bottom] =
                std::minmax({projected.corners[0][1], projected.corners[1][1], projected.corners[2][1]});
            const int32_t firstRow = MScreenDepthList::RasterTriangle::FirstIndexAfter(top, faces_.rows());
            const int32_t endRow = MScreenDepthList::RasterTriangle::FirstIndexAfter(bottom, faces_.rows());
            if (firstRow >= endRow) continue;
            for (int32_t band = firstRow / rowsPerBand_; band <= (endRow - 1) / rowsPerBand_; ++band)
              visit(projected, band, chunk);
          }
        },
        true);
  }

  const DepthListFaces& faces_;
  int32_t rowsPerBand_;
  int32_t count_;
  unsigned threadCount_;
  // While listing: where each chunk writes its next entry of each band.
  std::vector<std::vector<int64_t>> chunkStarts_;
  // Where each band's entries start, and the end of the last.
  std::vector<int64_t> bandStarts_;
  ScratchArray<DepthListEntry> entries_;
};

// Runs task(band, worker) once for every band, the threads of the parallel
// helpers (worker 0 to threadCount - 1) each taking the next band left when
// they finish one.
template <class Task>
void forEachDepthListBand(int32_t bandCount, unsigned threadCount, Task task) {
  std::atomic<int32_t> nextBand{0};
  parallel_for_loop_no_reminder(
      std::min(threadCount, static_cast<unsigned>(bandCount)), threadCount,
      [&nextBand, &task, bandCount](int, int, unsigned worker) {
        for (int32_t band = nextBand.fetch_add(1); band < bandCount; band = nextBand.fetch_add(1)) task(band, worker);
      },
      true);
}

// One record as drawn, before it has its place in `packed`.
struct DrawnRecord {
  int32_t pixel;
  float depth;
  int32_t id;
};

// The records one thread draws, band after band, in chunks of memory taken
// as they fill, each twice the size of the one before up to 3 MiB, so that
// a small mesh takes little. Each thread's list has cache lines of its own.
class alignas(64) DrawnRecords {
 public:
  size_t size() const { return size_; }

  void Append(const DrawnRecord& record) {
    if (size_ == capacity_) AddChunk();
    chunks_.back()[size_++ - chunkStarts_.back()] = record;
  }

  // Calls visit(record) for the records [begin, end), in order.
  template <class Visit>
  void ForEach(size_t begin, size_t end, Visit&& visit) const {
    size_t chunk = std::upper_bound(chunkStarts_.begin(), chunkStarts_.end(), begin) - chunkStarts_.begin() - 1;
    for (size_t k = begin; k < end; ++chunk) {
      const size_t chunkEnd = std::min(end, chunkStarts_[chunk] + chunks_[chunk].size());
      for (; k < chunkEnd; ++k) visit(chunks_[chunk][k - chunkStarts_[chunk]]);
    }
  }

 private:
  static constexpr size_t kFirstChunkRecords = size_t{1} << 12;
  static constexpr size_t kLargestChunkRecords = size_t{1} << 18;

  void AddChunk() {
    const size_t records =
        chunks_.empty() ? kFirstChunkRecords : std::min(2 * chunks_.back().size(), kLargestChunkRecords);
    chunks_.emplace_back(records);
    chunkStarts_.push_back(capacity_);
    capacity_ += records;
  }

  std::vector<ScratchArray<DrawnRecord>> chunks_;
  std::vector<size_t> chunkStarts_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// The two passes over the bands of one projection. The counting pass draws
// every band's faces once, counting each pixel's records and keeping the
// records drawn; the filling pass moves them into their pixels' blocks.
class DepthListPasses {
 public:
  // Bytes one record takes while the lists are built, drawn and packed
  // (besides the unfilled end of each thread's last chunk).
  static constexpr int64_t kBytesPerRecord = sizeof(DrawnRecord) + sizeof(MScreenDepthList::PackedRecord);

  DepthListPasses(const DepthListBands& bands, int64_t* pixels)
      : bands_(bands),
        pixels_(pixels),
        threadCount_(parallelThreadCount()),
        drawn_(threadCount_),
        bandDrawings_(static_cast<size_t>(bands.count())) {}

  // Counting pass: sets every pixel's entry to its record count. Stops once
  // the records of all bands pass `recordLimit` (the counts are then
  // unfinished) and returns whether they stayed within it.
  bool Count(int64_t recordLimit) {
    std::atomic<int64_t> counted{0};
    forEachDepthListBand(bands_.count(), threadCount_,
                         [&](int32_t band, unsigned worker) { CountBand(band, worker, recordLimit, counted); });
    return counted.load() <= recordLimit;
  }

  // The entries `packed` needs: entry 0, then every band's records.
  int64_t PackedSize() const {
    int64_t size = 1;
    for (const BandDrawing& drawing : bandDrawings_) size += static_cast<int64_t>(drawing.end - drawing.begin);
    return size;
  }

  // Filling pass: gives every pixel its block, the blocks of the bands in
  // band order from entry 1 on, and moves the drawn records into them, each
  // record's pixel counting its block end down to its block start. Returns
  // the largest record count of one pixel.
  int32_t Fill(MScreenDepthList::PackedRecord* packed) {
    std::vector<int64_t> blockStarts(bandDrawings_.size());
    int64_t next = 1;
    for (size_t band = 0; band < bandDrawings_.size(); ++band) {
      blockStarts[band] = next;
      next += static_cast<int64_t>(bandDrawings_[band].end - bandDrawings_[band].begin);
    }
    std::vector<int32_t> bandMaxCounts(bandDrawings_.size(), 0);
    forEachDepthListBand(bands_.count(), threadCount_, [&](int32_t band, unsigned) {
      bandMaxCounts[band] = AssignBlocks(band, blockStarts[band]);
      const BandDrawing& drawing = bandDrawings_[band];
      int64_t* const blockEnds = pixels_;
      drawn_[drawing.worker].ForEach(drawing.begin, drawing.end, [blockEnds, packed](const DrawnRecord& record) {
        packed[--blockEnds[record.pixel]] = {record.depth, record.id};
      });
    });
    return bandMaxCounts.empty() ? 0 : *std::max_element(bandMaxCounts.begin(), bandMaxCounts.end());
  }

 private:
  // Where the records of one band were drawn: [begin, end) of a worker's.
  struct BandDrawing {
    unsigned worker = 0;
    size_t begin = 0;
    size_t end = 0;
  };

  // Draws the faces of one band on `worker`, reporting its records to
  // `counted` every few faces; gives up once `counted` passes `recordLimit`.
  void CountBand(int32_t band, unsigned worker, int64_t recordLimit, std::atomic<int64_t>& counted) {
    if (counted.load(std::memory_order_relaxed) > recordLimit) return;
    int64_t* const counts = pixels_;
    std::fill(counts + BandStart(band), counts + BandStart(band + 1), 0);
    const int32_t firstRow = bands_.FirstRow(band), endRow = bands_.EndRow(band);
    DrawnRecords& records = drawn_[worker];
    const size_t begin = records.size();
    size_t reported = begin;
    MScreenDepthList::RasterTriangle raster;
    bool withinLimit = true;
    bands_.ForEachFace(band, [&](const DepthListEntry& face) {
      const MVec3f corners[3] = {face.Corner(0), face.Corner(1), face.Corner(2)};
      if (!withinLimit || !raster.Initialize(corners, {face.id}, bands_.columns(), bands_.rows())) return;
      const int32_t id = raster.id.id;
      raster.ForEachPixel(bands_.columns(), firstRow, endRow, [counts, &records, id](int64_t pixel, float depth) {
        ++counts[pixel];
        records.Append({static_cast<int32_t>(pixel), depth, id});
      });
      if (records.size() - reported < kDepthListRecordsPerReport) return;
      const int64_t unreported = static_cast<int64_t>(records.size() - std::exchange(reported, records.size()));
      withinLimit = counted.fetch_add(unreported, std::memory_order_relaxed) + unreported <= recordLimit;
    });
    counted.fetch_add(static_cast<int64_t>(records.size() - reported), std::memory_order_relaxed);
    bandDrawings_[band] = {worker, begin, records.size()};
  }

  int64_t BandStart(int32_t band) const { return static_cast<int64_t>(bands_.FirstRow(band)) * bands_.columns(); }

  // Turns the counts of a band's pixels into the ends of their blocks, laid
  // back to back in row-major order from `next` on; returns the largest
  // count.
  int32_t AssignBlocks(int32_t band, int64_t next) {
    int32_t maxCount = 0;
    for (int64_t* entry = pixels_ + BandStart(band); entry != pixels_ + BandStart(band + 1); ++entry) {
      if (*entry == 0) continue;
      maxCount = std::max(maxCount, static_cast<int32_t>(*entry));
      next += *entry;
      *entry = next;
    }
    return maxCount;
  }

  const DepthListBands& bands_;
  int64_t* pixels_;
  unsigned threadCount_;
  std::vector<DrawnRecords> drawn_;
  std::vector<BandDrawing> bandDrawings_;
};

}  // namespace

bool MScreenDepthList::RasterTriangle::Initialize(const MVec3f* points, MOrientedId givenId, int32_t columns,
                                                  int32_t rows) {
  for (int k = 0; k < 3; ++k) {
    for (int axis = 0; axis < 3; ++axis) {
      if (!(std::fabs(points[k][axis]) <= kDepthListMaxCoordinate)) return false;
    }
  }
  // A: the corner with the smallest Y (the earlier one on a tie); B and C
  // follow it in the face's cyclic order.
  int a = points[1].y < points[0].y ? 1 : 0;
  if (points[2].y < points[a].y) a = 2;
  const MVec3f& A = points[a];
  const MVec3f& B = points[(a + 1) % 3];
  const MVec3f& C = points[(a + 2) % 3];
  const float winding = (C.y - A.y) * (B.x - A.x) - (C.x - A.x) * (B.y - A.y);
  if (winding == 0.0f || columns <= 0) return false;
  const bool bIsLower = B.y > C.y;
  const MVec3f& lower = bIsLower ? B : C;
  const MVec3f& middle = bIsLower ? C : B;
  firstRow = FirstIndexAfter(A.y, rows);
  middleRow = FirstIndexAfter(middle.y, rows);
  endRow = FirstIndexAfter(lower.y, rows);
  if (firstRow >= endRow) return false;
  id = winding < 0.0f ? givenId : givenId.Reversed();
  // The edge from A to the lower corner spans every row on one side; the two
  // edges through the middle corner span them in turn on the other. With a
  // positive winding B lies to the right of the edge through A and C.
  const Edge whole = depthListEdge(A, lower);
  const Edge upper = depthListEdge(A, middle);
  const Edge below = depthListEdge(middle, lower);
  const bool middleOnRight = (winding > 0.0f) != bIsLower;
  Edge* throughMiddle = middleOnRight ? right : left;
  Edge* along = middleOnRight ? left : right;
  throughMiddle[0] = upper;
  throughMiddle[1] = below;
  along[0] = whole;
  along[1] = whole;
  return true;
}

bool MScreenDepthList::BuildMeshProjection(const MMeshReference& mesh, const MBoundingBox3f& box, const MVec3f& offset,
                                           const MVec3f& scale, const int* ids, int projection) {
  if (projection < 0 || projection > 2) return false;
  const DepthListAxes& axes = kDepthListAxes[projection];
  const int64_t gridColumns = depthListGridSize(box, offset, scale, axes.column);
  const int64_t gridRows = depthListGridSize(box, offset, scale, axes.row);
  constexpr int64_t kPixelBytes = sizeof(int64_t);
  const auto refuse = [this] {
    Clear();
    return false;
  };
  if (gridColumns < 0 || gridRows < 0 || (gridRows > 0 && gridColumns > memoryBound / kPixelBytes / gridRows) ||
      gridColumns * gridRows > INT32_MAX) {
    return refuse();
  }
  // The pixel entries of the previous projection are reused when the grid
  // has the same size, as the projections of one mesh mostly have.
  packed = ScratchArray<PackedRecord>(0);
  columns = static_cast<int32_t>(gridColumns);
  rows = static_cast<int32_t>(gridRows);
  const int64_t pixelCount = gridColumns * gridRows;
  if (pixels.size() != static_cast<size_t>(pixelCount)) pixels = ScratchArray<int64_t>(static_cast<size_t>(pixelCount));
  const DepthListFaces faces(mesh, offset, scale, ids, projection, columns, rows);
  DepthListBands bands(faces);
  const int64_t bytesLeft = memoryBound - pixelCount * kPixelBytes;
  const int64_t bandBytes = bands.EntryCount() * static_cast<int64_t>(sizeof(DepthListEntry));
  if (bandBytes > bytesLeft) return refuse();
  bands.List();
  DepthListPasses passes(bands, pixels.data());
  if (!passes.Count((bytesLeft - bandBytes) / DepthListPasses::kBytesPerRecord - 1)) return refuse();
  packed = ScratchArray<PackedRecord>(static_cast<size_t>(passes.PackedSize()));
  packed[0] = {0.0f, 0};
  maxCount = passes.Fill(packed.data());
  return true;
}

void MScreenDepthList::Clear() {
  columns = 0;
  rows = 0;
  pixels = ScratchArray<int64_t>(0);
  packed = ScratchArray<PackedRecord>(0);
  maxCount = 0;
}

int32_t MScreenDepthList::PackNonEmptyPixels() {
  int32_t moved = 0;
  for (int64_t& entry : pixels.span()) {
    if (entry == 0) continue;
    const int64_t start = entry;
    entry = 0;
    pixels[moved++] = start;
  }
  return moved;
}

void MScreenDepthList::CopyPackedPixel(int32_t pixel, std::vector<DepthItem>& records) const {
  // Blocks lie back to back in the order of their pixels, which packing
  // keeps: a block ends where the next non-empty pixel's starts.
  const size_t next = static_cast<size_t>(pixel) + 1;
  const int64_t begin = pixels[pixel];
  const int64_t end = next < pixels.size() && pixels[next] != 0 ? pixels[next] : static_cast<int64_t>(packed.size());
  records.clear();
  for (int64_t k = begin; k < end; ++k) records.push_back({packed[k].depth, {packed[k].id}});
  std::sort(records.begin(), records.end());
}

}  // namespace volcore
