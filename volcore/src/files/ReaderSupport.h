// What the mesh file readers share: the file they close on every path out,
// byte counts, the failure text of the binary formats, progress and mesh
// sizing, the chunked read of fixed-size triangle records, and the text
// reading of OBJ and ASCII STL (whole lines, words and numbers).
#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "mesh/SharedJSMesh.h"

namespace volcore {

// Owns an open C file for the length of a scope and closes it on every path
// out, so that a reader closes its file whether it succeeds or fails.
class ClosingFile {
 public:
  explicit ClosingFile(FILE* file) : file_(file) {}
  ~ClosingFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  ClosingFile(const ClosingFile&) = delete;
  ClosingFile& operator=(const ClosingFile&) = delete;

 private:
  FILE* file_;
};

// Bytes from the file's current position to its end, measured by seeking
// (which works for files on disk and in memory alike); the position is left
// unchanged. 0 when the file cannot seek.
uint64_t bytesToEnd(FILE* file);

// The failure of a binary mesh reader: prints "IOError: bad format (code)."
// on standard error and returns false.
[[nodiscard]] bool failBadFormat(int code);

// Coordinates that are no finite number (NaN or infinite) are refused by
// every reader: centring the mesh would turn a whole axis into NaN, and
// welding, cutting and every later step would answer nothing.
inline bool allFinite(const float (&xyz)[3]) {
  return std::isfinite(xyz[0]) && std::isfinite(xyz[1]) && std::isfinite(xyz[2]);
}

// Whether every coordinate of a mesh read from a binary format is finite.
// Otherwise prints "IOError: bad format (11). record" on standard error,
// `record` being the number of the first record (of `rowsPerRecord` vertex
// rows each: a triangle or a vertex) that holds such a coordinate, and
// returns false.
[[nodiscard]] bool checkFinite(const SharedJSMesh::Vertices& V, Eigen::Index rowsPerRecord);

// Passes a reader's percentage to `progress` unless the callback is empty.
inline void reportProgress(const std::function<void(int)>& progress, uint64_t percent) {
  if (progress) progress(static_cast<int>(percent));
}

// Gives a mesh being read its vertex and triangle rows, reporting progress
// 10 after the vertices, then 15 and 19 after the triangles.
void sizeMesh(SharedJSMesh* out, int64_t vertexRows, int64_t triangleRows, const std::function<void(int)>& progress);

// Reads a binary list of `count` triangle records of `recordBytes` bytes each
// (legacy binary mesh, binary STL), of which every triangle gets three
// vertices of its own. `available` is the number of bytes left in the file.
// Fails "IOError: bad format (7)." for a negative count or one beyond
// INT32_MAX / 3 (vertex numbers 3t + 2 must fit a 32-bit signed index), and
// through failShort(0, available) when the records would run past the end,
// both before allocating anything. Then sizes the mesh (see sizeMesh) and
// reads a thousand records at a time into a buffer of `Element`s, reporting
// 20 + 80 * first / count before each chunk and handing it to
// store(records, first, n, out); a chunk that stops short fails through
// failShort(first, bytes of the chunk read).
template <class Element, class Store, class FailShort>
[[nodiscard]] bool readTriangleRecords(FILE* file, int64_t count, uint64_t recordBytes, uint64_t available,
                                       SharedJSMesh* out, const std::function<void(int)>& progress, Store store,
                                       FailShort failShort) {
  constexpr int64_t kMaxTriangles = INT32_MAX / 3;
  if (count < 0 || count > kMaxTriangles) return failBadFormat(7);
  const uint64_t triangles = static_cast<uint64_t>(count);
  if (recordBytes * triangles > available) return failShort(uint64_t{0}, available);
  sizeMesh(out, 3 * count, count, progress);
  constexpr uint64_t kChunk = 1000;
  std::vector<Element> records(kChunk * recordBytes / sizeof(Element));
  for (uint64_t first = 0; first < triangles; first += kChunk) {
    reportProgress(progress, 20 + 80 * first / triangles);
    const uint64_t n = std::min(kChunk, triangles - first);
    const size_t wanted = static_cast<size_t>(n * recordBytes);
    const size_t got = std::fread(records.data(), 1, wanted, file);
    if (got < wanted) return failShort(first, uint64_t{got});
    store(records.data(), first, n, out);
  }
  return true;
}

// Number parsing for the text mesh formats, with the rules of the C scanf
// conversions they replace ("%f", "%ld") but without a call per character:
// leading white space is skipped, a sign is accepted, and the longest prefix
// that forms a number is consumed. Inline, since OBJ reading calls them for
// every number of the file.

inline bool isTextSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

inline const char* skipTextSpace(const char* p, const char* end) {
  while (p < end && isTextSpace(*p)) ++p;
  return p;
}

// Reads one float at p ("%f"); on success advances p past it. A number
// beyond the float range (1e39) is refused rather than read as an infinity,
// which would be no coordinate at all; one too close to zero for a float
// reads as zero or a denormal, as strtof gives. "inf" and "nan" written out
// are read as such.
inline bool parseFloat(const char*& p, const char* end, float& value) {
  const char* start = skipTextSpace(p, end);
  // from_chars takes a minus sign but not a plus sign.
  const char* number = start;
  if (number < end && *number == '+') {
    ++number;
    if (number < end && *number == '-') return false;
  }
  const auto [next, error] = std::from_chars(number, end, value, std::chars_format::general);
  if (error == std::errc::result_out_of_range) {
    value = std::strtof(std::string(start, next).c_str(), nullptr);
    if (std::isinf(value)) return false;
  } else if (error != std::errc()) {
    return false;
  }
  p = next;
  return true;
}

// Reads one decimal integer at p ("%ld"), saturating at the 64-bit limits;
// on success advances p past it.
inline bool parseInteger(const char*& p, const char* end, int64_t& value) {
  const char* q = skipTextSpace(p, end);
  bool negative = false;
  if (q < end && (*q == '+' || *q == '-')) negative = *q++ == '-';
  const char* digits = q;
  uint64_t magnitude = 0;
  constexpr uint64_t limit = uint64_t{1} << 63;
  for (; q < end && *q >= '0' && *q <= '9'; ++q) {
    const uint64_t digit = static_cast<uint64_t>(*q - '0');
    magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
  }
  if (q == digits) return false;
  if (negative) {
    value = magnitude >= limit ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
  } else {
    value = magnitude >= limit ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(magnitude);
  }
  p = q;
  return true;
}

// Reads a text file line by line through a large buffer. A line is handed
// out whole up to kMaxLineBytes long (the buffer grows to hold it); a longer
// one ends the reading, so that a file without line feeds cannot make the
// buffer grow to the file's size. Nothing past a byte limit fixed at
// construction is read, so that a device or a file that grows meanwhile
// cannot make a reader run on.
class LineReader {
 public:
  // The longest line handed out, line feed not counted: 16 MiB, far beyond
  // the lines of real mesh files (it holds an OBJ polygon of 600,000 corners
  // written "v/t/n" with 8-digit numbers), and memory that a reader may
  // always take.
  static constexpr size_t kMaxLineBytes = size_t{16} << 20;

  // Reads from the file's current position, at most `limit` bytes.
  LineReader(FILE* file, uint64_t limit) : file_(file), unread_(limit) {}

  // The next line, with its line feed when it has one; false at the end,
  // and at a line longer than kMaxLineBytes (then overlong() is true). The
  // view stays valid until the next call.
  bool next(std::string_view& line);

  // Bytes handed out so far.
  uint64_t position() const { return position_; }

  // Whether the reading ended at a line longer than kMaxLineBytes.
  bool overlong() const { return overlong_; }

 private:
  // Keeps the unread bytes and appends more; false when nothing was added.
  bool refill();

  FILE* file_;
  uint64_t unread_;
  std::vector<char> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
  uint64_t position_ = 0;
  bool overlong_ = false;
};

// Reads a text file as white-space separated words and numbers, the way the
// C scanf conversions "%s" and "%f" do, over whole lines of a LineReader, so
// that no word is cut: a word is as long as a line may be.
class WordReader {
 public:
  explicit WordReader(LineReader& lines) : lines_(lines) {}

  // The next word; false at the end of the file or of what the lines allow
  // (see overlong). The view stays valid until the next call.
  bool word(std::string_view& word);
  // The next number; false at the end of the file or when the text there is
  // no number (nothing is consumed then).
  bool number(float& value) { return skipSpace() && parseFloat(cursor_, lineEnd_, value); }
  // Drops the rest of the line of the last word read.
  void skipLine() { cursor_ = lineEnd_; }

  // Bytes of the file read so far, by whole lines.
  uint64_t position() const { return lines_.position(); }

  // Whether the reading ended at a line too long for the LineReader.
  bool overlong() const { return lines_.overlong(); }

 private:
  // Moves to the next character that is not white space; false at the end.
  bool skipSpace();

  LineReader& lines_;
  const char* cursor_ = nullptr;
  const char* lineEnd_ = nullptr;
};

}  // namespace volcore
