// The union of a group of overlapping bodies from their whole surfaces, by
// CGAL's corefinement: slower than the union worked out where the bodies
// meet, it takes the cases that one cannot (three faces crossing along one
// line, faces of no area where the bodies meet).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "hollowing/meetingUnion.h"

namespace volcore {

// The union of some of a group's bodies as a change of the model, and the
// bodies (by their places in the group) left out of it.
struct WholeBodiesUnion {
  GroupUnion united;
  std::vector<size_t> leftOut;
};

// The union of the bodies (each given by its faces in the model: closed,
// manifold, of finite corners) as a change of the model: every face of the
// united bodies dropped, the union's vertices added from firstNewVertex on
// and its faces added as pieces. meetings are the pairs of bodies (by their
// places in `bodies`) whose surfaces meet; bodies that no chain of meetings
// joins lie apart. In a large group, the bodies that meet many others are
// united with the rest only at the end, the rest first in the clusters they
// form; when that union fails, the bodies are united again in their order.
// When that fails too, and the bodies' number times their faces is at most
// 4 million, each body is united in turn with those before it, and a body
// whose union with them fails (it would not be a closed manifold: boxes
// touching along an edge) is left out. Faces of no area are taken out of
// each body first; a body that is then no longer closed is left out too.
// nullopt when fewer than two bodies can be united. shareDone receives the
// rising share of the work done, the pairs weighed by the faces they
// corefine, at each step of a pair's corefinement, from the threads that
// unite them; a union made again another way runs through what is left of
// the share. What it throws ends the union.
std::optional<WholeBodiesUnion> uniteWholeBodies(const FaceSoup& model, const std::vector<std::vector<int32_t>>& bodies,
                                                 const std::vector<std::pair<size_t, size_t>>& meetings,
                                                 int32_t firstNewVertex, const std::function<void(double)>& shareDone);

}  // namespace volcore
