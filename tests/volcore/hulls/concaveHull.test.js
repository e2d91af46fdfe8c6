'use strict';
// concaveHull from JS: the worked cases, properties of the outline on seeded
// point sets, the outline of a brute-force reading of the algorithm written
// here (no trees: the remaining points tried in order of distance), and the
// point sets that make the trees deep (a line, a pixel grid).
const test = require('node:test');
const assert = require('node:assert/strict');
const { runHull, pairs, randomSource, POINT_SETS, orientation } = require('./hulls.js');
const { atScale } = require('../../support/addons.js');

const f = Math.fround;
const key = ([x, y]) => `${x},${y}`;

const concaveHullOf = async (points, ...args) =>
  pairs((await runHull('concaveHull', Float32Array.from(points.flat()), ...args)).result.hull);

test('worked cases give their outlines', async () => {
  const square = [[0, 0], [10, 0], [10, 10], [0, 10]];
  const convex = [[0, 0], [0, 10], [10, 10], [10, 0]];
  const bentAt = (p) => [p, ...convex];
  const cases = [
    // The closing edge (10,0)-(0,0) bends in, so the outline starts there.
    ['(4,1), defaults', [...square, [4, 1]], [], bentAt([4, 1])],
    ['(5,1): nearer end at 26, over 100 / 2²', [...square, [5, 1]], [], convex],
    ['(5,1), concavity 1', [...square, [5, 1]], [1], bentAt([5, 1])],
    ['(5,1), concavity -1 acts as 1', [...square, [5, 1]], [-1], bentAt([5, 1])],
    ['(5,1), concavity 0: no distance limit', [...square, [5, 1]], [0], bentAt([5, 1])],
    ['(4,1), NaN concavity: the convex hull', [...square, [4, 1]], [NaN], convex],
    ['only hull corners: the convex hull', [[0, 0], [1, 0], [1, 1], [0, 1]], [], [[0, 0], [0, 1], [1, 1], [1, 0]]],
    ['threshold longer than every edge', [...square, [4, 1]], [2, 10.5], convex],
    ['an edge as long as the threshold is examined', [...square, [4, 1]], [2, 10], bentAt([4, 1])],
    ['negative threshold acts as its absolute value', [...square, [4, 1]], [2, -10.5], convex],
    ['NaN threshold skips no edge', [...square, [4, 1]], [2, NaN], bentAt([4, 1])],
    ['repeated points enter once', [...square, [4, 1], [0, 0], [4, 1], [4, 1], [10, 10]], [], bentAt([4, 1])],
    ['a single point comes back twice', [[3, -4]], [], [[3, -4], [3, -4]]],
    ['coinciding points', [[1, 2], [1, 2], [1, 2]], [0], [[1, 2], [1, 2]]],
  ];
  for (const [name, points, args, expected] of cases) assert.deepEqual(await concaveHullOf(points, ...args), expected, name);
});

// ---- The brute-force reading, in 32-bit float arithmetic (each operation
// rounded by Math.fround, which for + - * / of floats gives the float result).

function sqPointSegDist(p, a, b) {
  const dx = f(b[0] - a[0]);
  const dy = f(b[1] - a[1]);
  let q = a;
  if (dx !== 0 || dy !== 0) {
    const t = f(f(f(f(p[0] - a[0]) * dx) + f(f(p[1] - a[1]) * dy)) / f(f(dx * dx) + f(dy * dy)));
    if (t > 1) q = b;
    else if (t > 0) q = [f(a[0] + f(dx * t)), f(a[1] + f(dy * t))];
  }
  const ex = f(p[0] - q[0]);
  const ey = f(p[1] - q[1]);
  return f(f(ex * ex) + f(ey * ey));
}

const sqDist = (a, b) => f(f(f(a[0] - b[0]) * f(a[0] - b[0])) + f(f(a[1] - b[1]) * f(a[1] - b[1])));

function floatOrientation(r, s, t) {
  return f(f(f(s[1] - r[1]) * f(t[0] - s[0])) - f(f(s[0] - r[0]) * f(t[1] - s[1])));
}

function segmentsCross(p1, q1, p2, q2) {
  const differ = (a, b) => a[0] !== b[0] || a[1] !== b[1];
  return differ(p1, q2) && differ(q1, p2) &&
    (floatOrientation(p1, q1, p2) > 0) !== (floatOrientation(p1, q1, q2) > 0) &&
    (floatOrientation(p2, q2, p1) > 0) !== (floatOrientation(p2, q2, q1) > 0);
}

const boxesOverlap = (a, b) => !(a[0] > b[2] || b[0] > a[2] || a[1] > b[3] || b[1] > a[3]);
const boxOf = (p, q) => [Math.min(p[0], q[0]), Math.min(p[1], q[1]), Math.max(p[0], q[0]), Math.max(p[1], q[1])];

// The outline of `points` ([[x, y], ...] of floats) bent in from `hull`:
// every edge in queue order takes the nearest remaining point (all of them
// scanned) within the limit that is nearer to it than to its neighbours and
// whose segments to the edge's ends cross no current edge.
function bruteForceOutline(points, hull, concavity, lengthThreshold) {
  if (hull.length === points.length) return hull;
  const hullKeys = new Set(hull.map(key));
  let remaining = points.filter((p) => !hullKeys.has(key(p)));
  const elements = [];
  const link = (previous, point) => {
    const element = { point };
    if (previous === null) {
      element.prev = element.next = element;
    } else {
      [element.prev, element.next] = [previous, previous.next];
      previous.next.prev = element;
      previous.next = element;
    }
    elements.push(element);
    return element;
  };
  let last = null;
  for (const p of hull) last = link(last, p);
  const queue = [...elements];
  const crossesNoEdge = (p, q) => elements.every((e) =>
    !boxesOverlap(boxOf(e.point, e.next.point), boxOf(p, q)) || !segmentsCross(e.point, e.next.point, p, q));
  const sqConcavity = f(f(concavity) * f(concavity));
  const sqThreshold = f(f(lengthThreshold) * f(lengthThreshold));
  for (let head = 0; head < queue.length; ++head) {
    const edge = queue[head];
    const [a, b] = [edge.point, edge.next.point];
    const sqLen = sqDist(a, b);
    if (sqLen < sqThreshold) continue;
    const maxSqLen = f(sqLen / sqConcavity);
    const near = remaining.map((p) => [sqPointSegDist(p, a, b), p]).filter(([dist]) => !(dist > maxSqLen));
    near.sort((x, y) => x[0] - y[0]);
    const [before, after] = [edge.prev.point, edge.next.next.point];
    const chosen = near.find(([dist, p]) => dist < sqPointSegDist(p, before, a) && dist < sqPointSegDist(p, b, after) &&
      crossesNoEdge(a, p) && crossesNoEdge(b, p));
    if (chosen === undefined) continue;
    const p = chosen[1];
    if (!(Math.min(sqDist(p, b), sqDist(p, a)) <= maxSqLen)) continue;
    queue.push(edge, link(edge, p));
    remaining = remaining.filter((q) => key(q) !== key(p));
  }
  const outline = [];
  for (let element = last.next; ; element = element.next) {
    outline.push(element.point);
    if (element === last) return outline;
  }
}

// ---- Properties of an outline, in 64-bit arithmetic on the float inputs.

// Twice the signed area (negative when clockwise with y up).
const doubleArea = (polygon) => polygon.reduce((sum, p, k) => sum + orientation([0, 0], p, polygon[(k + 1) % polygon.length]), 0);

function properlyCross(a, b, c, d) {
  return orientation(a, b, c) * orientation(a, b, d) < 0 && orientation(c, d, a) * orientation(c, d, b) < 0;
}

// Whether two edges of the polygon cross through each other; edges are
// binned into a grid over the polygon's box so that only neighbours meet.
function hasCrossingEdges(polygon) {
  const edges = polygon.map((p, k) => [p, polygon[(k + 1) % polygon.length]]);
  const xs = polygon.map((p) => p[0]);
  const ys = polygon.map((p) => p[1]);
  const [minX, minY] = [Math.min(...xs), Math.min(...ys)];
  const cells = Math.max(1, Math.ceil(Math.sqrt(edges.length)));
  const cellX = (Math.max(...xs) - minX) / cells || 1;
  const cellY = (Math.max(...ys) - minY) / cells || 1;
  const cell = (v, min, size) => Math.min(cells - 1, Math.floor((v - min) / size));
  const bins = new Map();
  for (const [a, b] of edges) {
    for (let i = cell(Math.min(a[0], b[0]), minX, cellX); i <= cell(Math.max(a[0], b[0]), minX, cellX); ++i) {
      for (let j = cell(Math.min(a[1], b[1]), minY, cellY); j <= cell(Math.max(a[1], b[1]), minY, cellY); ++j) {
        const bin = bins.get(i * cells + j) ?? [];
        if (bin.some(([c, d]) => properlyCross(a, b, c, d))) return true;
        bin.push([a, b]);
        bins.set(i * cells + j, bin);
      }
    }
  }
  return false;
}

// "" when `outline` is a simple clockwise polygon of distinct input points
// holding every corner of `hull` in hull order (from the first hull point,
// the points taken in on the closing edge coming first) with at most the
// hull's area; otherwise what fails.
function outlineFault(points, hull, outline) {
  const inputs = new Set(points.map(key));
  if (!outline.every((p) => inputs.has(key(p)))) return 'a vertex is not an input point';
  if (new Set(hull.map(key)).size === 1) return JSON.stringify(outline) === JSON.stringify(hull) ? '' : 'one point, not twice';
  if (new Set(outline.map(key)).size !== outline.length) return 'a vertex repeats';
  if (key(outline.at(-1)) !== key(hull.at(-1))) return 'does not end at the last hull corner';
  const start = outline.findIndex((p) => key(p) === key(hull[0]));
  let next = 0;
  for (const p of [...outline.slice(start), ...outline.slice(0, start)]) if (next < hull.length && key(p) === key(hull[next])) ++next;
  if (next !== hull.length) return 'misses a hull corner or its order';
  const [area, hullArea] = [doubleArea(outline), doubleArea(hull)];
  if (area > 0 || (hull.length > 2 && !(area < 0))) return 'not clockwise';
  if (-area > -hullArea * (1 + 1e-9)) return 'larger than the hull';
  if (hasCrossingEdges(outline)) return 'two edges cross';
  return '';
}

const hullAndOutline = async (floats, ...args) => [
  pairs((await runHull('convexHull', floats)).result.hull),
  pairs((await runHull('concaveHull', floats, ...args)).result.hull),
];

test('on seeded point sets the outline is simple, clockwise and holds the hull in order', async () => {
  // Points on a circle or a line all end up on the outline, each taking in
  // its point after a search along the whole outline: those stop at 10,000,
  // and without a distance limit (concavity 0) every set stops at 1,000.
  // Under the sanitizer, the largest sets are a tenth of that.
  const [many, fewer] = [atScale(100000, 10000), atScale(10000, 1000)];
  const sets = { uniform: many, clustered: many, disc: many, grid: many, circle: fewer, line: fewer, vertical: fewer };
  for (const [name, largest] of Object.entries(sets)) {
    for (const [seed, count] of [1, 2, 3, 5, 10, 100, 1000, 10000, 100000].entries()) {
      if (count > largest) continue;
      const floats = POINT_SETS[name](count, randomSource(100 + seed));
      for (const args of count <= 1000 ? [[], [1, 0.5], [0]] : [[], [1, 0.5]]) {
        const [hull, outline] = await hullAndOutline(floats, ...args);
        assert.equal(outlineFault(pairs(floats), hull, outline), '', `${name}, ${count} points, [${args}]`);
      }
    }
  }
});

// The search takes the nearest qualifying point, and of points at the same
// distance the first in input order, as the brute force does: the outlines
// must be equal, on scattered points and on sets full of ties and repeats.
test('the outline equals the brute-force reading', async () => {
  const sets = { uniform: [4, 5, 10, 50, 300, 1000, ...atScale([3000], [])], disc: [50, 1000], circle: [50, 1000],
    clustered: [50, 300], grid: [50, 300], line: [16, 17, 300], vertical: [40, 300] };
  for (const [name, counts] of Object.entries(sets)) {
    // The JS brute force takes most of the time on 3,000 points: under the
    // sanitizer, which slows JS too, the largest set is left out.
    for (const [seed, count] of counts.entries()) {
      const floats = POINT_SETS[name](count, randomSource(200 + seed));
      const points = pairs(floats);
      // Without a distance limit nearly every point joins the outline, and
      // the brute force checks each against every edge: small sets only.
      for (const [concavity, lengthThreshold] of [[2, 0], [1, 0], [0.5, 0], [3, 5], ...(count <= 300 ? [[0, 0]] : [])]) {
        const [hull, outline] = await hullAndOutline(floats, concavity, lengthThreshold);
        const expected = bruteForceOutline(points, hull, concavity, lengthThreshold);
        assert.deepEqual(outline, expected, `${name}, ${count} points, concavity ${concavity}, threshold ${lengthThreshold}`);
      }
    }
  }
});

// Points along a convex curve on a lattice (a tessellated cylinder's
// footprint): the hull keeps the corners, and the outline takes back nearly
// every point between them, each the nearest of its edge or tied with
// neighbours on the same lattice line.
test('on an ellipse and a circle on a lattice the outline equals the brute-force reading', async () => {
  const count = atScale(1000, 300);
  for (const [radiusX, radiusY] of [[60, 20], [30, 30]]) {
    const floats = new Float32Array(2 * count);
    for (let k = 0; k < count; ++k) {
      const angle = (2 * Math.PI * k) / count;
      floats[2 * k] = Math.round(16 * radiusX * Math.cos(angle)) / 16;
      floats[2 * k + 1] = Math.round(16 * radiusY * Math.sin(angle)) / 16;
    }
    const [hull, outline] = await hullAndOutline(floats);
    assert.ok(hull.length < count * 0.6, `${hull.length} hull corners`);
    assert.ok(outline.length > count * 0.9, `${outline.length} outline corners`);
    assert.deepEqual(outline, bruteForceOutline(pairs(floats), hull, 2, 0), `${radiusX} x ${radiusY}`);
  }
});

const [LINE_POINTS, GRID_SIDE] = [atScale(30000, 10000), atScale(500, 200)];

test(`points that make the trees deep complete: ${LINE_POINTS} on one line and a ${GRID_SIDE}² grid`, async () => {
  const line = new Float32Array(2 * LINE_POINTS);
  for (let k = 0; k < LINE_POINTS; ++k) [line[2 * k], line[2 * k + 1]] = [k, 2 * k];
  const grid = new Float32Array(2 * GRID_SIDE * GRID_SIDE);
  for (let k = 0; k < GRID_SIDE * GRID_SIDE; ++k) {
    [grid[2 * k], grid[2 * k + 1]] = [k % GRID_SIDE, Math.floor(k / GRID_SIDE)];
  }
  for (const [name, floats] of [['line', line], ['grid', grid]]) {
    const { result } = await runHull('concaveHull', floats);
    assert.equal(result.success, true, name);
    const [hull, outline] = [pairs((await runHull('convexHull', floats)).result.hull), pairs(result.hull)];
    assert.equal(outlineFault(pairs(floats), hull, outline), '', name);
  }
});
