#include "Voxel.h"

namespace strutfind {

std::ostream& operator<<(std::ostream& out, const Voxel& voxel) { return out << "(" << voxel.score << ")"; }

}  // namespace strutfind
