'use strict';
// getHollowingGeometry from JS on generated models: the inner shell of a cube
// and of a sphere against the geometry it must have (closed, consistently
// oriented, at the asked distance, of the asked volume), blockers, flip,
// the scale paths, smoothing, the progress table, the argument errors and the
// mended faults (a query tree built from other buffers, refused scales and
// grids, faces collapsed by the weld, blocker indices).
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadAddon, runQueued } = require('../../support/addons.js');
const { admesh } = require('../../support/admesh.js');
const { box, icosphere, sphere, toBuffers } = require('../../support/meshes.js');
const { treePrepare } = require('../painting/painting.js');
const { squaredDistanceToTriangle } = require('./shells.js');
const { assertClosedAndOriented, corner, volumeOf } = require('./holeChecks.js');

const volcore = loadAddon('volcore');
volcore.setDebug(false, false);

const JOB = 'GetHollowingGeometryAsyncWorker';
const cube = box([-10, -10, -10], [10, 10, 10]);
const unit = { x: 1, y: 1, z: 1 };

// The hollowing of `mesh` on `geometry` (a new Geometry unless given), in the
// eleven-argument form; resolves with { result, progress, shell }, the shell
// as typed arrays.
async function hollow(mesh, options = {}) {
  const { thickness = -2, smooth = 0, resolution = 128, scale = unit, blockers = [], flip = false } = options;
  const geometry = options.geometry ?? new volcore.Geometry();
  const { result, progress } = await runQueued(geometry, 'getHollowingGeometry', mesh.position, mesh.index, thickness,
    smooth, resolution, scale, blockers.map((b) => b.position), blockers.map((b) => b.index), flip);
  assert.equal(result.success, true, result.error);
  return { result, progress, shell: shellOf(result) };
}

const typedCopy = (buffer, Type) => new Type(Uint8Array.from(buffer).buffer);
const shellOf = (result) => ({
  positions: typedCopy(result.vertices, Float32Array),
  indices: typedCopy(result.indices, Int32Array),
});

// Closed and consistently oriented by index, and admesh (an independent
// reader) finds no disconnected or backwards edge.
function assertClosedAndOrientedShell(shell) {
  assertClosedAndOriented(shell, 'the shell');
  const report = admesh(shell, ['-e']);
  for (const label of ['Facets with 1 disconnected edge', 'Facets with 2 disconnected edges',
    'Facets with 3 disconnected edges', 'Backwards edges']) {
    assert.equal(report.number(label), 0, label);
  }
}

function extent({ positions }) {
  const min = [Infinity, Infinity, Infinity];
  const max = [-Infinity, -Infinity, -Infinity];
  for (let i = 0; i < positions.length; ++i) {
    min[i % 3] = Math.min(min[i % 3], positions[i]);
    max[i % 3] = Math.max(max[i % 3], positions[i]);
  }
  return { min, max };
}

const near = (value, expected, tolerance, what) =>
  assert.ok(Math.abs(value - expected) <= tolerance, `${what}: ${value}, expected ${expected} +- ${tolerance}`);

// The grid spacing of a box whose longest side is `side` at `resolution`.
const spacing = (side, resolution) => side / (resolution - 3);

test('a 20 mm cube hollowed at -2 is a closed, outward 16 mm cube of 4096 mm3 with its box in the result', async () => {
  const { result, progress, shell } = await hollow(cube);
  assert.deepEqual(Object.keys(result).slice(-3), ['smoothSuccess', 'hollowingHasGeometry', 'success']);
  assert.equal(result.hollowingHasGeometry, true);
  assert.equal(result.smoothSuccess, false);
  assert.deepEqual(Array.from(result.formerCenter), [0, 0, 0]);
  assert.equal(result.volume, 0);
  assertClosedAndOrientedShell(shell);
  const h = spacing(20, 128);
  const { min, max } = extent(shell);
  for (let axis = 0; axis < 3; ++axis) {
    near(min[axis], -8, h, `min ${axis}`);
    near(max[axis], 8, h, `max ${axis}`);
  }
  assert.deepEqual(Array.from(result.boundingBox.min), min);
  assert.deepEqual(Array.from(result.boundingBox.max), max);
  near(volumeOf(shell), 4096, 0.005 * 4096, 'volume');
  assert.equal(progress.at(-1), 98);
});

test('flip keeps the vertices, swaps the first two corners of every face and negates the volume', async () => {
  const { shell: plain } = await hollow(cube, { resolution: 64 });
  const { shell: flipped } = await hollow(cube, { resolution: 64, flip: true });
  assert.deepEqual(flipped.positions, plain.positions);
  const swapped = plain.indices.map((_, i) => plain.indices[i % 3 === 2 ? i : i % 3 === 0 ? i + 1 : i - 1]);
  assert.deepEqual(flipped.indices, swapped);
  near(volumeOf(flipped), -volumeOf(plain), 1e-6 * volumeOf(plain), 'volume');
});

test('a blocker sphere of radius 3 at the centre keeps a 2 mm wall around it', async () => {
  const { shell } = await hollow(cube, { blockers: [sphere(3)] });
  assertClosedAndOrientedShell(shell);
  // The cavity is the 16 mm cube less the ball of radius 3 + 2.
  near(volumeOf(shell), 4096 - (4 / 3) * Math.PI * 125, 0.01 * (4096 - 523.6), 'volume');
  let around = 0;
  for (let v = 0; v < shell.positions.length; v += 3) {
    const r = Math.hypot(shell.positions[v], shell.positions[v + 1], shell.positions[v + 2]);
    if (r > 6) continue;
    ++around;
    near(r - 3, 2, 0.01, `vertex ${v / 3} from the blocker`);
  }
  assert.ok(around > 100, `${around} vertices around the blocker`);
});

test('an empty blocker array gives the same shell in both forms; blockers need the eleven-argument form', async () => {
  const { shell: eleven } = await hollow(cube, { resolution: 40 });
  const geometry = new volcore.Geometry();
  const { result } = await runQueued(geometry, 'getHollowingGeometry', cube.position, cube.index, -2, 0, 40, unit, [],
    false);
  assert.deepEqual(shellOf(result), eleven);
  // Ten arguments with a blocker: the flip flag cannot be its index array.
  let called = false;
  assert.throws(() => geometry.getHollowingGeometry(cube.position, cube.index, -2, 0, 40, unit, [cube.position], false,
    () => { called = true; }, () => {}), /index buffers/);
  await new Promise((resolve) => setTimeout(resolve, 50));
  assert.equal(called, false);
});

test('a uniform scale hollows the unscaled mesh at thickness / x; a mirror changes nothing', async () => {
  const reference = (await hollow(cube, { thickness: -1, resolution: 48 })).shell;
  const twice = (await hollow(cube, { thickness: -2, resolution: 48, scale: { x: 2, y: 2, z: 2 } })).shell;
  assert.deepEqual(twice, reference);
  const mirrored = (await hollow(cube, { thickness: -2, resolution: 48, scale: { x: -2, y: 2, z: -2 } })).shell;
  assert.deepEqual(mirrored, reference);
});

test('x and y (and x and z) within 10 thousandths count as uniform, 11 do not', async () => {
  const { shell: reference } = await hollow(cube, { resolution: 48 });
  const cases = [
    [{ x: 1, y: 1.01, z: 1 }, true],
    [{ x: 1, y: 0.99, z: 1 }, true],
    [{ x: 1, y: 1, z: 1.01 }, true],
    [{ x: 1, y: 1.011, z: 1 }, false],
    [{ x: 1, y: 0.989, z: 1 }, false],
    [{ x: 1, y: 1, z: 1.011 }, false],
  ];
  for (const [scale, uniform] of cases) {
    const { shell } = await hollow(cube, { resolution: 48, scale });
    if (uniform) assert.deepEqual(shell, reference, JSON.stringify(scale));
    else assert.notDeepEqual(shell.positions, reference.positions, JSON.stringify(scale));
  }
});

test('a non-uniform scale leaves the caller buffers alone and answers the shell in unscaled coordinates', async () => {
  const positions = new Float32Array(cube.position).slice();
  const indices = new Int32Array(cube.index).slice();
  for (const scale of [{ x: 1, y: 1, z: 2 }, { x: -1, y: 1, z: 2 }]) {
    const { shell } = await hollow(cube, { scale });
    assert.deepEqual(new Float32Array(cube.position), positions);
    assert.deepEqual(new Int32Array(cube.index), indices);
    // 20 x 20 x 40 hollowed at 2 is 16 x 16 x 36, halved along z.
    near(volumeOf(shell), 4608, 0.005 * 4608, `volume at ${JSON.stringify(scale)}`);
    const { min, max } = extent(shell);
    near(max[2] - min[2], 18, spacing(40, 128), 'height');
  }
});

test('the shell of a sphere of radius 10 at spacing 0.2 lies 2 from the surface everywhere', async () => {
  const { shell } = await hollow(sphere(10), { resolution: 20 / 0.2 + 3 });
  assertClosedAndOrientedShell(shell);
  for (let v = 0; v < shell.positions.length; v += 3) {
    const r = Math.hypot(shell.positions[v], shell.positions[v + 1], shell.positions[v + 2]);
    near(10 - r, 2, 0.01, `vertex ${v / 3}`);
  }
});

test('the bunny keeps the cavity of the previous build and a wall at the asked 2 mm, within 0.1%', async () => {
  const { positions, cells } = require('bunny');
  const bunny = toBuffers(positions.flat().map((c) => 5 * c), cells.flat());
  const { shell } = await hollow(bunny, { resolution: 128 });
  assertClosedAndOrientedShell(shell);
  // The previous build's cavity at this resolution: 15075.09 mm3.
  near(volumeOf(shell), 15075.09, 0.001 * 15075.09, 'cavity');
  // The wall: the distance from every 16th shell vertex to the bunny.
  const model = { positions: new Float32Array(bunny.position), indices: new Int32Array(bunny.index) };
  const faces = model.indices.length / 3;
  const triangles = Float64Array.from({ length: 9 * faces },
    (_, k) => corner(model, Math.floor(k / 9), Math.floor(k / 3) % 3)[k % 3]);
  let sum = 0;
  let count = 0;
  for (let v = 0; 3 * v < shell.positions.length; v += 16) {
    const p = shell.positions.subarray(3 * v, 3 * v + 3);
    let nearest = Infinity;
    for (let f = 0; f < faces; ++f) nearest = Math.min(nearest, squaredDistanceToTriangle(p, triangles, f));
    assert.ok(Math.sqrt(nearest) >= 2 - 0.02, `vertex ${v} ${Math.sqrt(nearest)} from the bunny`);
    sum += Math.sqrt(nearest);
    ++count;
  }
  near(sum / count, 2, 0.002, 'mean wall');
});

test('smoothing runs above 0.001 only and moves the vertices', async () => {
  const { shell: plain } = await hollow(cube, { resolution: 40 });
  const low = await hollow(cube, { resolution: 40, smooth: 0.001 });
  assert.equal(low.result.smoothSuccess, false);
  assert.deepEqual(low.shell, plain);
  const high = await hollow(cube, { resolution: 40, smooth: 0.002 });
  assert.equal(high.result.smoothSuccess, true);
  assert.notDeepEqual(high.shell.positions, plain.positions);
  assertClosedAndOrientedShell(high.shell);
  near(volumeOf(high.shell), volumeOf(plain), 0.05 * volumeOf(plain), 'smoothed volume');
});

test('a grid of 3 samples or an empty mesh answers success without geometry', async () => {
  const empty = toBuffers([], []);
  for (const [name, mesh, resolution] of [['resolution 3', cube, 3], ['no vertices', empty, 128],
    ['no faces', toBuffers([0, 0, 0, 1, 0, 0, 0, 1, 0], []), 128]]) {
    const { result, progress, shell } = await hollow(mesh, { resolution, smooth: 1 });
    assert.equal(result.hollowingHasGeometry, false, name);
    assert.equal(result.smoothSuccess, false, name);
    assert.equal(shell.positions.length, 0, name);
    assert.equal(shell.indices.length, 0, name);
    assert.ok(progress.every((value) => value <= 90), `${name}: ${progress}`);
  }
});

// The fixed values of the progress table in their order; between 25 and 85
// the distance threads report 25 + 60 k / n in any order, and a value may be
// dropped when the JS thread is behind, never reordered.
const PROGRESS_MILESTONES = [5, 10, 20, 25, 85, 88, 90];

test('the progress follows the table: tree share, grid, distances, surface, weld, bounds', async () => {
  // Closed, so that the hollowing takes it as given, over the prepared tree
  // (a sphere whose pole rows are not welded is mended on a tree of its own).
  const model = icosphere(10, 6);
  const geometry = new volcore.Geometry();
  assert.deepEqual(await treePrepare(geometry, model), { success: true });
  for (const [name, options] of [['prepared', { geometry }], ['own tree', {}], ['blocker', { blockers: [sphere(3)] }]]) {
    const { progress } = await hollow(model, { ...options, resolution: 64 });
    assert.equal(progress.at(-1), 98, name);
    // The sampling ends at 85, the surface at 88 and 90; the weld then counts
    // again from below 50. When the JS thread was so far behind that all
    // three were dropped, the phases cannot be told apart.
    const surface = progress.findLastIndex((value) => value >= 85 && value <= 90);
    if (surface < 0) continue;
    const beforeWeld = progress.slice(0, surface + 1);
    assert.deepEqual(beforeWeld.filter((value) => PROGRESS_MILESTONES.includes(value)),
      PROGRESS_MILESTONES.filter((value) => beforeWeld.includes(value)), `${name}: ${progress}`);
    // Below 5 only a tree of the hollowing's own, from 15 to 19 only blockers.
    const tree = beforeWeld.filter((value) => value < 5);
    if (name === 'prepared') assert.deepEqual(tree, [], `${name}: ${progress}`);
    const blockers = beforeWeld.filter((value) => value > 15 && value < 20);
    if (name !== 'blocker') assert.deepEqual(blockers, [], `${name}: ${progress}`);
    // Each share comes before the values that follow it in the table.
    const firstAtLeast = (bound) => beforeWeld.findIndex((value) => value >= bound);
    assert.ok(tree.every((value) => beforeWeld.indexOf(value) < firstAtLeast(5)), `${name}: ${progress}`);
    assert.ok(blockers.every((value) => beforeWeld.indexOf(value) < firstAtLeast(20)), `${name}: ${progress}`);
    const weld = progress.slice(surface + 1, -1);
    assert.ok(weld.every((value) => value < 50 || value === 93), `${name}: weld ${weld}`);
  }
});

test('the Geometry tree serves only the buffers it was built from', async () => {
  const { shell: reference } = await hollow(cube, { resolution: 40 });
  const prepared = new volcore.Geometry();
  assert.deepEqual(await treePrepare(prepared, cube), { success: true });
  assert.deepEqual((await hollow(cube, { resolution: 40, geometry: prepared })).shell, reference);
  // Prepared on the cube moved by 30 (same row counts) or on another mesh.
  const moved = toBuffers(Array.from(new Float32Array(cube.position), (v, i) => (i % 3 === 0 ? v + 30 : v)),
    Array.from(new Int32Array(cube.index)));
  for (const other of [moved, sphere(4, 16, 8)]) {
    const geometry = new volcore.Geometry();
    assert.deepEqual(await treePrepare(geometry, other), { success: true });
    assert.deepEqual((await hollow(cube, { resolution: 40, geometry })).shell, reference);
  }
});

test('a surface through grid samples leaves no face with a repeated vertex after the weld', async () => {
  // Spacing 2 puts samples exactly 2 inside each side of the cube.
  const { shell } = await hollow(cube, { resolution: 13 });
  assertClosedAndOrientedShell(shell);
  // The coarse grid cuts the shell's edges and corners.
  near(volumeOf(shell), 4096, 0.05 * 4096, 'volume');
});

test('refused scales, grids, positions and blocker indices fail through the callback', async () => {
  const failing = async (mesh, options) => {
    const { thickness = -2, resolution = 40, scale = unit, blockers = [] } = options;
    const { result } = await runQueued(new volcore.Geometry(), 'getHollowingGeometry', mesh.position, mesh.index,
      thickness, 0, resolution, scale, blockers.map((b) => b.position), blockers.map((b) => b.index), false);
    return result;
  };
  const scaleError = `${JOB} error : the scale must have finite, non-zero components`;
  const notFinite = toBuffers([0, 0, 0, 1, 0, 0, 0, NaN, 0, 0, 0, 1], [0, 1, 2, 0, 2, 3, 0, 3, 1, 1, 3, 2]);
  const badBlocker = toBuffers([0, 0, 0, 1, 0, 0, 0, 1, 0], [0, 1, 3]);
  const cases = [
    ['zero scale', cube, { scale: { x: 1, y: 0, z: 1 } }, scaleError],
    ['NaN scale', cube, { scale: { x: NaN, y: 1, z: 1 } }, scaleError],
    ['infinite scale', cube, { scale: { x: 1, y: 1, z: -Infinity } }, scaleError],
    ['grid over 2^31 samples', cube, { resolution: 2000 }, /^GetHollowingGeometryAsyncWorker error : .+/],
    ['position not finite', notFinite, {}, /^GetHollowingGeometryAsyncWorker error : .+/],
    ['blocker index out of range', cube, { blockers: [badBlocker] },
      `${JOB} error : blocker triangle index out of range`],
    ['mesh index out of range', badBlocker, {}, `${JOB} error : triangle index out of range`],
  ];
  for (const [name, mesh, options, error] of cases) {
    const result = await failing(mesh, options);
    assert.equal(result.success, false, name);
    if (typeof error === 'string') assert.equal(result.error, error, name);
    else assert.match(result.error, error, name);
  }
});

test('wrong argument counts and types answer at once; unreadable values throw and queue nothing', async () => {
  const geometry = new volcore.Geometry();
  const args = [cube.position, cube.index, -2, 0, 40, unit, [], [], false, () => {}, () => {}];
  assert.equal(geometry.getHollowingGeometry(...args.slice(0, 9)), 'need 10 or 11 attributes');
  assert.equal(geometry.getHollowingGeometry(...args, () => {}), 'need 10 or 11 attributes');
  const withScale = (scale) => [...args.slice(0, 5), scale, ...args.slice(6)];
  assert.equal(geometry.getHollowingGeometry(...withScale(true)),
    "Geometry3D.check : Expected a 'object' as 6 arguments, but got a 'boolean'");
  let called = false;
  const calling = (list) => [...list.slice(0, 9), () => { called = true; }, () => {}];
  const unreadable = [
    calling([{}, ...args.slice(1)]),
    calling(withScale({ x: 1, y: 1 })),
    calling([...args.slice(0, 6), [cube.position], [{}], false]),
    calling([...args.slice(0, 6), [cube.position], [], false]),
    calling([...args.slice(0, 6), {}, [], false]),
  ];
  for (const list of unreadable) assert.throws(() => geometry.getHollowingGeometry(...list));
  await new Promise((resolve) => setTimeout(resolve, 50));
  assert.equal(called, false);
});
