#include "suction/ContourTracer.h"

#include "common/Pixel.h"
#include "parallel/ChunkRunner.h"

#include <algorithm>
#include <exception>

namespace bitmap::suction {

// The windows of one slice: window (x, y) covers columns x - 1 and x and rows
// y - 1 and y; they run over columns left .. left + columns - 1 and rows
// top .. top + rows - 1, row by row.
struct ContourTracer::Windows {
  int64_t left;
  int64_t top;
  int64_t columns;
  int64_t rows;
  uint32_t id;
  bool floor;
  const PrintCoordinates& coordinates;

  size_t count() const { return static_cast<size_t>(columns * rows); }
};

namespace {

// Corners of a window in the order top-left, top-right, bottom-left,
// bottom-right, as offsets from its (x, y).
constexpr int kCornerColumn[4] = {-1, 0, -1, 0};
constexpr int kCornerRow[4] = {-1, -1, 0, 0};

class SegmentWriter {
 public:
  SegmentWriter(const PrintCoordinates& coordinates, std::vector<float>& points)
      : coordinates_(coordinates), points_(points) {}

  void add(double ax, double ay, double bx, double by) {
    coordinates_.push(points_, static_cast<float>(ax), static_cast<float>(ay));
    coordinates_.push(points_, static_cast<float>(bx), static_cast<float>(by));
  }

  // The cut across the corner pixel (cx, cy) of window (x, y).
  void cutCorner(int64_t x, int64_t y, int64_t cx, int64_t cy) {
    add(x - 0.5, static_cast<double>(cy), static_cast<double>(cx), y - 0.5);
  }

 private:
  const PrintCoordinates& coordinates_;
  std::vector<float>& points_;
};

// The segments of window (x, y) whose corners' membership is `member`.
void traceWindow(int64_t x, int64_t y, const bool member[4], bool floor, SegmentWriter& writer) {
  const int memberCount = member[0] + member[1] + member[2] + member[3];
  switch (memberCount) {
    case 1:
    case 3: {
      // The odd corner out: the only member, or the only non-member.
      const bool odd = memberCount == 1;
      const int corner = static_cast<int>(std::find(member, member + 4, odd) - member);
      writer.cutCorner(x, y, x + kCornerColumn[corner], y + kCornerRow[corner]);
      break;
    }
    case 2:
      if (member[0] == member[2]) {  // one column
        writer.add(x - 0.5, y, x - 0.5, y - 1);
      } else if (member[0] == member[1]) {  // one row
        writer.add(x, y - 0.5, x - 1, y - 0.5);
      } else {  // diagonal: one cut per member, in corner order
        for (int corner = 0; corner < 4; ++corner) {
          if (member[corner]) writer.cutCorner(x, y, x + kCornerColumn[corner], y + kCornerRow[corner]);
        }
      }
      break;
    case 4:
      if (!floor) break;
      if (x % 5 == 0) writer.add(x - 0.5, y - 1, x - 0.5, y);
      if (y % 5 == 0) writer.add(x - 1, y - 0.5, x, y - 0.5);
      break;
    default:
      break;
  }
}

}  // namespace

std::vector<float> ContourTracer::trace(SuctionSlice& slice, const PrintCoordinates& coordinates) const {
  const PixelBox box = slice.box;
  if (box.empty()) return {};
  const Windows windows{box.xMin,
                        box.yMin,
                        box.xEnd - box.xMin + 1,
                        box.yEnd - box.yMin + 1,
                        static_cast<uint32_t>(slice.id),
                        slice.cupIndex == -1,
                        coordinates};
  if (box.xEnd + 1 < pixels_.width()) ++slice.box.xEnd;
  if (box.yEnd + 1 < pixels_.height()) ++slice.box.yEnd;

  const size_t total = windows.count();
  const size_t threadCount =
      std::clamp<size_t>(total / std::max<size_t>(1, threads_.minWindowsPerThread), 1, std::max(1u, threads_.count));
  const size_t chunk = (total + threadCount - 1) / threadCount;
  const size_t partCount = (total + chunk - 1) / chunk;
  std::vector<std::vector<float>> parts(partCount);
  std::vector<std::exception_ptr> errors(partCount);
  auto tracePart = [&](size_t part) {
    try {
      traceRange(windows, part * chunk, std::min(total, (part + 1) * chunk), parts[part]);
    } catch (...) {
      errors[part] = std::current_exception();
    }
  };
  parallel::forEachChunk(static_cast<unsigned>(partCount), tracePart);
  for (const auto& error : errors) {
    if (error) std::rethrow_exception(error);
  }
  std::vector<float> points;
  size_t size = 0;
  for (const auto& part : parts) size += part.size();
  points.reserve(size);
  for (const auto& part : parts) points.insert(points.end(), part.begin(), part.end());
  return points;
}

void ContourTracer::traceRange(const Windows& windows, size_t first, size_t last, std::vector<float>& points) const {
  SegmentWriter writer(windows.coordinates, points);
  const auto columns = static_cast<size_t>(windows.columns);
  for (size_t k = first; k < last;) {
    // One row of windows at a time; each window shares its left corners with
    // the right corners of the window before it.
    const int64_t y = windows.top + static_cast<int64_t>(k / columns);
    const size_t rowEnd = std::min(last, (k / columns + 1) * columns);
    const uint32_t* above = row(y - 1);
    const uint32_t* current = row(y);
    int64_t x = windows.left + static_cast<int64_t>(k % columns);
    bool member[4];
    member[0] = isMember(above, x - 1, windows.id);
    member[2] = isMember(current, x - 1, windows.id);
    for (; k < rowEnd; ++k, ++x) {
      member[1] = isMember(above, x, windows.id);
      member[3] = isMember(current, x, windows.id);
      traceWindow(x, y, member, windows.floor, writer);
      member[0] = member[1];
      member[2] = member[3];
    }
  }
}

const uint32_t* ContourTracer::row(int64_t y) const {
  if (y < 0 || y >= pixels_.height()) return nullptr;
  return pixels_.data() + static_cast<size_t>(y) * pixels_.width();
}

bool ContourTracer::isMember(const uint32_t* row, int64_t x, uint32_t id) const {
  return row != nullptr && x >= 0 && x < pixels_.width() && pixel::isMemberOf(row[x], id, kEmptyMarker);
}

}  // namespace bitmap::suction
