/*
 * Shared helpers of the file bodies: opening a path only as a regular file, taking a lower-cased
 * extension, and finishing a loaded mesh. finishMesh checks that the mesh is not empty, centres
 * it, welds it and bounds it, in that order. The centre therefore comes from the vertices before
 * the weld, and Bounding runs again last because a move shifts the box.
 */
#include "files/BodySupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

#include "frame/except.h"
#include "frame/log.h"
#include "kernels/basename.h"
#include "mesh/Bounding.h"
#include "mesh/Optimize.h"

namespace volcore {

namespace {

// Opens without blocking (a FIFO without a writer would block the open) nor
// taking a terminal as the controlling one, and keeps the file only when it
// is a regular one, back in blocking mode (the status flags then hold
// nothing else).
FILE* openRegularFile(const std::string& path) {
  // A std::string can hold NUL bytes that c_str() would cut off, so such a path is refused
  // outright.
  if (path.find('\0') != std::string::npos) return nullptr;
  const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) return nullptr;
  struct stat status;
  // Setting the flags to 0 clears O_NONBLOCK, so later reads block normally; on any failure the
  // descriptor is closed below.
  if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && fcntl(descriptor, F_SETFL, 0) == 0) {
    if (FILE* file = fdopen(descriptor, "rb")) return file;
  }
  close(descriptor);
  return nullptr;
}

void centerMesh(SharedJSMesh* mesh, Centring centring, const char* label) {
  if (centring == Centring::none) return;
  debugLine(("\t " + std::string(label) + " before").c_str());
  Bounding(mesh);
  for (int axis = 0; axis < 3; ++axis) {
    // This is the midpoint on each axis: min -2 and max 6 give (6 - (-2)) * 0.5 + (-2) = 2.
    mesh->formerCenter[axis] = (mesh->max[axis] - mesh->min[axis]) * 0.5f + mesh->min[axis];
  }
  if (centring == Centring::move) {
    // This subtracts the centre from every row. The stored min and max are left as they were, and
    // finishMesh takes the box again afterwards.
    mesh->V.rowwise() -= Eigen::RowVector3f(mesh->formerCenter[0], mesh->formerCenter[1], mesh->formerCenter[2]);
  }
  debugLine(("\t " + std::string(label) + " after").c_str());
}

}  // namespace

FILE* openMeshFile(const std::string& path) {
  FILE* file = openRegularFile(path);
  Console::log("filename", path);
  if (file == nullptr) Console::log("IOError: ", path, "could not be opened...");
  return file;
}

std::string lowerCaseExtension(const std::string& path) {
  const std::string name = kernels::basename(path);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return std::string();
  std::string extension = name.substr(dot + 1);
  // tolower needs a value that fits unsigned char; a negative char passed directly would be
  // undefined.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

void finishMesh(SharedJSMesh* mesh, const MeshFinish& finish, const std::function<void(int)>& progress) {
  // This check comes before centring, because Bounding and the midpoint need at least one vertex.
  if (mesh->V.rows() == 0 || (finish.needsTriangles && mesh->F.rows() == 0)) throw OperationError("stl empty");
  centerMesh(mesh, finish.centring, finish.centringLabel);
  if (finish.timeWeld) Console::time("Optimize Mesh");
  Optimize(mesh, finish.weldEpsilon, progress);
  if (finish.timeWeld) Console::timeEnd("Optimize Mesh", "ms");
  Bounding(mesh);
}

}  // namespace volcore
