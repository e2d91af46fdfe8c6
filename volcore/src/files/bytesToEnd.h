// Byte counts of an open file measured by seeking, which works for files on
// disk and in memory alike.
#pragma once

#include <cstdint>
#include <cstdio>

// Bytes from the current position to the end of the file; the position is
// left unchanged. 0 when the file cannot seek.
uint64_t bytesToEnd(FILE* file);
