/*
 * Opens the file and dispatches on the lower-cased extension to a reader that fills V and F. It
 * then finishes the mesh with triangles required, the caller's weld epsilon and a timed weld.
 * Every failure surfaces as an OperationError, and reader failures are logged before the throw.
 */
#include "files/loadMeshFile.h"

#include "files/BodySupport.h"
#include "files/ReaderSupport.h"
#include "files/readBin.h"
#include "files/readOBJ.h"
#include "files/readSTL.h"
#include "frame/except.h"
#include "frame/log.h"

namespace volcore {

namespace {

using Progress = std::function<void(int)>;

// Fails the load after a reader's failure, which the reader has printed.
[[noreturn]] void readerFailed(const char* logLine, const char* message) {
  Console::log(logLine);
  throw OperationError(message);
}

// Hands the open file to the reader of the extension, which closes it.
void readByExtension(FILE* file, const std::string& extension, SharedJSMesh* mesh, const Progress& progress) {
  // Each reader reports its own failure first, so readerFailed only adds the log line and the
  // message.
  if (extension == "obj") {
    if (!readOBJ(file, mesh, progress)) readerFailed("error reading obj", "readOBJ error");
  } else if (extension == "stl") {
    if (!readSTL(file, mesh, progress)) readerFailed("error reading stl", "readSTL error");
  } else if (extension == "bin" || extension == "trvmesh") {
    // Measured right after the open, so this is the whole file's size, which readBin uses to tell
    // its two layouts apart.
    const uint64_t size = bytesToEnd(file);
    debugLine("\t fseek after");
    if (!readBin(file, size, mesh, progress)) readerFailed("error reading bin", "readBin error");
  } else {
    // No reader took the file on this path, so it must be closed here or it would stay open after
    // the throw.
    std::fclose(file);
    throw OperationError("File not known error");
  }
}

}  // namespace

void loadMeshFile(const std::string& path, bool center, float epsilon, SharedJSMesh* mesh, const Progress& progress) {
  Console::stepIn("Load File");
  FILE* file = openMeshFile(path);
  // Null covers a missing file and anything openMeshFile refuses, such as a directory, a FIFO or a
  // path with a NUL byte.
  if (file == nullptr) throw OperationError("FILE_NOT_FOUND " + path);
  // Taken only after the open, so an unopenable path with an unknown extension fails as
  // FILE_NOT_FOUND.
  const std::string extension = lowerCaseExtension(path);
  debugLine("\t read before");
  readByExtension(file, extension, mesh, progress);
  debugLine("\t read after");
  // Unlike import and loadTRV, this weld uses the caller's epsilon and is timed.
  finishMesh(mesh,
             {.needsTriangles = true,
              .centring = center ? Centring::move : Centring::none,
              .weldEpsilon = epsilon,
              .timeWeld = true},
             progress);
  Console::stepOut("Load File");
}

}  // namespace volcore
