// Detail lines of the mesh file operations: printed on standard output while
// debug output is on, whatever the logging switch says.
#pragma once

#include <iostream>

#include "frame/log.h"

namespace volcore {

inline void debugLine(const char* text) {
  if (Console::debugEnabled) std::cout << text << std::endl;
}

}  // namespace volcore
