'use strict';
// The planar cut protocol from JS, up to the caps and their validity:
// planarCutInitialisation, planarCutSetPlane, planarCutUpdateMeshCaps,
// planarCutSetCapsSelection and planarCutClear on generated models (cube,
// hollow cube, torus, an arch, two cubes under a bounded plane), the entries'
// checks, the refusals (indices past the vertices, a selection shorter than
// the caps, a topology cache rebuilt for another mesh), buffers dropped
// between calls and overlapping calls, and the log lines. The bunny against an
// independent section is in capsOracle.test.js.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadAddon, runQueued, stdoutOfScript } = require('../../support/addons.js');
const { box, merged, torus, toBuffers, translation } = require('../../support/meshes.js');

const volcore = loadAddon('volcore');
volcore.setDebug(false, false);

const IDENTITY = translation();
const noop = () => {};

// A square plane mesh of two triangles around `origin`, spanned by the unit
// vectors u and v (its normal is u × v), of half side `half`.
function planeMesh(origin, u, v, half = 100) {
  const corner = (a, b) => origin.map((o, i) => o + half * (a * u[i] + b * v[i]));
  return toBuffers([...corner(-1, -1), ...corner(1, -1), ...corner(1, 1), ...corner(-1, 1)], [0, 1, 2, 0, 2, 3]);
}
const X = [1, 0, 0];
const Y = [0, 1, 0];
const Z = [0, 0, 1];
const horizontal = (z, half) => planeMesh([0, 0, z], X, Y, half);

// A closed prism: the polygon (counter-clockwise [x, y] points) with its
// triangles (counter-clockwise index triples) extruded from z0 to z1.
function prism(polygon, triangles, z0, z1) {
  const n = polygon.length;
  const positions = [];
  for (const z of [z0, z1]) for (const [x, y] of polygon) positions.push(x, y, z);
  const indices = [];
  for (const [a, b, c] of triangles) indices.push(a, c, b, n + a, n + b, n + c);
  for (let a = 0; a < n; ++a) {
    const b = (a + 1) % n;
    indices.push(a, b, n + b, a, n + b, n + a);
  }
  return toBuffers(positions, indices);
}

// An arch: two legs 2 wide and 6 high (along y) under a bar, 10 wide in all,
// 4 deep (along z); LEGS cuts across both legs.
const ARCH = prism(
  [[0, 0], [2, 0], [2, 6], [8, 6], [8, 0], [10, 0], [10, 6], [10, 10], [0, 10], [0, 6]],
  [[0, 1, 2], [0, 2, 9], [9, 2, 8], [2, 3, 8], [3, 6, 8], [6, 7, 8], [3, 4, 5], [3, 5, 6]],
  0, 4);
const LEGS = planeMesh([0, 3, 0], X, Z);

// Signed volume, to make sure the generated solids face outward.
function volume(mesh) {
  const p = new Float32Array(mesh.position);
  const f = new Int32Array(mesh.index);
  let sum = 0;
  for (let t = 0; t < f.length; t += 3) {
    const [a, b, c] = [f[t], f[t + 1], f[t + 2]].map((i) => [p[3 * i], p[3 * i + 1], p[3 * i + 2]]);
    sum += a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
  }
  return sum / 6;
}

async function call(geometry, method, ...args) {
  const { result, progress } = await runQueued(geometry, method, ...args);
  assert.deepEqual(progress, []);
  return result;
}

async function succeed(geometry, method, ...args) {
  const result = await call(geometry, method, ...args);
  assert.equal(result.success, true, result.error);
  return result;
}

const initialise = (geometry, mesh, matrix = IDENTITY) =>
  succeed(geometry, 'planarCutInitialisation', mesh.position, mesh.index, matrix, false, null, null, null);
const setPlane = (geometry, plane) => succeed(geometry, 'planarCutSetPlane', plane.position, plane.index);

async function capsCount(geometry) {
  const result = await succeed(geometry, 'planarCutUpdateMeshCaps');
  assert.deepEqual(Object.keys(result), ['success', 'count']);
  return result.count;
}

async function validity(geometry, selection) {
  const result = await succeed(geometry, 'planarCutSetCapsSelection', selection);
  assert.deepEqual(Object.keys(result), ['success', 'validity']);
  assert.ok(Buffer.isBuffer(result.validity));
  return [...result.validity];
}

// A new Geometry cut by the plane: its caps count.
async function cut(mesh, plane, matrix) {
  const geometry = new volcore.Geometry();
  await initialise(geometry, mesh, matrix);
  await setPlane(geometry, plane);
  return { geometry, count: await capsCount(geometry) };
}

const CUBE = box([0, 0, 0], [10, 10, 10]);
const HOLLOW_CUBE = merged([CUBE, box([2, 2, 2], [8, 8, 8])], [1]);
const TWO_CUBES = merged([CUBE, box([20, 0, 0], [30, 10, 10])]);
const TORUS = torus(10, 3, 64, 32);
// A plane through the torus's axis, between two rings of its vertices.
const TORUS_AXIS = planeMesh([0, 0, 0], [Math.cos(0.05), Math.sin(0.05), 0], Z);

test('the generated solids face outward', () => {
  for (const [mesh, expected] of [[CUBE, 1000], [HOLLOW_CUBE, 784], [TWO_CUBES, 2000], [ARCH, 256]]) {
    assert.ok(Math.abs(volume(mesh) - expected) < 1e-3, `${volume(mesh)} != ${expected}`);
  }
  assert.ok(volume(TORUS) > 0);
});

test('caps count and validity of every cap selected, then of every cap opened', async () => {
  const cases = [
    ['cube through its middle', CUBE, horizontal(5), 1],
    ['hollow cube across both shells', HOLLOW_CUBE, horizontal(5), 1],
    ['hollow cube across its outer shell only', HOLLOW_CUBE, horizontal(1), 1],
    ['torus through its middle', TORUS, horizontal(0), 1],
    ['torus through its axis', TORUS, TORUS_AXIS, 2],
    ['arch across its legs', ARCH, LEGS, 2],
    ['arch across its bar', ARCH, planeMesh([0, 8, 0], X, Z), 1],
    ['arch along its depth', ARCH, horizontal(2), 1],
    ['two cubes under a plane over both', TWO_CUBES, horizontal(5), 2],
    ['two cubes under a plane over one', TWO_CUBES, horizontal(5, 12), 1],
    ['a plane missing the model', CUBE, horizontal(20), 0],
    // A vertex on the plane is on its first side (above): the plane through
    // the bottom face crosses nothing; the one through the top face crosses
    // every side, but the piece above would be the face alone, of no volume.
    ['a plane through the bottom face', CUBE, horizontal(0), 0],
    ['a plane through the top face', CUBE, horizontal(10), 0],
  ];
  for (const [name, mesh, plane, expected] of cases) {
    const { geometry, count } = await cut(mesh, plane);
    assert.equal(count, expected, name);
    assert.deepEqual(await validity(geometry, new Array(count).fill(true)), new Array(count).fill(1), name);
    assert.deepEqual(await validity(geometry, new Array(count).fill(false)), new Array(count).fill(0), name);
    assert.equal(await capsCount(geometry), expected, `${name}: a selection keeps the count`);
  }
});

test('opening a cap joins its sides: the caps that still separate two parts stay valid', async () => {
  // The arch cut across both legs: opening one leg joins its foot to the
  // bar, which the other leg's cap still separates from the other foot.
  const { geometry } = await cut(ARCH, LEGS);
  assert.deepEqual(await validity(geometry, [false, true]), [0, 1]);
  assert.deepEqual(await validity(geometry, [true, false]), [1, 0]);
  assert.deepEqual(await validity(geometry, [true, true]), [1, 1]);
  // Extra entries are ignored.
  assert.deepEqual(await validity(geometry, [false, true, false, false]), [0, 1]);
  // The torus through its axis: the two caps separate the same two halves,
  // so opening either leaves the other with nothing to separate.
  const { geometry: ring } = await cut(TORUS, TORUS_AXIS);
  assert.deepEqual(await validity(ring, [true, true]), [1, 1]);
  assert.deepEqual(await validity(ring, [false, true]), [0, 0]);
});

test('a new plane or a new mesh is sliced again, and two updates agree', async () => {
  const { geometry, count } = await cut(TWO_CUBES, horizontal(5));
  assert.equal(count, 2);
  assert.equal(await capsCount(geometry), 2);
  await setPlane(geometry, horizontal(5, 12));
  assert.equal(await capsCount(geometry), 1);
  // A new mesh keeps the plane.
  await initialise(geometry, CUBE);
  assert.equal(await capsCount(geometry), 1);
  await initialise(geometry, merged([CUBE, box([0, 0, 20], [10, 10, 30])]));
  assert.equal(await capsCount(geometry), 1);
  await setPlane(geometry, horizontal(25));
  assert.equal(await capsCount(geometry), 1);
  await setPlane(geometry, planeMesh([5, 5, 0], X, Z));
  assert.equal(await capsCount(geometry), 2);
});

test('the model matrix places the mesh: the count is that of the mesh moved beforehand', async () => {
  // A quarter turn about z, then a translation.
  const matrix = [0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 3, -4, 12, 1];
  const place = ([x, y, z]) => [-y + 3, x - 4, z + 12];
  const mesh = merged([CUBE, box([0, 0, 20], [10, 10, 30]), box([20, 0, 0], [30, 10, 4])]);
  const source = new Float32Array(mesh.position);
  const moved = [];
  for (let i = 0; i < source.length; i += 3) moved.push(...place([source[i], source[i + 1], source[i + 2]]));
  const movedMesh = { position: Float32Array.from(moved).buffer, index: mesh.index };
  const planes = [horizontal(14), horizontal(17, 15), horizontal(35), planeMesh([0, 5, 0], X, Z),
    planeMesh([0, 25, 0], X, Z)];
  const counts = [];
  for (const plane of planes) {
    const placed = await cut(mesh, plane, matrix);
    const reference = await cut(movedMesh, plane);
    assert.equal(placed.count, reference.count);
    counts.push(reference.count);
  }
  assert.deepEqual(counts, [2, 1, 1, 2, 1]);
});

test('calls before any initialisation and after a clear find no caps', async () => {
  const geometry = new volcore.Geometry();
  assert.equal(await capsCount(geometry), 0);
  assert.deepEqual(await validity(geometry, []), []);
  await succeed(geometry, 'planarCutClear');
  await setPlane(geometry, horizontal(5));
  assert.equal(await capsCount(geometry), 0);
  await initialise(geometry, CUBE);
  assert.equal(await capsCount(geometry), 1);
  assert.deepEqual(await succeed(geometry, 'planarCutClear'), { success: true });
  // The clear dropped the mesh and the plane: the cleared plane is z = 0,
  // unbounded, which only touches the cube's bottom face.
  assert.equal(await capsCount(geometry), 0);
  await initialise(geometry, CUBE);
  assert.equal(await capsCount(geometry), 0);
  await setPlane(geometry, horizontal(5));
  assert.equal(await capsCount(geometry), 1);
});

test('a selection given before the caps are counted is lost: every cap starts selected', async () => {
  const geometry = new volcore.Geometry();
  await initialise(geometry, ARCH);
  await setPlane(geometry, LEGS);
  // The selection call counts the caps itself, after storing nothing.
  assert.deepEqual(await validity(geometry, [false, false]), [1, 1]);
  assert.deepEqual(await validity(geometry, [false, true]), [0, 1]);
  await setPlane(geometry, LEGS);
  assert.deepEqual(await validity(geometry, [false]), [1, 1]);
});

test('a selection shorter than the caps is refused and changes nothing', async () => {
  const { geometry } = await cut(ARCH, LEGS);
  assert.deepEqual(await validity(geometry, [false, true]), [0, 1]);
  for (const selection of [[true], []]) {
    const result = await call(geometry, 'planarCutSetCapsSelection', selection);
    assert.deepEqual(result, {
      success: false,
      error: `PlanarCutSetCapsSelectionWorker error : the selection has ${selection.length} entries for 2 caps`,
    });
  }
  assert.equal(await capsCount(geometry), 2);
  assert.deepEqual(await validity(geometry, [true, false]), [1, 0]);
});

test('indices past the vertices fail the initialisation and the plane, leaving the state as it was', async () => {
  const geometry = new volcore.Geometry();
  await initialise(geometry, CUBE);
  await setPlane(geometry, horizontal(5));
  const bad = (mesh, value) => {
    const index = new Int32Array(mesh.index.slice(0));
    index[4] = value;
    return { position: mesh.position, index: index.buffer };
  };
  for (const value of [8, -1, 2 ** 31 - 1]) {
    const mesh = bad(CUBE, value);
    const result = await call(geometry, 'planarCutInitialisation', mesh.position, mesh.index, IDENTITY, false, 0, 0, 0);
    assert.deepEqual(result,
      { success: false, error: 'PlanarCutInitialisationWorker error : triangle index out of range' });
    const plane = bad(horizontal(7), value === 8 ? 4 : value);
    assert.deepEqual(await call(geometry, 'planarCutSetPlane', plane.position, plane.index),
      { success: false, error: 'PlanarCutSetPlaneWorker error : triangle index out of range' });
    assert.equal(await capsCount(geometry), 1);
  }
  // A trailing partial triangle is left out, in the plane as in the mesh.
  const index = new Int32Array([...new Int32Array(CUBE.index), 0, 99]);
  await succeed(geometry, 'planarCutInitialisation', CUBE.position, index.buffer, IDENTITY, false, 0, 0, 0);
  const plane = horizontal(5);
  const planeIndex = new Int32Array([...new Int32Array(plane.index), 99]);
  await setPlane(geometry, { position: plane.position, index: planeIndex.buffer });
  assert.equal(await capsCount(geometry), 1);
});

test('the cut keeps what it needs of the buffers: dropping or transferring them changes nothing', async () => {
  const geometry = new volcore.Geometry();
  const fresh = () => merged([TWO_CUBES]);
  // Dropped and collected.
  await initialise(geometry, fresh());
  global.gc?.();
  await setPlane(geometry, horizontal(5));
  global.gc?.();
  assert.equal(await capsCount(geometry), 2);
  // Transferred away (the buffers are detached), then collected.
  const mesh = fresh();
  await initialise(geometry, mesh);
  structuredClone([mesh.position, mesh.index], { transfer: [mesh.position, mesh.index] });
  assert.equal(mesh.position.byteLength, 0);
  global.gc?.();
  await setPlane(geometry, horizontal(5, 12));
  assert.equal(await capsCount(geometry), 1);
  assert.deepEqual(await validity(geometry, [true]), [1]);
});

test('overlapping calls on one Geometry run one at a time', async () => {
  const geometry = new volcore.Geometry();
  const plane = horizontal(0);
  const calls = [];
  const start = (method, ...args) =>
    calls.push(new Promise((resolve) => assert.equal(geometry[method](...args, resolve, noop), null)));
  // The calls run in no set order: an update may come before the plane is
  // set and slice the initialisation's own plane into the torus's two caps,
  // so every selection covers two.
  for (let round = 0; round < 8; ++round) {
    start('planarCutInitialisation', TORUS.position, TORUS.index, IDENTITY, false, 0, 0, 0);
    start('planarCutSetPlane', plane.position, plane.index);
    start('planarCutUpdateMeshCaps');
    start('planarCutSetCapsSelection', [round % 2 === 0, true]);
    if (round % 4 === 3) start('planarCutClear');
  }
  for (const result of await Promise.all(calls)) assert.equal(result.success, true, result.error);
  await initialise(geometry, TORUS);
  await setPlane(geometry, plane);
  assert.equal(await capsCount(geometry), 1);
});

test('the entries check their arguments', () => {
  const geometry = new volcore.Geometry();
  const { position, index } = CUBE;
  const plane = horizontal(5);
  const checks = [
    ['planarCutSetPlane', [plane.position, plane.index, noop],
      'Geometry3D.PlanarCutSerPlane : Expected 4 arguments, but got 3'],
    ['planarCutSetPlane', [plane.position, 5, noop, noop],
      "Geometry3D.PlanarCutSerPlane : Expected a 'object' as 2 arguments, but got a 'number'"],
    ['planarCutUpdateMeshCaps', [noop], 'Geometry3D.PlanarCutUpdateMeshCapsWorker : Expected 2 arguments, but got 1'],
    ['planarCutSetCapsSelection', [true, noop, noop],
      "Geometry3D.PlanarCutSetCapsSelectionWorker : Expected a 'object' as 1 arguments, but got a 'boolean'"],
    ['planarCutClear', [noop, 1],
      "Geometry3D.PlanarCutClearWorker : Expected a 'function' as 2 arguments, but got a 'number'"],
  ];
  for (const [method, args, message] of checks) assert.equal(geometry[method](...args), message);
  // Values the entries cannot read throw and queue nothing.
  const init = (...args) => geometry.planarCutInitialisation(...args);
  const other = new volcore.Geometry();
  assert.throws(() => init(position, index, IDENTITY, true, {}, position, index, noop, noop));
  assert.throws(() => init(position, index, IDENTITY, true, other, position, 5, noop, noop));
  assert.throws(() => init(position, index, IDENTITY.slice(0, 15), false, 0, 0, 0, noop, noop));
  assert.throws(() => init(position, index, IDENTITY, 1, 0, 0, 0, noop, noop));
  assert.throws(() => init([], index, IDENTITY, false, 0, 0, 0, noop, noop));
  assert.throws(() => init(position, index, IDENTITY, false, 0, 0, 0));
  assert.throws(() => geometry.planarCutSetPlane({}, plane.index, noop, noop));
  assert.throws(() => geometry.planarCutSetCapsSelection({}, noop, noop));
  assert.throws(() => geometry.planarCutSetCapsSelection([1], noop, noop));
});

test('the initialisation takes its callbacks from arguments 7 and 8, the second mesh only when asked', async () => {
  const geometry = new volcore.Geometry();
  const other = new volcore.Geometry();
  for (const rest of [[false, 'anything', 1, {}], [true, other, CUBE.position, CUBE.index]]) {
    const result = await call(geometry, 'planarCutInitialisation', ARCH.position, ARCH.index, IDENTITY, ...rest);
    assert.deepEqual(result, { success: true });
    await setPlane(geometry, LEGS);
    assert.equal(await capsCount(geometry), 2);
  }
});

test('each call prints its step lines, set plane its origin and normal, update its count', () => {
  const meshes = JSON.stringify(require.resolve('../../support/meshes.js'));
  const script = (logging) => `
    const volcore = loadAddon('volcore');
    volcore.setDebug(false, ${logging});
    const { box, toBuffers } = require(${meshes});
    const cube = box([0, 0, 0], [10, 10, 10]);
    const plane = toBuffers([-5, -5, 4, 15, -5, 4, 15, 15, 4, -5, 15, 4], [0, 1, 2, 0, 2, 3]);
    const geometry = new volcore.Geometry();
    const steps = [
      (next) => geometry.planarCutInitialisation(cube.position, cube.index, ${JSON.stringify(IDENTITY)}, false, 0, 0, 0,
        next, () => {}),
      (next) => geometry.planarCutSetPlane(plane.position, plane.index, next, () => {}),
      (next) => geometry.planarCutUpdateMeshCaps(next, () => {}),
      (next) => geometry.planarCutSetCapsSelection([true], next, () => {}),
      (next) => geometry.planarCutClear(next, () => {}),
    ];
    const run = (i) => i < steps.length && steps[i]((result) => run(i + 1));
    run(0);`;
  assert.equal(stdoutOfScript(script(true)), [
    'Planar Cut Initialisation ---->', '<---- Planar Cut Initialisation',
    'Planar Cut Set Plane ---->', 'origin 5.000000 5.000000 4.000000', 'normal 0.000000 0.000000 1.000000',
    '<---- Planar Cut Set Plane',
    'Planar Cut Update Mesh Caps ---->', 'count 1', '<---- Planar Cut Update Mesh Caps',
    'Planar Set Caps Selection ---->', '<---- Planar Cut Set Caps Selection',
    'Planar Cut Clear ---->', '<---- Planar Cut Clear', ''].join('\n'));
  assert.equal(stdoutOfScript(script(false)), '');
});

test('a topology cache rebuilt by the Geometry for another mesh fails the update, never misread', async () => {
  // The cut shares the Geometry's topology cache; an analysis of other
  // buffers (other counts) rebuilds that cache after the initialisation.
  const geometry = new volcore.Geometry();
  await initialise(geometry, CUBE);
  await setPlane(geometry, horizontal(5));
  assert.equal(await capsCount(geometry), 1);
  await setPlane(geometry, horizontal(6));
  const { result: analysed } = await runQueued(geometry, 'analyze', TORUS.position, TORUS.index, false);
  assert.equal(analysed.success, true);
  const error = 'the model\'s topology changed since the cut was initialised';
  assert.deepEqual(await call(geometry, 'planarCutUpdateMeshCaps'),
    { success: false, error: `PlanarCutUpdateMeshCapsWorker error : ${error}`, count: -1 });
  assert.deepEqual(await call(geometry, 'planarCutSetCapsSelection', [true]),
    { success: false, error: `PlanarCutSetCapsSelectionWorker error : ${error}` });
  // A new initialisation starts over.
  await initialise(geometry, CUBE);
  assert.equal(await capsCount(geometry), 1);
});
