/*
 * Finds the last character that is not a slash, then the slash before it, and returns the text
 * between them.
 */
#include "kernels/basename.h"

namespace volcore::kernels {

std::string basename(const std::string& path) {
  const size_t last = path.find_last_not_of('/');
  // A path made only of slashes also gives the empty string.
  if (last == std::string::npos) return std::string();
  const size_t slash = path.rfind('/', last);
  const size_t first = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(first, last + 1 - first);
}

}  // namespace volcore::kernels
