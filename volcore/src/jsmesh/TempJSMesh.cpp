/*
 * Throws std::out_of_range from the temporary mesh whenever its indicesInRange flag is false.
 */
#include "TempJSMesh.h"

#include <stdexcept>

void TempJSMesh::RequireValidIndices() const {
  if (!indicesInRange) throw std::out_of_range("triangle index out of range");
}
