/*
 * Checks the path, then validates the view's indices, maps its arrays as vertex and face matrices,
 * and picks one of three writers by the lower-cased extension. The checks run in a fixed order:
 * extension, then NUL byte, then indices. So an unknown extension is reported before a bad path or
 * a bad index.
 */
#include "files/exportMeshFile.h"

#include "files/BodySupport.h"
#include "files/writeBin.h"
#include "frame/except.h"
#include "frame/log.h"
#include "kernels/MeshMatrices.h"
#include "kernels/per_face_normals.h"
#include "kernels/writeOBJ.h"
#include "kernels/writeSTL.h"

namespace volcore {

namespace {

// The filename is logged before the open result is checked, so it appears even when the open
// fails. A negative value is reinterpreted as uint32: -1 is written as 4294967295.
[[nodiscard]] bool writeBinFile(const std::string& path, const kernels::VerticesRef& V, const kernels::FacesRef& F,
                                int32_t value) {
  FILE* file = std::fopen(path.c_str(), "wb");
  Console::log("filename", path);
  if (file == nullptr) throw OperationError("Unable to write file");
  return writeBin(file, V, F, static_cast<uint32_t>(value));
}

// STL records carry a normal per face, so the normals are computed from V and F before writing.
[[nodiscard]] bool writeStlFile(const std::string& path, const kernels::VerticesRef& V, const kernels::FacesRef& F) {
  kernels::MatrixX3f N;
  kernels::per_face_normals(V, F, N);
  return kernels::writeSTL(path, V, F, N);
}

}  // namespace

void exportMeshFile(const TempJSMesh& view, const std::string& path, int32_t value) {
  Console::stepIn("Export File");
  debugLine("\t info before");
  const std::string extension = lowerCaseExtension(path);
  const bool binaryMesh = extension == "bin" || extension == "trvmesh";
  if (extension != "obj" && extension != "stl" && !binaryMesh) throw OperationError("File not known error");
  // The open would stop at a NUL byte and write the file that the text
  // before it names.
  if (path.find('\0') != std::string::npos) throw OperationError("Unable to write file");
  // Runs before any writer is chosen, so an out-of-range index throws before the file is touched.
  view.RequireValidIndices();
  const auto V = kernels::MapVertices(view.positions, static_cast<Eigen::Index>(view.VertexCount()));
  const auto F = kernels::MapFaces(view.indices, static_cast<Eigen::Index>(view.TriangleCount()));
  // The last branch can only be bin or trvmesh, since every other extension was rejected above.
  const bool written = extension == "obj"   ? kernels::writeOBJ(path, V, F)
                       : extension == "stl" ? writeStlFile(path, V, F)
                                            : writeBinFile(path, V, F, value);
  // Whichever writer failed, the caller sees the same message.
  if (!written) throw OperationError("test error");
  Console::stepOut("Export File");
}

}  // namespace volcore
