// The binary half of readSTL: an 80-byte header, a uint32 triangle count,
// then per triangle a normal (dropped), three corners x, y, z as float32 and
// a 16-bit attribute (dropped). `size` is the file size. Progress: 5, 10,
// 15, 19, then 20 upward every 1000 triangles. On failure prints
// "IOError: bad format (n)." on standard error and returns false, having
// allocated nothing beyond what the file holds. Leaves the file open.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>

#include "mesh/SharedJSMesh.h"

bool readBinarySTL(FILE* file, uint64_t size, SharedJSMesh* out, const std::function<void(int)>& progress);
