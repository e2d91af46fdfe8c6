/*
 * Makes a borrowed mesh view safe to use: it checks that triangle indices are in range and copies
 * both buffers into memory the view owns.
 */
#include "mesh/TempJSMesh.h"

#include <stdexcept>

namespace volcore {

void TempJSMesh::RequireValidIndices() const {
  if (!indicesInRange) throw std::out_of_range("triangle index out of range");
}

void TempJSMesh::OwnCopies() {
  CopyOnHugePages(positions, floatCount, ownedPositions_);
  CopyOnHugePages(indices, intCount, ownedIndices_);
  // Repointing comes after both copies, since each copy still reads the buffer that the old
  // pointer addresses.
  positions = ownedPositions_.data();
  indices = ownedIndices_.data();
}

}  // namespace volcore
