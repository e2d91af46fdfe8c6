// Distances and the crossing test between points, segments and boxes of the
// concave outline, in 32-bit floats and in the exact order of operations the
// outline's choices (and their ties) depend on.
#include <algorithm>
#include <cmath>
#include <utility>

#include "hulls/ConcaveManOutline.h"

namespace volcore::ConcaveMan {

float sqPointSegDist(const MVec2f& p, const MVec2f& a, const MVec2f& b) {
  float dx = b.x - a.x;
  float dy = b.y - a.y;
  float qx = a.x;
  float qy = a.y;
  if (dx != 0 || dy != 0) {
    float t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy);
    if (t > 1) {
      qx = b.x;
      qy = b.y;
    } else if (t > 0) {
      qx = a.x + dx * t;
      qy = a.y + dy * t;
    }
  }
  dx = p.x - qx;
  dy = p.y - qy;
  return dx * dx + dy * dy;
}

namespace {

// Whether the segment b-c may meet the box: their boxes overlap and the box's
// corners are not all clearly on one side of the line through b and c (in
// doubles, with a margin, so that a doubt answers yes).
bool mayMeet(const MVec2f& b, const MVec2f& c, const PackedBoxTree::Box& box) {
  if (!PackedBoxTree::overlaps(box, {std::min(b.x, c.x), std::min(b.y, c.y), std::max(b.x, c.x), std::max(b.y, c.y)}))
    return false;
  const double dx = double(c.x) - b.x, dy = double(c.y) - b.y;
  const double reach = std::max({std::abs(box[0] - double(b.x)), std::abs(box[2] - double(b.x)),
                                 std::abs(box[1] - double(b.y)), std::abs(box[3] - double(b.y))});
  const double margin = 0x1p-20 * (std::abs(dx) + std::abs(dy)) * reach;
  int above = 0, below = 0;
  for (const auto& [x, y] : {std::pair{box[0], box[1]}, {box[2], box[1]}, {box[0], box[3]}, {box[2], box[3]}}) {
    const double side = dx * (double(y) - b.y) - dy * (double(x) - b.x);
    above += side > margin;
    below += side < -margin;
  }
  return above < 4 && below < 4;
}

// The squared distance from the point to the box, 0 inside.
float sqPointBoxDist(const MVec2f& p, const PackedBoxTree::Box& box) {
  const float dx = std::max({box[0] - p.x, 0.0f, p.x - box[2]});
  const float dy = std::max({box[1] - p.y, 0.0f, p.y - box[3]});
  return dx * dx + dy * dy;
}

}  // namespace

// The segment meets the boxes' overlap (the bound when the boxes are apart
// is inline in the header): 0 when the segment may meet the box, else the
// nearest of the segment's ends to the box and of the box's corners to the
// segment (a segment and a box apart are nearest at one of these).
float sqSegBoxBoundNear(const MVec2f& b, const MVec2f& c, const PackedBoxTree::Box& box, float slack) {
  if (mayMeet(b, c, box)) return 0;
  float nearest = std::min(sqPointBoxDist(b, box), sqPointBoxDist(c, box));
  for (const auto& [x, y] : {std::pair{box[0], box[1]}, {box[2], box[1]}, {box[0], box[3]}, {box[2], box[3]}})
    nearest = std::min(nearest, sqPointSegDist({x, y}, b, c));
  return std::max(0.0f, nearest * (1 - 0x1p-16f) - slack);
}

namespace {

// > 0 on one side of the line from r through s, < 0 on the other.
float segmentOrientation(const MVec2f& r, const MVec2f& s, const MVec2f& t) {
  return (s.y - r.y) * (t.x - s.x) - (s.x - r.x) * (t.y - s.y);
}

bool pointsDiffer(const MVec2f& a, const MVec2f& b) { return a.x != b.x || a.y != b.y; }

}  // namespace

bool segmentsCross(const MVec2f& p1, const MVec2f& q1, const MVec2f& p2, const MVec2f& q2) {
  return pointsDiffer(p1, q2) && pointsDiffer(q1, p2) &&
         (segmentOrientation(p1, q1, p2) > 0) != (segmentOrientation(p1, q1, q2) > 0) &&
         (segmentOrientation(p2, q2, p1) > 0) != (segmentOrientation(p2, q2, q1) > 0);
}

}  // namespace volcore::ConcaveMan
