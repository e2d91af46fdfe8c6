'use strict';
// convexHull from JS: worked cases, the entries of both hull calls and their
// refusals, progress, properties on seeded point sets against an exact
// monotone chain hull written in hulls.js, and qconvex as a peer.
const test = require('node:test');
const assert = require('node:assert/strict');
const {
  volcore, runHull, pairs, randomSource, POINT_SETS, orientation, exactHullCorners, extentOf, compareCorners,
  qconvexCorners,
} = require('./hulls.js');

const hullOf = async (...args) => pairs((await runHull('convexHull', ...args)).result.hull);
const convexHullOf = (points) => hullOf(Float32Array.from(points.flat()));

test('worked cases give their hulls clockwise from the leftmost point', async () => {
  const cases = [
    ['square', [[0, 0], [1, 0], [1, 1], [0, 1]], [[0, 0], [0, 1], [1, 1], [1, 0]]],
    ['triangle', [[0, 0], [2, 0], [1, 1]], [[0, 0], [1, 1], [2, 0]]],
    ['point on an edge', [[0, 0], [2, 0], [2, 2], [0, 2], [1, 0]], [[0, 0], [0, 2], [2, 2], [2, 0]]],
    ['collinear points', [[0, 0], [1, 1], [2, 2]], [[0, 0], [2, 2]]],
    ['single point', [[3, -4]], [[3, -4], [3, -4]]],
    ['coinciding points', [[1, 1], [1, 1], [1, 1]], [[1, 1], [1, 1]]],
    ['leftmost tie: smallest y', [[0, 1], [0, 0], [1, 5]], [[0, 0], [0, 1], [1, 5]]],
    ['rightmost tie: largest y', [[2, 0], [2, 1], [0, 0]], [[0, 0], [2, 1], [2, 0]]],
    ['repeated extremes listed once', [[0, 0], [5, 1], [0, 0], [5, 1], [2, -3]], [[0, 0], [5, 1], [2, -3]]],
    ['corner given twice', [[0, 0], [1, 0], [1, 1], [0, 1], [1, 1]], [[0, 0], [0, 1], [1, 1], [1, 0]]],
    // The first of the points farthest from the chord (0,0)-(4,0) is the
    // middle of the top edge, parallel to the chord: it stays a vertex.
    ['middle of an edge parallel to the chord found first', [[0, 0], [4, 0], [2, 2], [1, 2], [3, 2]],
      [[0, 0], [1, 2], [2, 2], [3, 2], [4, 0]]],
    ['end of that edge found first', [[0, 0], [4, 0], [1, 2], [2, 2], [3, 2]], [[0, 0], [1, 2], [3, 2], [4, 0]]],
  ];
  for (const [name, points, expected] of cases) assert.deepEqual(await convexHullOf(points), expected, name);
});

test('the result holds hull and then success', async () => {
  for (const method of ['convexHull', 'concaveHull']) {
    const { result } = await runHull(method, new Float32Array([0, 0, 1, 0, 0, 1]));
    assert.deepEqual(Object.keys(result), ['hull', 'success'], method);
    assert.ok(result.hull instanceof Float32Array && result.success === true, method);
  }
});

test('the entries refuse bad arguments with their own texts', () => {
  const callbacks = [() => assert.fail('no job may run'), () => {}];
  const notFloats = 'The points parameter must be a Float32Array !';
  const common = [
    ['a plain array', [[0, 0, 1, 1]], notFloats],
    ['a string', ['0 0 1 1'], notFloats],
    ['undefined', [undefined], notFloats],
    ['a Float64Array', [new Float64Array([0, 0, 1, 1])], notFloats],
    ['an Int32Array', [new Int32Array([0, 0, 1, 1])], notFloats],
    ['a Uint16Array', [new Uint16Array(8)], notFloats],
    ['a BigInt64Array', [new BigInt64Array(2)], notFloats],
    ['a DataView', [new DataView(new ArrayBuffer(8))], 'Invalid argument'],
    ['an empty Float32Array', [new Float32Array(0)], 'No point extracted ! Aborting ...'],
    ['an odd length', [new Float32Array(3)], 'The number of element in array must be pair !'],
  ];
  const cases = [
    ['convexHull', 'two arguments', [], 'Method needs 3 parameters !'],
    ['concaveHull', 'two arguments', [], 'Method needs at least 3 parameters !'],
    ['concaveHull', 'a string as concavity', [new Float32Array(4), '2'], 'A number was expected'],
    ['concaveHull', 'a string as length threshold', [new Float32Array(4), 2, 'long'], 'A number was expected'],
    ...common.flatMap(([name, args, message]) =>
      ['convexHull', 'concaveHull'].map((method) => [method, name, args, message])),
  ];
  for (const [method, name, args, message] of cases) {
    assert.throws(() => new volcore.Geometry()[method](...callbacks, ...args), { message }, `${method}: ${name}`);
  }
  // The callbacks are taken unchecked: a completion that is no function
  // fails in Node-API when the job is made.
  for (const method of ['convexHull', 'concaveHull'])
    assert.throws(() => new volcore.Geometry()[method](1, null, new Float32Array(2)), { message: 'Invalid argument' });
});

test('float bytes in any byte array are read, and extra arguments are ignored', async () => {
  const floats = new Float32Array([9, 9, 0, 0, 2, 0, 1, 1, 9, 9]);
  const points = floats.subarray(2, 8);
  const expected = [[0, 0], [1, 1], [2, 0]];
  const cases = [
    ['a Float32Array at an offset', [points]],
    ['a Node Buffer', [Buffer.from(points.buffer, points.byteOffset, points.byteLength)]],
    ['a Uint8Array at an offset', [new Uint8Array(points.buffer, points.byteOffset, points.byteLength)]],
    ['an Int8Array', [new Int8Array(points.slice().buffer)]],
    ['arguments past the third', [points, 'ignored', {}]],
  ];
  for (const [name, args] of cases) assert.deepEqual(await hullOf(...args), expected, name);
  // The concave hull reads its fourth and fifth arguments only.
  const concave = await runHull('concaveHull', points, 2, 0, 'ignored');
  assert.deepEqual(pairs(concave.result.hull), expected);
  // Without a progress callback the result still comes.
  const result = await new Promise((resolve) => new volcore.Geometry().convexHull(resolve, null, points));
  assert.deepEqual(pairs(result.hull), expected);
});

test('progress: 50 then 100 for the convex hull, 100 only for the concave hull', async () => {
  const points = POINT_SETS.uniform(100000, randomSource(7));
  const convex = await runHull('convexHull', points);
  // A value may be dropped while the JS thread is busy, never the last one.
  assert.deepEqual(convex.progress, [50, 100].filter((value) => convex.progress.includes(value)));
  assert.equal(convex.progress.at(-1), 100);
  assert.deepEqual((await runHull('concaveHull', points)).progress, [100]);
});

test('non-finite and extreme coordinates give a hull of input points', async () => {
  const max = 3.4028234663852886e38;
  const tiny = 1.401298464324817e-45;
  const cases = [
    ['NaN first', [NaN, 0, 1, 1, 2, 0, 1, -1]],
    ['NaN inside', [0, 0, NaN, NaN, 1, 1, 2, 0]],
    ['infinities', [Infinity, 0, -Infinity, 0, 0, Infinity, 0, -Infinity, 1, 1]],
    ['the largest floats, whose products overflow', [max, max, -max, -max, max, -max, -max, max, 0, 0]],
    ['denormal floats', [tiny, 0, 0, tiny, -tiny, 0, 0, -tiny]],
  ];
  for (const [name, floats] of cases) {
    const inputs = new Set(pairs(floats).map(String));
    for (const method of ['convexHull', 'concaveHull']) {
      const { result } = await runHull(method, Float32Array.from(floats));
      assert.ok(result.success && result.hull.length >= 4, `${method}: ${name}`);
      assert.ok(pairs(result.hull).every((p) => inputs.has(String(p))), `${method}: ${name}`);
    }
  }
});

// The hull of `floats` (found by convexHull as `hull`) is convex, clockwise,
// starts at the leftmost point, holds every point and has the corners of the
// exact hull, with a tolerance of 1e-5 of the points' extent. Returns "" or
// what fails.
function convexHullFault(floats, hullFloats) {
  const points = pairs(floats);
  const hull = pairs(hullFloats);
  const tolerance = 1e-5 * extentOf(points);
  const key = ([x, y]) => `${x},${y}`;
  const inputs = new Set(points.map(key));
  if (!hull.every((p) => inputs.has(key(p)))) return 'a vertex is not an input point';
  const leftmost = points.reduce((best, p) => (p[0] < best[0] || (p[0] === best[0] && p[1] < best[1]) ? p : best));
  if (key(hull[0]) !== key(leftmost)) return `starts at ${key(hull[0])}, not at the leftmost point`;
  if (inputs.size === 1) return hull.length === 2 && key(hull[1]) === key(leftmost) ? '' : 'one point, not twice';
  if (new Set(hull.map(key)).size !== hull.length) return 'a vertex repeats';
  const edge = (k) => [hull[k], hull[(k + 1) % hull.length]];
  const leftOf = ([a, b], p) => orientation(a, b, p) / Math.hypot(b[0] - a[0], b[1] - a[1]);
  for (let k = 0; hull.length > 2 && k < hull.length; ++k)
    if (leftOf(edge(k), hull[(k + 2) % hull.length]) > tolerance) return `turns left after ${key(edge(k)[1])}`;
  const area = hull.reduce((sum, p, k) => sum + orientation([0, 0], p, edge(k)[1]), 0);
  if (hull.length > 2 && !(area < 0)) return 'not clockwise';
  // Every point is a convex combination of the exact corners, and each of
  // those is a vertex or lies within the tolerance of the convex polygon's
  // boundary: so it holds every point.
  return compareCorners(hull, exactHullCorners(points), tolerance);
}

test('on seeded point sets the hull is convex, clockwise, holds every point and has the exact corners', async () => {
  for (const [name, generate] of Object.entries(POINT_SETS)) {
    for (const [seed, count] of [1, 2, 3, 7, 100, 5000, 100000].entries()) {
      const floats = generate(count, randomSource(seed + 1));
      const { result } = await runHull('convexHull', floats);
      assert.equal(convexHullFault(floats, result.hull), '', `${name}, ${count} points`);
    }
  }
});

test('the hull has the corners of qconvex on the bunny seen from above and on a million points', async () => {
  const { positions } = require('bunny');
  const clouds = [
    ['bunny', Float32Array.from(positions.flatMap(([x, y]) => [x, y]))],
    ['a million points in a disc', POINT_SETS.disc(1000000, randomSource(1234))],
  ];
  for (const [name, floats] of clouds) {
    const hull = pairs((await runHull('convexHull', floats)).result.hull);
    const tolerance = 1e-5 * extentOf(pairs(floats));
    assert.equal(compareCorners(hull, qconvexCorners(floats), tolerance), '', name);
  }
});

test('at huge coordinates the hull holds every point and has the corners of qconvex', async () => {
  // Spans past about 1.8e19 overflow products of float coordinates: uniform
  // sets over the float range, and points crowded near its corners.
  const sets = [
    ['uniform in +-1e30', (random) => 1e30 * (2 * random() - 1)],
    ['uniform in +-5e29', (random) => 5e29 * (2 * random() - 1)],
    ['uniform in +-3.3e38', (random) => 3.3e38 * (2 * random() - 1)],
    ['near +-3e38', (random) => (random() < 0.5 ? -1 : 1) * (3e38 + 1e37 * (2 * random() - 1))],
  ];
  for (const [k, [name, coordinate]] of sets.entries()) {
    const random = randomSource(k + 34);
    const floats = Float32Array.from({ length: 4000 }, () => coordinate(random));
    const { result } = await runHull('convexHull', floats);
    assert.equal(result.success, true, name);
    assert.equal(convexHullFault(floats, result.hull), '', name);
    const tolerance = 1e-5 * extentOf(pairs(floats));
    assert.equal(compareCorners(pairs(result.hull), qconvexCorners(floats), tolerance), '', `${name}: qconvex`);
  }
});
