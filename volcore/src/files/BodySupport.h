// What the bodies of load, loadTRV, import, importRaw and export share: the
// open of a mesh file, the extension that names a format, and the steps that
// end every body that makes a mesh.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "mesh/SharedJSMesh.h"

namespace volcore {

// Opens a mesh file for binary reading, logging "filename" and the path, and
// "IOError: ", the path and "could not be opened..." when it cannot be
// opened (null then). Only a regular file is opened (a symbolic link to one
// too): a path with a NUL byte, whose open would stop at that byte and read
// another file, and anything else (a FIFO, which blocks its reader until a
// writer comes, a directory, a device, a socket) count as files that cannot
// be opened. The open itself never waits.
FILE* openMeshFile(const std::string& path);

// The extension of a path's last component (the text after its last '.'),
// lower-cased character by character; "" when that component has no dot.
// "Model.STL" gives "stl", "model.stl.bin" gives "bin".
std::string lowerCaseExtension(const std::string& path);

// What becomes of the centre of a mesh's box.
enum class Centring {
  none,   // nothing
  store,  // stored as the mesh's formerCenter
  move,   // stored, and subtracted from every vertex
};

// How a body ends its mesh (see finishMesh).
struct MeshFinish {
  // Whether a mesh without triangles fails too (read files), besides one
  // without vertices.
  bool needsTriangles = false;
  Centring centring = Centring::none;
  // The label of the debug lines around the centring.
  const char* centringLabel = "center";
  // Cell size of the weld; 0 welds exact duplicates only.
  float weldEpsilon = 0;
  // Whether the weld is timed as "Optimize Mesh" (logged in ms).
  bool timeWeld = false;
};

// The end of every body that makes a mesh: throws OperationError "stl empty"
// for a mesh without vertices (or, per `finish`, without triangles), since
// centring and the box need a vertex; centres it as `finish` says, between
// the debug lines "\t <label> before" and "\t <label> after", the centre
// being (max - min) x 0.5 + min of the box per axis in single precision;
// welds its vertices, reporting the weld's progress (0 to 49); and takes its
// bounding box.
void finishMesh(SharedJSMesh* mesh, const MeshFinish& finish, const std::function<void(int)>& progress);

}  // namespace volcore
