// The extension of a path's last component (the text after its last '.'),
// lower-cased character by character; "" when that component has no dot.
// "Model.STL" gives "stl", "model.stl.bin" gives "bin".
#pragma once

#include <string>

std::string lowerCaseExtension(const std::string& path);
