// Opens a mesh file for binary reading, logging "filename" and the path, and
// "IOError: ", the path and "could not be opened..." when it cannot be
// opened (null then).
#pragma once

#include <cstdio>
#include <string>

FILE* openMeshFile(const std::string& path);
