/*
 * Collects appended bytes in a buffer of up to a megabyte and writes them with one fwrite when the
 * next piece would not fit; a failed write only sets a flag, which close reports.
 */
#include "kernels/BufferedFileWriter.h"

#include <cstring>

namespace volcore::kernels {

namespace {
constexpr size_t kBufferBytes = size_t{1} << 20;
}

BufferedFileWriter::BufferedFileWriter(FILE* file) : file_(file) { buffer_.reserve(kBufferBytes); }

BufferedFileWriter::~BufferedFileWriter() {
  if (file_ != nullptr) std::fclose(file_);
}

void BufferedFileWriter::append(const void* data, size_t bytes) {
  if (buffer_.size() + bytes > kBufferBytes) flush();
  const char* begin = static_cast<const char*>(data);
  buffer_.insert(buffer_.end(), begin, begin + bytes);
}

void BufferedFileWriter::flush() {
  // The buffer is cleared even after a failed write, so those bytes are dropped rather than
  // retried.
  if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) failed_ = true;
  buffer_.clear();
}

bool BufferedFileWriter::close() {
  flush();
  // The close must succeed too: it may be the write that meets a full disk.
  const bool closed = std::fflush(file_) == 0 && std::fclose(file_) == 0;
  // Null, so the destructor does not close the file a second time.
  file_ = nullptr;
  return closed && !failed_;
}

}  // namespace volcore::kernels
