#include "files/readTrvBlob.h"

#include "files/ReaderSupport.h"
#include "files/readBin.h"

namespace volcore {

namespace {

constexpr int64_t kLengthOffset = 12;

// Moves to the blob: past the length field, the padded section and the
// offset, in 64 bits so that no offset wraps round to a place inside the
// file.
[[nodiscard]] bool seekBlob(FILE* file, uint32_t blobOffset) {
  int32_t sectionLength;
  if (fseeko(file, kLengthOffset, SEEK_SET) != 0 || std::fread(&sectionLength, sizeof sectionLength, 1, file) != 1 ||
      sectionLength < 0) {
    return false;
  }
  const int64_t paddedLength = (int64_t{sectionLength} + 3) / 4 * 4;
  return fseeko(file, paddedLength + int64_t{blobOffset}, SEEK_CUR) == 0;
}

}  // namespace

bool readTrvBlob(FILE* file, uint32_t blobSize, uint32_t blobOffset, SharedJSMesh* out,
                 const std::function<void(int)>& progress) {
  if (!seekBlob(file, blobOffset)) {
    std::fclose(file);
    return failBadFormat(7);
  }
  return readBin(file, blobSize, out, progress);
}

}  // namespace volcore
