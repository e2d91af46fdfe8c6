#include "files/loadTrvMesh.h"

#include "files/DebugLine.h"
#include "files/centerMeshTraced.h"
#include "files/openMeshFile.h"
#include "files/readTrvBlob.h"
#include "frame/log.h"
#include "mesh/Bounding.h"
#include "mesh/Optimize.h"

std::string loadTrvMesh(const std::string& path, uint32_t blobSize, uint32_t blobOffset, bool center,
                        SharedJSMesh* mesh, const std::function<void(int)>& progress) {
  Console::stepIn("Load Bin File");
  FILE* file = openMeshFile(path);
  if (file == nullptr) return "FILE_NOT_FOUND " + path;
  if (!readTrvBlob(file, blobSize, blobOffset, mesh, progress)) {
    Console::log("error reading bin");
    return "readTrvBin error";
  }
  debugLine("\t read after");
  // Centring and the box need a vertex; an empty blob fails as `load` does.
  if (mesh->V.rows() == 0 || mesh->F.rows() == 0) return "stl empty";
  if (center) centerMeshTraced(mesh, true, "cpp center");
  Optimize(mesh, progress);
  Bounding(mesh);
  Console::stepOut("Load Bin File");
  return std::string();
}
