#include "files/loadMeshFile.h"

#include "files/DebugLine.h"
#include "files/bytesToEnd.h"
#include "files/centerMeshTraced.h"
#include "files/lowerCaseExtension.h"
#include "files/openMeshFile.h"
#include "files/readBin.h"
#include "files/readOBJ.h"
#include "files/readSTL.h"
#include "frame/log.h"
#include "mesh/Bounding.h"
#include "mesh/Optimize.h"

namespace {

using Progress = std::function<void(int)>;

std::string readerFailed(const char* logLine, const char* message) {
  Console::log(logLine);
  return message;
}

// Hands the open file to the reader of the extension, which closes it.
std::string readByExtension(FILE* file, const std::string& extension, SharedJSMesh* mesh, const Progress& progress) {
  if (extension == "obj") {
    return readOBJ(file, mesh, progress) ? "" : readerFailed("error reading obj", "readOBJ error");
  }
  if (extension == "stl") {
    return readSTL(file, mesh, progress) ? "" : readerFailed("error reading stl", "readSTL error");
  }
  if (extension == "bin" || extension == "trvmesh") {
    const uint64_t size = bytesToEnd(file);
    debugLine("\t fseek after");
    return readBin(file, size, mesh, progress) ? "" : readerFailed("error reading bin", "readBin error");
  }
  std::fclose(file);
  return "File not known error";
}

}  // namespace

std::string loadMeshFile(const std::string& path, bool center, float epsilon, SharedJSMesh* mesh,
                         const Progress& progress) {
  Console::stepIn("Load File");
  FILE* file = openMeshFile(path);
  if (file == nullptr) return "FILE_NOT_FOUND " + path;
  const std::string extension = lowerCaseExtension(path);
  debugLine("\t read before");
  if (std::string failure = readByExtension(file, extension, mesh, progress); !failure.empty()) return failure;
  debugLine("\t read after");
  if (mesh->V.rows() == 0 || mesh->F.rows() == 0) return "stl empty";
  if (center) centerMeshTraced(mesh, true, "center");
  Console::time("Optimize Mesh");
  Optimize(mesh, epsilon, progress);
  Console::timeEnd("Optimize Mesh", "ms");
  Bounding(mesh);
  Console::stepOut("Load File");
  return std::string();
}
