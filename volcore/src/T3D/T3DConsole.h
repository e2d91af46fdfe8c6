// Printers of the math records for debugging. They print only while
// Console::logEnabled is set, floats in fixed-point notation, each line
// ended and flushed.
#pragma once

#include <string>

#include "T3D/MBoundingBox.h"
#include "T3D/MOrthoMat4f.h"
#include "T3D/TVec3.h"

namespace volcore {

class T3DConsole {
 public:
  // "name ---->  x y z"
  static void log(const std::string& name, const MVec3f& vector);
  // "name ----> min :  x y z" and "name ----> max :  x y z"
  static void log(const std::string& name, const MBoundingBox3f& box);
  // The sixteen elements four per line between two rules of dashes; line r
  // holds elements 4r..4r+3, or with `transposed` elements r, 4+r, 8+r, 12+r
  // (the mathematical rows of the column-major matrix).
  static void log(const std::string& name, const MOrthoMat4f& matrix, bool transposed);
};

// The matrix printer of T3DConsole.
void ConsoleMatrix(const std::string& name, const MOrthoMat4f& matrix, bool transposed);

}  // namespace volcore
