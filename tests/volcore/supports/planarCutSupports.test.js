'use strict';
// getSupportFromPlanarCut from JS: supports spaced along the outline where a
// plane cuts a prepared mesh. A torus cut through its middle (two loops) against
// a cut outline and arc lengths computed here; the path types on one loop and
// on two separate cubes; the cut point; the entry's checks; and the
// refusals: a step not above 0 or too small for the outlines' length, a
// Geometry never prepared or prepared over no triangle, a tree of other
// buffers, component ids of another mesh.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadAddon, runQueued } = require('../../support/addons.js');
const { box, merged, torus, toBuffers } = require('../../support/meshes.js');

const volcore = loadAddon('volcore');
volcore.setDebug(false, false);
const f32 = Math.fround;

const FAILURE = 'SupportFromPlanarCutAsyncWorker error : Cpp exception';
const UNIT = { x: 1, y: 1, z: 1 };
const UP = { x: 0, y: 0, z: 1 };
const ORIGIN = { x: 0, y: 0, z: 0 };

const sub = (a, b) => [a[0] - b[0], a[1] - b[1], a[2] - b[2]];
const dot = (a, b) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const distance = (a, b) => Math.hypot(...sub(a, b));
const rows = (paths) => paths.map((path) => path.map(({ x, y, z }) => [x, y, z]));

async function prepare(geometry, mesh, buildTree = true) {
  const { result } = await runQueued(geometry, 'prepare', mesh.position, mesh.index, buildTree, false);
  assert.equal(result.success, true, result.error);
  return geometry;
}

// Runs the operation; the progress callback must never be called. A success
// has its keys in order and as many normals as points, path for path.
async function planarCut(geometry, mesh, { point, normal = UP, scale = UNIT, type, step, cut = ORIGIN }) {
  const { result, progress } = await runQueued(geometry, 'getSupportFromPlanarCut', mesh.position, mesh.index, point,
    normal, scale, type, step, cut);
  assert.deepEqual(progress, []);
  if (result.success) {
    assert.deepEqual(Object.keys(result), ['supportPoints', 'supportNormals', 'success']);
    assert.deepEqual(result.supportNormals.map((p) => p.length), result.supportPoints.map((p) => p.length));
  }
  return result;
}

// The crossings of the horizontal plane at height h with every face, as
// segments in doubles, each with its face's unit normal (no corner of the
// meshes cut here lies on the plane).
function cutSegments(mesh, h) {
  const positions = new Float32Array(mesh.position);
  const indices = new Int32Array(mesh.index);
  const segments = [];
  for (let t = 0; t < indices.length; t += 3) {
    const p = [0, 1, 2].map((k) => Array.from(positions.subarray(3 * indices[t + k], 3 * indices[t + k] + 3)));
    const ends = [];
    for (const [a, b] of [[0, 1], [1, 2], [2, 0]]) {
      const da = p[a][2] - h;
      const db = p[b][2] - h;
      if (da * db < 0) ends.push(p[a].map((c, k) => c + ((p[b][k] - c) * da) / (da - db)));
    }
    if (ends.length === 2) segments.push(ends);
  }
  return segments;
}

// Where q falls on a closed loop of segments around the Z axis: its distance
// to the loop and its arc length from the loop's point at angle -pi,
// counterclockwise; with the loop's length.
function loopOf(segments) {
  const angle = ([x, y]) => Math.atan2(y, x);
  const ordered = segments
    .map(([a, b]) => (angle(a) <= angle(b) || angle(a) - angle(b) > Math.PI ? [a, b] : [b, a]))
    .sort((s, t) => angle(s[0]) - angle(t[0]));
  const starts = [];
  let length = 0;
  for (const [a, b] of ordered) {
    starts.push(length);
    length += distance(a, b);
  }
  const locate = (q) => {
    let best = { distance: Infinity, arc: 0 };
    ordered.forEach(([a, b], k) => {
      const ab = sub(b, a);
      const u = Math.min(1, Math.max(0, dot(sub(q, a), ab) / dot(ab, ab)));
      const d = distance(q, a.map((c, i) => c + u * ab[i]));
      if (d < best.distance) best = { distance: d, arc: starts[k] + u * Math.sqrt(dot(ab, ab)) };
    });
    return best;
  };
  return { length, locate };
}

// The samples of a path lie on the loop, each spacing (measured along the
// loop) away from the one before.
function assertEvenlySpacedOn(loop, path, spacing) {
  let previous;
  for (const q of path) {
    const { distance: off, arc } = loop.locate(q);
    assert.ok(off <= 1e-4, `${q} is ${off} off the cut outline`);
    if (previous !== undefined) {
      const along = (((arc - previous) % loop.length) + loop.length) % loop.length;
      assert.ok(Math.abs(Math.min(along, loop.length - along) - spacing) <= 1e-3, `step ${along} at ${q}`);
    }
    previous = arc;
  }
}

// A torus around Z (ring radius 10, tube radius 3) cut through its middle,
// just between two rows of its vertices: an outer loop of radius about 13
// and an inner one of about 7.
const TORUS = torus(10, 3);
const MIDDLE = f32(0.05);
const torusLoops = (() => {
  const segments = cutSegments(TORUS, MIDDLE);
  const radius = ([a]) => Math.hypot(a[0], a[1]);
  return {
    outer: loopOf(segments.filter((s) => radius(s) > 10)),
    inner: loopOf(segments.filter((s) => radius(s) < 10)),
  };
})();
const preparedTorus = prepare(new volcore.Geometry(), TORUS);

// The normals are the faces' unit normals, across the tube at the point.
function assertNormalsAcrossTheTube(points, normals) {
  const sides = points.map((p, k) => {
    const r = Math.hypot(p[0], p[1]);
    const outward = [p[0] - (10 * p[0]) / r, p[1] - (10 * p[1]) / r, p[2]].map((c) => c / 3);
    assert.ok(Math.abs(Math.hypot(...normals[k]) - 1) <= 1e-5);
    assert.ok(Math.abs(dot(normals[k], outward)) >= 0.95, `normal ${normals[k]} at ${p}`);
    return Math.sign(dot(normals[k], outward));
  });
  assert.equal(new Set(sides).size, 1);
}

test('type 3 on a torus cut through its middle: both loops, evenly spaced on the plane and the outline', async () => {
  const geometry = await preparedTorus;
  const result = await planarCut(geometry, TORUS, { point: { x: 0, y: 0, z: MIDDLE }, type: 3, step: 2 });
  assert.equal(result.success, true, result.error);
  const paths = rows(result.supportPoints);
  const normals = rows(result.supportNormals);
  assert.equal(paths.length, 2);
  for (const [k, path] of paths.entries()) {
    for (const q of path) assert.ok(Math.abs(q[2] - MIDDLE) <= 1e-5, `${q} is off the plane`);
    const loop = Math.hypot(path[0][0], path[0][1]) > 10 ? torusLoops.outer : torusLoops.inner;
    const steps = Math.trunc(loop.length / 2);
    // A closed loop: its first sample again at its end (or a sample that
    // float rounding placed within the spacing's tolerance of it).
    assert.equal(path.length, steps + 1);
    assert.ok(distance(path[0], path[steps]) <= 1e-3);
    assertEvenlySpacedOn(loop, path, loop.length / steps);
    assertNormalsAcrossTheTube(path, normals[k]);
  }
  assert.notEqual(Math.hypot(...paths[0][0].slice(0, 2)) > 10, Math.hypot(...paths[1][0].slice(0, 2)) > 10);
});

test('type 1 with the plane point on the outer loop: that loop alone, from the point, without it', async () => {
  const geometry = await preparedTorus;
  // The middle of a segment of the outer loop, as float32.
  const [a, b] = cutSegments(TORUS, MIDDLE).find(([s]) => Math.hypot(s[0], s[1]) > 10 && s[0] > 5 && s[1] > 5);
  const onLoop = a.map((c, k) => f32((c + b[k]) / 2));
  const point = { x: onLoop[0], y: onLoop[1], z: onLoop[2] };
  const result = await planarCut(geometry, TORUS, { point, type: 1, step: 2 });
  assert.equal(result.success, true, result.error);
  const paths = rows(result.supportPoints);
  assert.equal(paths.length, 1);
  const [path] = paths;
  const loop = torusLoops.outer;
  const steps = Math.trunc(loop.length / 2);
  // The loop runs from the point around and back to it; both ends go.
  assert.equal(path.length, steps - 1);
  for (const q of path) assert.ok(distance(q, onLoop) >= 1, `${q} next to the plane point`);
  assertEvenlySpacedOn(loop, [onLoop, ...path, onLoop], loop.length / steps);
});

// Two cubes side by side, cut at half height: two square loops of length 40.
const CUBES = merged([box([0, 0, 0], [10, 10, 10]), box([20, 0, 0], [30, 10, 10])]);
const preparedCubes = prepare(new volcore.Geometry(), CUBES);
const NEAR_FIRST_CUBE = { x: -1, y: 5, z: 5 };

test('path types on two separate cubes: 3 cuts both, 2 the cube nearest the point, other values act as 2',
  async () => {
    const geometry = await preparedCubes;
    const cutWith = (type) => planarCut(geometry, CUBES, { point: NEAR_FIRST_CUBE, type, step: 2 });
    const whole = await cutWith(3);
    assert.equal(whole.success, true, whole.error);
    const wholePaths = rows(whole.supportPoints);
    assert.equal(wholePaths.length, 2);
    assert.deepEqual(wholePaths.map((path) => path.every(([x]) => x <= 10)).sort(), [false, true]);
    for (const path of wholePaths) assert.equal(path.length, 21);

    const nearest = await cutWith(2);
    assert.equal(nearest.success, true, nearest.error);
    const [path, ...others] = rows(nearest.supportPoints);
    assert.equal(others.length, 0);
    assert.equal(path.length, 21);
    for (const [x, y, z] of path) {
      assert.ok(x >= -1e-5 && x <= 10 + 1e-5 && y >= -1e-5 && y <= 10 + 1e-5 && Math.abs(z - 5) <= 1e-5);
      // On the square's outline.
      assert.ok(Math.min(x, 10 - x, y, 10 - y) <= 1e-5, `${[x, y]} inside the square`);
    }
    // Compared unsigned: -1 is not a type through the point.
    for (const type of [7, -1, 2 ** 31 - 1]) assert.deepEqual(await cutWith(type), nearest, `type ${type}`);
  });

test('the normal is taken as its direction; a zero normal cuts nothing', async () => {
  const geometry = await preparedCubes;
  const unit = await planarCut(geometry, CUBES, { point: NEAR_FIRST_CUBE, type: 2, step: 2 });
  const long = await planarCut(geometry, CUBES,
    { point: NEAR_FIRST_CUBE, normal: { x: 0, y: 0, z: 5 }, type: 2, step: 2 });
  assert.deepEqual(long, unit);
  const zero = await planarCut(geometry, CUBES, { point: NEAR_FIRST_CUBE, normal: ORIGIN, type: 3, step: 2 });
  assert.deepEqual(zero, { supportPoints: [], supportNormals: [], success: true });
});

test('the step is measured in the scale: a uniform factor divides it by its size, whatever its sign', async () => {
  const geometry = await preparedCubes;
  const cutWith = (scale, step) => planarCut(geometry, CUBES, { point: NEAR_FIRST_CUBE, type: 3, step, scale });
  const unit = await cutWith(UNIT, 2);
  assert.equal(unit.success, true, unit.error);
  assert.deepEqual(unit.supportPoints.map((path) => path.length), [21, 21]);
  for (const factor of [2, 0.5, 1000]) {
    const enlarged = await cutWith({ x: factor, y: factor, z: factor }, 2 * factor);
    assert.deepEqual(enlarged, unit, `x${factor}`);
    const mirrored = await cutWith({ x: -factor, y: -factor, z: -factor }, 2 * factor);
    assert.deepEqual(mirrored, enlarged, `x${-factor}`);
  }
  // Unequal factors: lengths are measured on the scaled coordinates, alike
  // under a mirror (where a coordinate 0 may come back as -0).
  const uneven = await cutWith({ x: 1, y: 2, z: 2 }, 4);
  assert.equal(uneven.success, true, uneven.error);
  assert.ok(uneven.supportPoints.flat().length > 0);
  const zeroesAlike = (result) => JSON.parse(JSON.stringify(result));
  assert.deepEqual(zeroesAlike(await cutWith({ x: -1, y: 2, z: -2 }, 4)), zeroesAlike(uneven));
});

test('type 0 keeps the stretch from the plane point to the cut point, the shorter way round', async () => {
  const geometry = await preparedCubes;
  // On the first cube's loop, 10 from the point either way round.
  const point = { x: 4, y: 0, z: 5 };
  for (const cut of [{ x: 10, y: 4, z: 5 }, { x: 0, y: 6, z: 5 }]) {
    const result = await planarCut(geometry, CUBES, { point, type: 0, step: 2, cut });
    assert.equal(result.success, true, result.error);
    const [path, ...others] = rows(result.supportPoints);
    assert.equal(others.length, 0);
    // Five steps of 2; the plane point itself is dropped.
    assert.equal(path.length, 5);
    assert.ok(distance(path[4], [cut.x, cut.y, cut.z]) <= 1e-5, `ends at ${path[4]}`);
    const fromPoint = path.map((q) => Math.abs(q[0] - point.x) + Math.abs(q[1] - point.y));
    for (const [k, d] of fromPoint.entries()) assert.ok(Math.abs(d - 2 * (k + 1)) <= 1e-4, `${path[k]}`);
  }
});

test('the entry: a wrong argument answers the checker message; a point without its numbers throws', () => {
  const geometry = new volcore.Geometry();
  const never = () => assert.fail('the job ran');
  const args = (step, cut) => [CUBES.position, CUBES.index, NEAR_FIRST_CUBE, UP, UNIT, 3, step, cut, never, never];
  assert.equal(geometry.getSupportFromPlanarCut(...args('2', ORIGIN)),
    "Geometry3D.SupportFromPlanarCutAsyncWorker : Expected a 'number' as 7 arguments, but got a 'string'");
  assert.equal(geometry.getSupportFromPlanarCut(...args(2, ORIGIN).slice(0, 9)),
    'Geometry3D.SupportFromPlanarCutAsyncWorker : Expected 10 arguments, but got 9');
  assert.throws(() => geometry.getSupportFromPlanarCut(...args(2, { x: 0, y: 0 })));
});

test('a step not above 0 or too small, and a Geometry without a tree of triangles, fail the job', async () => {
  const geometry = await preparedCubes;
  for (const step of [0, -2, NaN, Infinity, -Infinity, 1e39]) {
    const result = await planarCut(geometry, CUBES, { point: NEAR_FIRST_CUBE, type: 3, step });
    assert.deepEqual(result, { success: false,
      error: 'SupportFromPlanarCutAsyncWorker error : the step must be a finite number above 0' }, `step ${step}`);
  }
  // Each cube's loop alone stays within the samples one path may take
  // (2^20), both together do not.
  const tooSmall = await planarCut(geometry, CUBES, { point: NEAR_FIRST_CUBE, type: 3, step: 40 / 600000 });
  assert.deepEqual(tooSmall, { success: false, error: FAILURE });
  const unprepared = await planarCut(new volcore.Geometry(), CUBES, { point: NEAR_FIRST_CUBE, type: 3, step: 2 });
  assert.deepEqual(unprepared, { success: false, error: FAILURE });
  // Prepared, but over no triangle: the tree is empty.
  const empty = toBuffers([], []);
  const emptyTree = await prepare(new volcore.Geometry(), empty);
  assert.deepEqual(await planarCut(emptyTree, empty, { point: NEAR_FIRST_CUBE, type: 3, step: 2 }),
    { success: false, error: FAILURE });
});

test('a tree or component ids made from other buffers fail the job instead of reading them', async () => {
  // The same counts, other positions: the tree's boxes say nothing of them.
  const moved = merged([box([0, 0, 0], [10, 10, 10]), box([40, 0, 0], [50, 10, 10])]);
  const other = await planarCut(await preparedCubes, moved, { point: NEAR_FIRST_CUBE, type: 3, step: 2 });
  assert.deepEqual(other, { success: false, error: FAILURE });

  // A tree of these buffers, then the components of a single cube.
  const geometry = await prepare(new volcore.Geometry(), CUBES);
  await prepare(geometry, box([0, 0, 0], [10, 10, 10]), false);
  const mixed = await planarCut(geometry, CUBES, { point: NEAR_FIRST_CUBE, type: 3, step: 2 });
  assert.deepEqual(mixed, { success: false, error: FAILURE });
});
