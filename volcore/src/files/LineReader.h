// Reads a text file line by line through a large buffer. A line is handed
// out whole however long it is (the buffer grows to hold it), and nothing
// past a byte limit fixed at construction is read, so that a device or a
// file that grows meanwhile cannot make a reader run on.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

class LineReader {
 public:
  // Reads from the file's current position, at most `limit` bytes.
  LineReader(FILE* file, uint64_t limit);

  // The next line, with its line feed when it has one; false at the end.
  // The view stays valid until the next call.
  bool next(std::string_view& line);

  // Bytes handed out so far.
  uint64_t position() const { return position_; }

 private:
  // Keeps the unread bytes and appends more; false when nothing was added.
  bool refill();

  FILE* file_;
  uint64_t unread_;
  std::vector<char> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
  uint64_t position_ = 0;
};
