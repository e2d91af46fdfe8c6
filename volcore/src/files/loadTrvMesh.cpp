/*
 * Opens the scene file and lets readTrvBlob read the mesh blob at blobOffset, blobSize bytes long.
 * It then finishes the mesh as load does, but without a weld epsilon, and traces the centring
 * under the label "cpp center".
 */
#include "files/loadTrvMesh.h"

#include "files/BodySupport.h"
#include "files/readTrvBlob.h"
#include "frame/except.h"
#include "frame/log.h"

namespace volcore {

void loadTrvMesh(const std::string& path, uint32_t blobSize, uint32_t blobOffset, bool center, SharedJSMesh* mesh,
                 const std::function<void(int)>& progress) {
  Console::stepIn("Load Bin File");
  FILE* file = openMeshFile(path);
  // An unopenable path fails before the blob size or offset is looked at.
  if (file == nullptr) throw OperationError("FILE_NOT_FOUND " + path);
  if (!readTrvBlob(file, blobSize, blobOffset, mesh, progress)) {
    Console::log("error reading bin");
    throw OperationError("readTrvBin error");
  }
  debugLine("\t read after");
  // An empty blob fails as `load` does.
  finishMesh(
      mesh,
      {.needsTriangles = true, .centring = center ? Centring::move : Centring::none, .centringLabel = "cpp center"},
      progress);
  Console::stepOut("Load Bin File");
}

}  // namespace volcore
