// Reads a text file line by line through a large buffer. A line is handed
// out whole up to kMaxLineBytes long (the buffer grows to hold it); a longer
// one ends the reading, so that a file without line feeds cannot make the
// buffer grow to the file's size. Nothing past a byte limit fixed at
// construction is read, so that a device or a file that grows meanwhile
// cannot make a reader run on.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

class LineReader {
 public:
  // The longest line handed out, line feed not counted: 16 MiB, far beyond
  // the lines of real mesh files (it holds an OBJ polygon of 600,000 corners
  // written "v/t/n" with 8-digit numbers), and memory that a reader may
  // always take.
  static constexpr size_t kMaxLineBytes = size_t{16} << 20;

  // Reads from the file's current position, at most `limit` bytes.
  LineReader(FILE* file, uint64_t limit);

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
