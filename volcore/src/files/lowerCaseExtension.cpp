/*
 * Takes the basename first, so a dot in a directory name is never used. Each byte goes through
 * tolower as unsigned char, since a negative char is not a valid tolower argument.
 */
#include "files/lowerCaseExtension.h"

#include <cctype>

#include "kernels/basename.h"

std::string lowerCaseExtension(const std::string& path) {
  const std::string name = kernels::basename(path);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return std::string();
  std::string extension = name.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}
