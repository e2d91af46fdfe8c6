// Opens a mesh file for binary reading, logging "filename" and the path, and
// "IOError: ", the path and "could not be opened..." when it cannot be
// opened (null then). Only a regular file is opened (a symbolic link to one
// too): a path with a NUL byte, whose open would stop at that byte and read
// another file, and anything else (a FIFO, which blocks its reader until a
// writer comes, a directory, a device, a socket) count as files that cannot
// be opened. The open itself never waits.
#pragma once

#include <cstdio>
#include <string>

FILE* openMeshFile(const std::string& path);
