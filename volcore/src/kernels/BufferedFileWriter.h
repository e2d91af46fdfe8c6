// Writes a file that the writer owns through a large buffer, remembering
// whether any write failed, so that a full disk is reported once at the end.
#pragma once

#include <cstdio>
#include <vector>

namespace volcore::kernels {

class BufferedFileWriter {
 public:
  explicit BufferedFileWriter(FILE* file);
  // Closes the file if close() was not called.
  ~BufferedFileWriter();
  BufferedFileWriter(const BufferedFileWriter&) = delete;
  BufferedFileWriter& operator=(const BufferedFileWriter&) = delete;

  void append(const void* data, size_t bytes);
  // Writes what is buffered and closes the file; true when every write and
  // the close succeeded.
  bool close();

 private:
  void flush();

  FILE* file_;
  std::vector<char> buffer_;
  bool failed_ = false;
};

}  // namespace volcore::kernels
