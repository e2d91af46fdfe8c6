// Hands the supports of the regions below up to the regions standing on
// them, as ghost supports: each region gathers, layer after layer, the
// supports of every region it stands on directly or through the regions
// below those, first come first kept, up to the print's
// placementSettings.maxGhost of them.
#pragma once

#include "strutfind/Layer.h"

#include <cstdint>
#include <unordered_set>

namespace bitmap::strutfind {

class SupportInheritance {
 public:
  // For every group of `layer` and every group of `below` it stands on, in
  // group order, takes that group's ghosts and then its supports.
  static void handUp(Layer& layer, const Layer& below);

 private:
  static void inherit(Group& group, std::unordered_set<const Voxel*>& held, const Group& from);
};

}  // namespace bitmap::strutfind
