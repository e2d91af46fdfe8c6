// Owns an open C file for the length of a scope and closes it on every path
// out, so that a reader closes its file whether it succeeds or fails.
#pragma once

#include <cstdio>

class ClosingFile {
 public:
  explicit ClosingFile(FILE* file) : file_(file) {}
  ~ClosingFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  ClosingFile(const ClosingFile&) = delete;
  ClosingFile& operator=(const ClosingFile&) = delete;

 private:
  FILE* file_;
};
