'use strict';
// What the hull tests and benchmarks share: calling the two hull methods,
// seeded point sets as Float32Arrays of x, y pairs, and oracles written here
// (orientation in 64-bit arithmetic on the float inputs, an exact monotone
// chain hull, and qconvex from Debian's qhull-bin).
const { execFileSync } = require('node:child_process');
const { loadAddon } = require('../../support/addons.js');
const { randomSource } = require('../../support/random.js');

const volcore = loadAddon('volcore');

// Calls geometry[method](completion, progress, ...args), the hull calls'
// order, and resolves with the result and the progress values reported; the
// call must start the job (null).
function runHull(method, ...args) {
  return new Promise((resolve, reject) => {
    const progress = [];
    const started = new volcore.Geometry()[method]((result) => resolve({ result, progress }),
      (value) => progress.push(value), ...args);
    if (started !== null) reject(new Error(`${method} did not start: ${started}`));
  });
}

// x, y pairs of a Float32Array as [[x, y], ...].
function pairs(floats) {
  const points = [];
  for (let k = 0; k + 1 < floats.length; k += 2) points.push([floats[k], floats[k + 1]]);
  return points;
}

function floatPairs(n, point) {
  const floats = new Float32Array(2 * n);
  for (let k = 0; k < n; ++k) [floats[2 * k], floats[2 * k + 1]] = point(k);
  return floats;
}

// Point sets of n points by name; each draws from its own seeded source.
const POINT_SETS = {
  uniform: (n, random) => floatPairs(n, () => [200 * random() - 100, 50 * random() + 20]),
  // A few Gaussian clusters on a 1/64 lattice, so that points repeat.
  clustered: (n, random) => {
    const centres = Array.from({ length: 5 }, () => [1000 * random(), 1000 * random()]);
    const gauss = () => Math.sqrt(-2 * Math.log(1 - random())) * Math.cos(2 * Math.PI * random());
    return floatPairs(n, (k) => centres[k % 5].map((c) => Math.round(64 * (c + 20 * gauss())) / 64));
  },
  // Uniform in a disc: many points near the boundary become corners.
  disc: (n, random) => floatPairs(n, () => {
    const [radius, angle] = [10 * Math.sqrt(random()), 2 * Math.PI * random()];
    return [radius * Math.cos(angle), radius * Math.sin(angle)];
  }),
  circle: (n, random) => floatPairs(n, () => {
    const angle = 2 * Math.PI * random();
    return [3 + 7 * Math.cos(angle), -2 + 7 * Math.sin(angle)];
  }),
  // Rows of a square-ish grid in list order; the last row may be partial.
  grid: (n) => {
    const width = Math.ceil(Math.sqrt(n));
    return floatPairs(n, (k) => [k % width, Math.floor(k / width)]);
  },
  // On the diagonal y = x, exact in floats.
  line: (n, random) => floatPairs(n, () => {
    const t = 100 * random() - 50;
    return [t, t];
  }),
  // On one vertical line, where the extremes are decided by y.
  vertical: (n, random) => floatPairs(n, () => [5, 100 * random()]),
};

// > 0 when c lies left of the directed line a -> b, in 64-bit arithmetic.
function orientation(a, b, c) {
  return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

// The corners of the convex hull of [[x, y], ...] by the monotone chain with
// the orientation above, clockwise (y up) from the smallest x, then smallest
// y; collinear and repeated points are left out, so one distinct point gives
// one corner and points on one line their two ends.
function exactHullCorners(points) {
  const sorted = [...points].sort((p, q) => p[0] - q[0] || p[1] - q[1]);
  const chain = (ordered) => {
    const corners = [];
    for (const p of ordered) {
      while (corners.length >= 2 && orientation(corners.at(-2), corners.at(-1), p) <= 0) corners.pop();
      if (corners.length === 0 || corners.at(-1)[0] !== p[0] || corners.at(-1)[1] !== p[1]) corners.push(p);
    }
    return corners;
  };
  // Counter-clockwise: the lower chain left to right, then the upper chain.
  const lower = chain(sorted);
  const upper = chain([...sorted].reverse());
  const counterClockwise = [...lower.slice(0, -1), ...upper.slice(0, -1)];
  if (counterClockwise.length === 0) return lower;
  return [counterClockwise[0], ...counterClockwise.slice(1).reverse()];
}

// Squared distance from p to the segment a-b.
function sqSegmentDistance(p, a, b) {
  const d = [b[0] - a[0], b[1] - a[1]];
  const length = d[0] * d[0] + d[1] * d[1];
  const t = length === 0 ? 0 : Math.max(0, Math.min(1, ((p[0] - a[0]) * d[0] + (p[1] - a[1]) * d[1]) / length));
  const q = [a[0] + t * d[0], a[1] + t * d[1]];
  return (p[0] - q[0]) ** 2 + (p[1] - q[1]) ** 2;
}

// Largest side of the points' bounding box.
function extentOf(points) {
  const low = [Infinity, Infinity];
  const high = [-Infinity, -Infinity];
  for (const p of points) {
    for (const axis of [0, 1]) {
      low[axis] = Math.min(low[axis], p[axis]);
      high[axis] = Math.max(high[axis], p[axis]);
    }
  }
  return points.length === 0 ? 0 : Math.max(high[0] - low[0], high[1] - low[1]);
}

// Compares two convex polygons given clockwise from the same first corner:
// the corners they share must come in the same order, and each corner of
// one that the other lacks must lie within `tolerance` of the other's
// boundary between the shared corners around it. Returns "" when they agree,
// else what differs.
function compareCorners(actual, expected, tolerance) {
  const key = ([x, y]) => `${x},${y}`;
  const positionInExpected = new Map(expected.map((p, k) => [key(p), k]));
  const shared = [];
  actual.forEach((p, k) => {
    if (positionInExpected.has(key(p))) shared.push([k, positionInExpected.get(key(p))]);
  });
  if (shared.length === 0 || shared[0][0] !== 0 || shared[0][1] !== 0) return 'the first corners differ';
  for (let s = 1; s < shared.length; ++s)
    if (shared[s][1] <= shared[s - 1][1]) return `shared corner ${key(actual[shared[s][0]])} out of order`;
  const sqTolerance = tolerance * tolerance;
  // The chain of `polygon` from index `from` to index `to` (to may be its
  // length, for the closing corner).
  const chainOf = (polygon, from, to) =>
    [...polygon.slice(from, to + 1), ...(to === polygon.length ? [polygon[0]] : [])];
  const within = (p, chain) =>
    chain.slice(1).some((end, k) => sqSegmentDistance(p, chain[k], end) <= sqTolerance);
  const bounds = [...shared, [actual.length, expected.length]];
  for (let s = 0; s + 1 < bounds.length; ++s) {
    const [a0, e0] = bounds[s];
    const [a1, e1] = bounds[s + 1];
    for (let k = a0 + 1; k < a1; ++k)
      if (!within(actual[k], chainOf(expected, e0, e1))) return `extra corner ${key(actual[k])}`;
    for (let k = e0 + 1; k < e1; ++k)
      if (!within(expected[k], chainOf(actual, a0, a1))) return `missing corner ${key(expected[k])}`;
  }
  return '';
}

// qconvex's corners of the points of a Float32Array, clockwise from the
// smallest x, then smallest y. Each float is printed as the shortest decimal
// of its 64-bit value, so qhull reads the same numbers.
function qconvexCorners(floats) {
  const lines = [`2 ${floats.length / 2}`];
  for (let k = 0; k < floats.length; k += 2) lines.push(`${floats[k]} ${floats[k + 1]}`);
  const output = execFileSync('qconvex', ['Fx'], { input: lines.join('\n'), encoding: 'utf8', maxBuffer: 1 << 28 });
  const indices = output.trim().split(/\s+/).slice(1).map(Number);
  return exactHullCorners(indices.map((i) => [floats[2 * i], floats[2 * i + 1]]));
}

module.exports = {
  volcore, runHull, pairs, randomSource, POINT_SETS, orientation, exactHullCorners, sqSegmentDistance, extentOf,
  compareCorners, qconvexCorners,
};
