// The failure of a binary mesh reader: prints "IOError: bad format (code)."
// on standard error and returns false.
#pragma once

#include <cstdio>

inline bool failBadFormat(int code) {
  std::fprintf(stderr, "IOError: bad format (%d).\n", code);
  return false;
}
