/*
 * Implements the shared pieces of the mesh readers: counting the bytes left in a file, reporting
 * bad formats and non-finite coordinates, sizing a mesh, and buffered text reading. LineReader
 * keeps its unread bytes between begin_ and end_ of one buffer. refill slides them to the front
 * and appends more, growing the buffer only when a line fills it. next searches for a line feed
 * and hands out views into the buffer, which WordReader walks word by word.
 */
#include "files/ReaderSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace volcore {

namespace {
// First buffer size and least growth step: sizes go 1, 2, 4, 8 and 16 MiB, then stop at 16 MiB +
// 1.
constexpr size_t kLineChunkBytes = size_t{1} << 20;
}

uint64_t bytesToEnd(FILE* file) {
  const off_t position = ftello(file);
  if (position < 0 || fseeko(file, 0, SEEK_END) != 0) return 0;
  const off_t end = ftello(file);
  // Returning to the saved position is required, since readers continue from there; a failed
  // return, or an end before it, counts as 0.
  if (fseeko(file, position, SEEK_SET) != 0 || end < position) return 0;
  return static_cast<uint64_t>(end - position);
}

bool failBadFormat(int code) {
  std::fprintf(stderr, "IOError: bad format (%d).\n", code);
  return false;
}

bool checkFinite(const SharedJSMesh::Vertices& V, Eigen::Index rowsPerRecord) {
  const float* begin = V.data();
  const float* end = begin + V.size();
  const float* found = std::find_if(begin, end, [](float v) { return !std::isfinite(v); });
  if (found == end) return true;
  // With 3 floats per row, float 20 lies in row 6, which is record 2 when rowsPerRecord is 3.
  const auto row = static_cast<long long>((found - begin) / 3);
  std::fprintf(stderr, "IOError: bad format (11). %lld\n", row / static_cast<long long>(rowsPerRecord));
  return false;
}

void sizeMesh(SharedJSMesh* out, int64_t vertexRows, int64_t triangleRows, const std::function<void(int)>& progress) {
  out->V.resize(vertexRows, 3);
  reportProgress(progress, 10);
  out->F.resize(triangleRows, 3);
  reportProgress(progress, 15);
  // Nothing happens between 15 and 19; readTriangleRecords then starts its own reports at 20.
  reportProgress(progress, 19);
}

bool LineReader::next(std::string_view& line) {
  // After a refill, only the newly appended bytes are searched, so a long line is scanned once,
  // not once per refill.
  size_t scanned = 0;  // bytes after begin_ known to hold no line feed
  size_t stop;
  for (;;) {
    const size_t left = end_ - begin_ - scanned;
    const void* feed = left > 0 ? std::memchr(buffer_.data() + begin_ + scanned, '\n', left) : nullptr;
    if (feed != nullptr) {
      stop = static_cast<size_t>(static_cast<const char*>(feed) - buffer_.data()) + 1;
      break;
    }
    scanned = end_ - begin_;
    // Checked after a failed search: a line of exactly kMaxLineBytes fits with its feed in the
    // capped buffer, but more bytes than that without a feed end the reading.
    if (scanned > kMaxLineBytes) {
      overlong_ = true;
      return false;
    }
    if (!refill()) {
      // Trailing bytes without a feed still form a last line; only an empty remainder means the
      // end.
      if (end_ == begin_) return false;
      stop = end_;
      break;
    }
  }
  // The view points into buffer_, so the next refill's memmove or resize invalidates it.
  line = std::string_view(buffer_.data() + begin_, stop - begin_);
  position_ += stop - begin_;
  begin_ = stop;
  return true;
}

bool LineReader::refill() {
  if (begin_ > 0) {
    // Keeping begin_ at 0 means that a full buffer always holds one unfinished line, which is the
    // only case that grows it.
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (unread_ == 0) return false;
  // Grow for a line that fills the buffer, never past what the file can add
  // nor past the longest line and its line feed.
  if (end_ == buffer_.size()) {
    const uint64_t grown = std::min<uint64_t>(std::max(kLineChunkBytes, buffer_.size() * 2), kMaxLineBytes + 1);
    // For a 100-byte file, the first growth gives min(1 MiB, 0 + 100) = 100 bytes, so small files
    // get small buffers.
    buffer_.resize(static_cast<size_t>(std::min(grown, end_ + unread_)));
  }
  const size_t wanted = static_cast<size_t>(std::min<uint64_t>(buffer_.size() - end_, unread_));
  const size_t got = std::fread(buffer_.data() + end_, 1, wanted, file_);
  // A short read means the file ended (or failed) before the limit.
  unread_ = got < wanted ? 0 : unread_ - got;
  end_ += got;
  return got > 0;
}

bool WordReader::skipSpace() {
  for (;;) {
    // Lines that are empty or only white space are passed over by fetching the next line.
    cursor_ = skipTextSpace(cursor_, lineEnd_);
    if (cursor_ < lineEnd_) return true;
    std::string_view line;
    if (!lines_.next(line)) return false;
    cursor_ = line.data();
    lineEnd_ = line.data() + line.size();
  }
}

bool WordReader::word(std::string_view& word) {
  if (!skipSpace()) return false;
  const char* start = cursor_;
  while (cursor_ < lineEnd_ && !isTextSpace(*cursor_)) ++cursor_;
  // The scan stops at lineEnd_, so a word never spans two lines.
  word = std::string_view(start, static_cast<size_t>(cursor_ - start));
  return true;
}

}  // namespace volcore
