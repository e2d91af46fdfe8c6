/*
 * Logs the row counts before and after the weld while debugging is enabled.
 */
#include "mesh/Optimize.h"

#include "frame/log.h"
#include "mesh/RemoveDuplicateVertices.h"

namespace volcore {

namespace {

void logDebug(const char* what, Eigen::Index vertices, Eigen::Index faces) {
  if (Console::debugEnabled) Console::log(what, vertices, " vertices and ", faces, " faces");
}

void logStep() {
  if (Console::debugEnabled) Console::log("\t remove duplicate vertices");
}

}  // namespace

void Optimize(SharedJSMesh* mesh, float epsilon, const std::function<void(int)>& progress) {
  logStep();
  logDebug("\t original geometry containts ", mesh->V.rows(), mesh->F.rows());
  // The lambda holds progress by reference, and it is used only inside this call. A weld report of
  // 50 reaches the caller as 25.
  const std::function<void(int)> halved = [&progress](int percent) {
    if (progress) progress(percent / 2);
  };
  RemoveDuplicateVertices(mesh->V, mesh->F, epsilon, halved);
  logDebug("\t finale geometry containts ", mesh->V.rows(), mesh->F.rows());
  logStep();
}

void Optimize(SharedJSMesh* mesh, const std::function<void(int)>& progress) { Optimize(mesh, 0.0f, progress); }

}  // namespace volcore
