// Distances and the crossing test between points, segments and boxes of the
// concave outline, in 32-bit floats and in the exact order of operations the
// outline's choices (and their ties) depend on.
#include <algorithm>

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

// By the closest points of the two segments, with parameters s along the
// first and t along the second kept as fractions sN / sD and tN / tD and
// clamped to the segments. Parallel segments (and a segment of zero length)
// start from s = 0, the first segment's start.
float sqSegSegDist(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3) {
  float ux = x1 - x0, uy = y1 - y0;
  float vx = x3 - x2, vy = y3 - y2;
  float wx = x0 - x2, wy = y0 - y2;
  float a = ux * ux + uy * uy;
  float b = ux * vx + uy * vy;
  float c = vx * vx + vy * vy;
  float d = ux * wx + uy * wy;
  float e = vx * wx + vy * wy;
  float den = a * c - b * b;
  float sN, sD = den, tN, tD = den;
  if (den == 0) {
    sN = 0;
    sD = 1;
    tN = e;
    tD = c;
  } else {
    sN = b * e - c * d;
    tN = a * e - b * d;
    if (sN < 0) {
      sN = 0;
      tN = e;
      tD = c;
    } else if (sN > sD) {
      sN = sD;
      tN = e + b;
      tD = c;
    }
  }
  if (tN < 0) {
    tN = 0;
    if (-d < 0) {
      sN = 0;
    } else if (-d > a) {
      sN = sD;
    } else {
      sN = -d;
      sD = a;
    }
  } else if (tN > tD) {
    tN = tD;
    if (b - d < 0) {
      sN = 0;
    } else if (b - d > a) {
      sN = sD;
    } else {
      sN = b - d;
      sD = a;
    }
  }
  float sc = sN == 0 ? 0 : sN / sD;
  float tc = tN == 0 ? 0 : tN / tD;
  float px = (1 - sc) * x0 + sc * x1;
  float py = (1 - sc) * y0 + sc * y1;
  float qx = (1 - tc) * x2 + tc * x3;
  float qy = (1 - tc) * y2 + tc * y3;
  return (qx - px) * (qx - px) + (qy - py) * (qy - py);
}

float sqSegBoxDist(const MVec2f& a, const MVec2f& b, const PointTree::Box& box) {
  const float minX = box[0], minY = box[1], maxX = box[2], maxY = box[3];
  auto inside = [&](const MVec2f& p) { return minX <= p.x && p.x <= maxX && minY <= p.y && p.y <= maxY; };
  if (inside(a) || inside(b)) return 0;
  float bottom = sqSegSegDist(a.x, a.y, b.x, b.y, minX, minY, maxX, minY);
  if (bottom == 0) return 0;
  float left = sqSegSegDist(a.x, a.y, b.x, b.y, minX, minY, minX, maxY);
  if (left == 0) return 0;
  float right = sqSegSegDist(a.x, a.y, b.x, b.y, maxX, minY, maxX, maxY);
  if (right == 0) return 0;
  float top = sqSegSegDist(a.x, a.y, b.x, b.y, minX, maxY, maxX, maxY);
  if (top == 0) return 0;
  return std::min(std::min(bottom, left), std::min(right, top));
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
