/*
 * Streams only the score, so a score of 2.5 prints as (2.5).
 */
#include "strutfind/Voxel.h"

namespace bitmap::strutfind {

std::ostream& operator<<(std::ostream& out, const Voxel& voxel) { return out << "(" << voxel.score << ")"; }

}  // namespace bitmap::strutfind
