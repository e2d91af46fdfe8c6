/*
 * Gives each group of a layer, in order, the supports of the groups below it that it overlaps, as
 * ghosts, skipping deleted and already held ones, up to maxGhost.
 */
#include "strutfind/SupportInheritance.h"

#include "strutfind/StrutfindSettings.h"

namespace bitmap::strutfind {

void SupportInheritance::handUp(Layer& layer, const Layer& below) {
  // Starts at group 1, so group 0 gains no ghosts here.
  for (size_t number = 1; number < layer.groups.size(); ++number) {
    Group& group = *layer.groups[number];
    // Seeded with the ghosts the group already holds, so none is added twice.
    std::unordered_set<const Voxel*> held(group.ghosts.begin(), group.ghosts.end());
    for (const Overlap& overlap : group.overlap) {
      // Overlaps naming a group past the end of the lower layer's list are skipped.
      if (overlap.belowGroup < below.groups.size()) inherit(group, held, *below.groups[overlap.belowGroup]);
    }
  }
}

void SupportInheritance::inherit(Group& group, std::unordered_set<const Voxel*>& held, const Group& from) {
  auto offer = [&](Voxel* support) {
    // Once the count reaches maxGhost, every later offer is dropped: with 200, a group holding 200
    // ghosts takes nothing more. A maxGhost of zero or below takes none.
    if (support->deleted || static_cast<int64_t>(group.ghosts.size()) >= placementSettings.maxGhost) return;
    if (held.insert(support).second) group.ghosts.push_back(support);
  };
  // Ghosts are offered before supports, so under the cap the older supports from deeper layers
  // win.
  for (Voxel* ghost : from.ghosts) offer(ghost);
  for (const auto& support : from.supports) offer(support.get());
}

}  // namespace bitmap::strutfind
