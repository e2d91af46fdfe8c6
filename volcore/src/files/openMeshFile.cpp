#include "openMeshFile.h"

#include "log.h"

FILE* openMeshFile(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  Console::log("filename", path);
  if (file == nullptr) Console::log("IOError: ", path, "could not be opened...");
  return file;
}
