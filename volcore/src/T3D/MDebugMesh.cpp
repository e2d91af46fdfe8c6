/*
 * Writes and reads the raw debug dump: the two counts, then the float and integer arrays as raw
 * bytes. Each FILE is held by a unique_ptr, so every return path closes it.
 */
#include "T3D/MDebugMesh.h"

#include <cstdio>
#include <memory>

namespace volcore {

namespace {

// Deleter for File: closes the stream when its owner goes out of scope, early returns included.
struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// A short read (end of file or a read error) yields 0, which mDebugImportMesh rejects as a count
// that is not positive.
int32_t readCount(FILE* file) {
  int32_t count = 0;
  if (std::fread(&count, sizeof(count), 1, file) != 1) return 0;
  return count;
}

// Bytes from the current position to the end of the file, or -1.
long remainingBytes(FILE* file) {
  const long position = std::ftell(file);
  if (position < 0 || std::fseek(file, 0, SEEK_END) != 0) return -1;
  const long end = std::ftell(file);
  // Seeks back so that the following reads start where they were; a failed tell or seek gives -1.
  if (std::fseek(file, position, SEEK_SET) != 0) return -1;
  return end - position;
}

}  // namespace

bool mDebugExportMesh(const char* path, int floatCount, const float* floats, int intCount, const int32_t* ints) {
  File file(std::fopen(path, "wb"));
  if (!file) return false;
  const int32_t counts[2] = {floatCount, intCount};
  std::fwrite(counts, sizeof(int32_t), 2, file.get());
  if (floatCount > 0) std::fwrite(floats, sizeof(float), static_cast<size_t>(floatCount), file.get());
  if (intCount > 0) std::fwrite(ints, sizeof(int32_t), static_cast<size_t>(intCount), file.get());
  return true;
}

bool mDebugImportMesh(const char* path, std::vector<float>& floats, std::vector<int32_t>& ints) {
  File file(std::fopen(path, "rb"));
  if (!file) return false;
  const int32_t floatCount = readCount(file.get());
  const int32_t intCount = readCount(file.get());
  if (floatCount <= 0 || intCount <= 0) return false;
  // The counts come from the file: never allocate more than it can hold.
  const long available = remainingBytes(file.get());
  // Widened to long long before the sum, so two counts near the int32 limit cannot overflow. For
  // example, 3 floats and 6 integers claim 36 bytes.
  const long long claimed = (static_cast<long long>(floatCount) + intCount) * 4;
  if (available < 0 || claimed > available) return false;
  // The vectors change only after every check has passed.
  floats.assign(static_cast<size_t>(floatCount), 0.0f);
  ints.assign(static_cast<size_t>(intCount), 0);
  std::fread(floats.data(), sizeof(float), floats.size(), file.get());
  std::fread(ints.data(), sizeof(int32_t), ints.size(), file.get());
  return true;
}

}  // namespace volcore
