'use strict';
// Prints the times of flatkit's one-call clipping from JS, each beside the
// bare library call on the same paths (a test-only addon times the library's
// own calls, after converting the paths outside the timing), against the
// target of staying within 10% of it; the fastest of seven runs after a first:
// - the union of 10,000 random squares through clipperExecutePathToPolyTree,
//   and shapely's unary_union of the same squares when python3-shapely is
//   installed;
// - clipperOffsetToPolyTree of 1,000 polygons of 100 points, mitre joins.
// Run after a build: node bench/flatkit/clipping.bench.js
const { loadAddon, loadTestAddon } = require('../../tests/support/addons.js');
const {
  randomSource, pathBuffer, starPolygon, shapelyPython, runShapely,
} = require('../../tests/flatkit/clippingSupport.js');

const flatkit = loadAddon('flatkit');
const bare = loadTestAddon('flatkitbare');

const NON_ZERO = 1;

// The fastest of seven runs of each call, after a first one, the runs of the
// two interleaved so that the machine's load weighs on both alike.
function fastestInterleaved(first, second) {
  first();
  second();
  let best = [Infinity, Infinity];
  for (let k = 0; k < 7; ++k) best = [Math.min(best[0], first()), Math.min(best[1], second())];
  return best;
}

function timed(call) {
  const start = process.hrtime.bigint();
  call();
  return Number(process.hrtime.bigint() - start) / 1e6;
}

function compare(label, flatkitMs, libraryMs) {
  const ratio = flatkitMs / libraryMs;
  const verdict = ratio <= 1.1 ? 'met' : 'MISSED';
  console.log(`${label}: flatkit ${flatkitMs.toFixed(1)} ms, library ${libraryMs.toFixed(1)} ms, ` +
    `ratio ${ratio.toFixed(3)} (target <= 1.10: ${verdict})`);
}

// The time of shapely's unary_union of the squares, fastest of three, or null
// when shapely is missing.
function shapelyUnionMs(squares) {
  const script = `
import json, sys, time
from shapely.geometry import Polygon
from shapely.ops import unary_union
polygons = [Polygon(s) for s in json.load(sys.stdin)]
best = float("inf")
for _ in range(3):
    start = time.perf_counter()
    unary_union(polygons)
    best = min(best, time.perf_counter() - start)
print(best * 1000)
`;
  const python = shapelyPython();
  return python === null ? null : Number(runShapely(python, script, squares));
}

function main() {
  const random = randomSource(2406);
  const squares = Array.from({ length: 10000 }, () => {
    const [x, y] = [1e6 * random(), 1e6 * random()].map(Math.round);
    const half = Math.round(1e3 + 9e3 * random());
    return [[x - half, y - half], [x + half, y - half], [x + half, y + half], [x - half, y + half]];
  });
  const squareBuffers = squares.map(pathBuffer);
  const union = fastestInterleaved(
    () => timed(() => flatkit.clipperExecutePathToPolyTree(1, squareBuffers, true, [], true, NON_ZERO, NON_ZERO, 0)),
    () => bare.union(squareBuffers, NON_ZERO));
  compare('union of 10,000 squares', ...union);
  const shapely = shapelyUnionMs(squares);
  console.log(shapely === null ? 'shapely unary_union: python3-shapely not installed'
    : `shapely unary_union of the same squares: ${shapely.toFixed(1)} ms`);

  const polygons = Array.from({ length: 1000 }, () =>
    pathBuffer(starPolygon(random, 100, 1e6 * random(), 1e6 * random(), 5e3, 1e4)));
  const shapes = polygons.map((polygon) => [polygon]);
  const delta = 500;
  const offset = fastestInterleaved(
    () => timed(() => flatkit.clipperOffsetToPolyTree(shapes, 2, 4, false, 0, false, 0, delta, 0)),
    () => bare.offset(polygons, delta));
  compare('mitre offset of 1,000 polygons of 100 points', ...offset);
}

main();
