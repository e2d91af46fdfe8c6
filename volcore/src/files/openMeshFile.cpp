#include "files/openMeshFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frame/log.h"

namespace {

// Opens without blocking (a FIFO without a writer would block the open) nor
// taking a terminal as the controlling one, and keeps the file only when it
// is a regular one, back in blocking mode (the status flags then hold
// nothing else).
FILE* openRegularFile(const std::string& path) {
  if (path.find('\0') != std::string::npos) return nullptr;
  const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) return nullptr;
  struct stat status;
  if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && fcntl(descriptor, F_SETFL, 0) == 0) {
    if (FILE* file = fdopen(descriptor, "rb")) return file;
  }
  close(descriptor);
  return nullptr;
}

}  // namespace

FILE* openMeshFile(const std::string& path) {
  FILE* file = openRegularFile(path);
  Console::log("filename", path);
  if (file == nullptr) Console::log("IOError: ", path, "could not be opened...");
  return file;
}
