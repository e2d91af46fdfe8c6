// Read-only mappings of whole regular files, guarded against the file
// shrinking while it is read: the pages past the file's new end then read as
// zeros (instead of the bus error the system raises) and the mapping is marked
// as shrunk, so that its reader can fail cleanly.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dumpkit {

struct FileMapping {
  const uint8_t* bytes = nullptr;
  size_t size = 0;
  int guardSlot = -1;
};

// Maps size bytes of the open file; false (nothing mapped) when the system
// refuses or every guard slot is taken.
bool mapFile(int file, size_t size, FileMapping* mapping);
void unmapFile(FileMapping* mapping);
// Whether the file shrank under the mapping since it was made.
bool mappedFileShrank(const FileMapping& mapping);

}  // namespace dumpkit
