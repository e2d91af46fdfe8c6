/*
 * Writes vectors, boxes and 4x4 matrices to standard output as fixed-point text lines, each call
 * doing nothing unless Console::logEnabled is set. A box becomes two point lines, and a matrix
 * becomes four element lines framed by dashed rules.
 */
#include "T3D/T3DConsole.h"

#include <iostream>
#include <sstream>

#include "frame/log.h"

namespace volcore {

namespace {

constexpr const char* kRule = "---------------------------------";

// Each line gets its own stream set to fixed notation, so the format flag never touches std::cout;
// the rule lines go to std::cout directly.
std::ostringstream fixedLine() {
  std::ostringstream line;
  line << std::fixed;
  return line;
}

void writeLine(const std::ostringstream& line) { std::cout << line.str() << std::endl; }

void logPoint(const std::string& name, const char* label, const MVec3f& p) {
  std::ostringstream line = fixedLine();
  line << name << " " << label << " " << p.x << " " << p.y << " " << p.z;
  writeLine(line);
}

}  // namespace

void T3DConsole::log(const std::string& name, const MVec3f& vector) {
  if (!Console::logEnabled) return;
  std::ostringstream line = fixedLine();
  line << name << " ---->  " << vector.x << " " << vector.y << " " << vector.z;
  writeLine(line);
}

void T3DConsole::log(const std::string& name, const MBoundingBox3f& box) {
  if (!Console::logEnabled) return;
  logPoint(name, "----> min : ", box.min);
  logPoint(name, "----> max : ", box.max);
}

void T3DConsole::log(const std::string& name, const MOrthoMat4f& matrix, bool transposed) {
  if (!Console::logEnabled) return;
  std::cout << kRule << std::endl;
  for (int row = 0; row < 4; ++row) {
    std::ostringstream line = fixedLine();
    line << name << " ---->";
    // Index 4*row+k walks the elements in storage order; with transposed, 4*k+row takes element
    // row of each group of four, e.g. row 1 prints elements 1, 5, 9, 13.
    for (int k = 0; k < 4; ++k) line << " " << matrix[transposed ? 4 * k + row : 4 * row + k];
    writeLine(line);
  }
  std::cout << kRule << std::endl;
}

void ConsoleMatrix(const std::string& name, const MOrthoMat4f& matrix, bool transposed) {
  T3DConsole::log(name, matrix, transposed);
}

}  // namespace volcore
