// Hands the supports of the regions below up to the regions standing on
// them, as ghost supports: each region gathers, layer after layer, the
// supports of every region it stands on directly or through the regions
// below those, first come first kept, up to maxGhost of them.
#pragma once

#include "Layer.h"

#include <cstdint>
#include <unordered_set>

namespace strutfind {

class SupportInheritance {
 public:
  static int32_t maxGhost;
  static float maxZGhost;

  // For every group of `layer` and every group of `below` it stands on, in
  // group order, takes that group's ghosts and then its supports.
  static void handUp(Layer& layer, const Layer& below);

 private:
  static void inherit(Group& group, std::unordered_set<const Voxel*>& held, const Group& from);
};

}  // namespace strutfind
