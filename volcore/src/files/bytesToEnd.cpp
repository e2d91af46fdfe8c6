/*
 * Measures the distance by seeking to the end and back; any failed tell or seek gives 0.
 */
#include "files/bytesToEnd.h"

uint64_t bytesToEnd(FILE* file) {
  const off_t position = ftello(file);
  if (position < 0 || fseeko(file, 0, SEEK_END) != 0) return 0;
  const off_t end = ftello(file);
  if (fseeko(file, position, SEEK_SET) != 0 || end < position) return 0;
  return static_cast<uint64_t>(end - position);
}
