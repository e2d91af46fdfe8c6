// The last component of a path: the text after its last '/', with trailing
// slashes ignored ("a/b/" gives "b"); the path itself when it has no slash,
// "" for "".
#pragma once

#include <string>

namespace volcore::kernels {

std::string basename(const std::string& path);

}  // namespace volcore::kernels
