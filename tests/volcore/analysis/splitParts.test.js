'use strict';
// splitParts from JS: the parts of a mesh in component order with their own
// vertices and volumes, tiny parts dropped, inner shells put back into the
// part that encloses them through the query tree, count-only mode, progress,
// step markers and the failures.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const path = require('node:path');
const { loadAddon, runQueued } = require('../../support/addons.js');
const { box, gridCube, sphere, toBuffers } = require('../../support/meshes.js');

const volcore = loadAddon('volcore');

// Runs splitParts and resolves with its result and the progress values it reported.
const split = (geometry, { position, index }, countOnly = false) =>
  runQueued(geometry, 'splitParts', position, index, countOnly);

// A Geometry whose query tree was built from `mesh` (prepare with the tree).
async function preparedGeometry({ position, index }) {
  const geometry = new volcore.Geometry();
  const result = await new Promise((resolve) => geometry.prepare(position, index, true, false, resolve, () => {}));
  assert.deepEqual(result, { success: true });
  return geometry;
}

// One mesh holding the given ones in order, each one's indices raised past the vertices before it.
function joined(...meshes) {
  const positions = [];
  const indices = [];
  for (const { position, index } of meshes) {
    const base = positions.length / 3;
    positions.push(...new Float32Array(position));
    indices.push(...Array.from(new Int32Array(index), (v) => v + base));
  }
  return toBuffers(positions, indices);
}

// The same surface facing the other way: its volume changes sign.
function insideOut({ position, index }) {
  const indices = Array.from(new Int32Array(index));
  for (let t = 0; t < indices.length; t += 3) [indices[t + 1], indices[t + 2]] = [indices[t + 2], indices[t + 1]];
  return toBuffers(new Float32Array(position), indices);
}

function scaled({ position, index }, factor) {
  return toBuffers(Array.from(new Float32Array(position), (c) => c * factor), new Int32Array(index));
}

// Signed volume by the divergence theorem, in double precision.
function volumeOf(positions, indices) {
  let sum = 0;
  for (let t = 0; t < indices.length; t += 3) {
    const [a, b, c] = [0, 1, 2].map((k) => positions.subarray(3 * indices[t + k], 3 * indices[t + k] + 3));
    sum += a[0] * (b[1] * c[2] - b[2] * c[1]) + a[1] * (b[2] * c[0] - b[0] * c[2]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
  }
  return sum / 6;
}

// The positions and indices of a result mesh as typed arrays.
function arraysOf(mesh) {
  const { vertices, indices } = mesh;
  return {
    positions: new Float32Array(vertices.buffer, vertices.byteOffset, vertices.length / 4),
    indices: new Int32Array(indices.buffer, indices.byteOffset, indices.length / 4),
  };
}

// Checks one result mesh against the positions and indices expected, its keys
// in order, the zero box and centre, and a volume equal to that of its own triangles.
function assertPart(mesh, expected, name) {
  assert.deepEqual(Object.keys(mesh), ['vertices', 'indices', 'formerCenter', 'boundingBox', 'volume'], name);
  const { positions, indices } = arraysOf(mesh);
  assert.deepEqual(Array.from(positions), Array.from(new Float32Array(expected.position)), name);
  assert.deepEqual(Array.from(indices), Array.from(new Int32Array(expected.index)), name);
  assert.deepEqual(Array.from(mesh.formerCenter), [0, 0, 0], name);
  assert.deepEqual(Array.from(mesh.boundingBox.min), [0, 0, 0], name);
  assert.deepEqual(Array.from(mesh.boundingBox.max), [0, 0, 0], name);
  assert.ok(Math.abs(mesh.volume - volumeOf(positions, indices)) <= 1e-4 * Math.max(1, Math.abs(mesh.volume)), name);
}

const unitCube = box([0, 0, 0], [1, 1, 1]);
const outerBox = box([0, 0, 0], [10, 10, 10]);
const cavity = insideOut(box([4, 4, 4], [6, 6, 6]));
const hollowBody = joined(outerBox, cavity);
const loneTriangle = toBuffers([20, 0, 0, 21, 0, 0, 20, 1, 0], [0, 1, 2]);

// The cavity with a degenerate triangle on its first edge, listed first: the
// shell's first triangle has no normal.
function cavityLedByDegenerateTriangle() {
  const indices = Array.from(new Int32Array(cavity.index));
  return toBuffers(new Float32Array(cavity.position), [indices[0], indices[1], indices[0], ...indices]);
}

// Two unit cubes, the second at x = 2, their vertex rows interleaved and the
// second cube's triangles listed first.
function interleavedCubes() {
  const second = box([2, 0, 0], [3, 1, 1]);
  const a = new Float32Array(unitCube.position);
  const b = new Float32Array(second.position);
  const positions = [];
  for (let v = 0; v < 8; ++v) positions.push(...a.subarray(3 * v, 3 * v + 3), ...b.subarray(3 * v, 3 * v + 3));
  const cubeIndices = Array.from(new Int32Array(unitCube.index));
  const indices = [...cubeIndices.map((v) => 2 * v + 1), ...cubeIndices.map((v) => 2 * v)];
  return { mesh: toBuffers(positions, indices), parts: [second, unitCube] };
}

test('splitParts returns the parts, dropping tiny ones and putting cavities back through the tree', async () => {
  const cubes = interleavedCubes();
  const nestedA = box([0, 0, 0], [20, 20, 20]);
  const nestedB = box([5, 5, 5], [15, 15, 15]);
  const nestedCavity = insideOut(box([9, 9, 9], [11, 11, 11]));
  const farShell = insideOut(box([5, 5, 5], [6, 6, 6]));
  const degenerateLed = cavityLedByDegenerateTriangle();
  // The cavity's ray starts at its corner (-5, -5, -5) and runs down the
  // grid lines x = -5, y = -5 of the outer cube, on faces of the tree's boxes,
  // to a vertex of its bottom face.
  const onGridLines = joined(gridCube(10, 4), insideOut(box([-5, -5, -5], [5, 5, 5])));
  // name, mesh, with a tree, numParts, the expected parts.
  const cases = [
    ['no triangles', toBuffers([0, 0, 0, 1, 0, 0], []), true, 0, []],
    ['two cubes, renumbered in input order, by lowest triangle', cubes.mesh, true, 2, cubes.parts],
    ['a lone triangle beside a cube is dropped', joined(unitCube, loneTriangle), true, 2, [unitCube]],
    ['a hollow body with the tree is one part', hollowBody, true, 2, [hollowBody]],
    ['a hollow body without a tree returns the cavity alone', hollowBody, false, 2, [outerBox, cavity]],
    ['an inward box outside every part stays alone', joined(unitCube, farShell), true, 2, [unitCube, farShell]],
    ['a cavity joins the nearer of two enclosing boxes', joined(nestedA, nestedB, nestedCavity), true, 3,
      [nestedA, joined(nestedB, nestedCavity)]],
    ['a lone triangle listed before a hollow body', joined(loneTriangle, outerBox, cavity), true, 3, [hollowBody]],
    ['a cavity led by a degenerate triangle', joined(outerBox, degenerateLed), true, 2,
      [joined(outerBox, degenerateLed)]],
    ['a cavity whose ray runs along the grid lines of the outer cube', onGridLines, true, 2, [onGridLines]],
  ];
  for (const [name, mesh, withTree, numParts, parts] of cases) {
    const geometry = withTree ? await preparedGeometry(mesh) : new volcore.Geometry();
    const { result } = await split(geometry, mesh);
    assert.deepEqual(Object.keys(result), ['success', 'numParts', 'meshes'], name);
    assert.equal(result.success, true, name);
    assert.equal(result.numParts, numParts, name);
    assert.equal(result.meshes.length, parts.length, name);
    parts.forEach((part, k) => assertPart(result.meshes[k], part, `${name}, part ${k}`));
  }
});

test('the volume of a hollow body is the sum of its outer and its cavity volumes', async () => {
  const alone = (await split(new volcore.Geometry(), hollowBody)).result.meshes.map((mesh) => mesh.volume);
  assert.ok(Math.abs(alone[0] / 1000 - 1) < 1e-6 && Math.abs(alone[1] / -8 - 1) < 1e-6, alone.join(' '));
  const { result } = await split(await preparedGeometry(hollowBody), hollowBody);
  assert.equal(result.meshes[0].volume, Math.fround(alone[0] + alone[1]));
});

test('a sphere with an inside-out half-scale copy inside: 7/8 of its volume with the tree, two parts without',
  async () => {
    const outer = sphere(10, 100, 100);
    assert.equal(new Int32Array(outer.index).length / 3, 10000 * 2);
    const mesh = joined(outer, insideOut(scaled(outer, 0.5)));
    const sphereVolume = volumeOf(new Float32Array(outer.position), new Int32Array(outer.index));

    const { result } = await split(await preparedGeometry(mesh), mesh);
    assert.equal(result.numParts, 2);
    assert.equal(result.meshes.length, 1);
    const { positions, indices } = arraysOf(result.meshes[0]);
    assert.equal(indices.length / 3, 40000);
    assert.ok(Math.abs(volumeOf(positions, indices) / ((7 / 8) * sphereVolume) - 1) < 1e-3);
    assert.ok(Math.abs(result.meshes[0].volume / ((7 / 8) * sphereVolume) - 1) < 1e-3);

    const alone = (await split(new volcore.Geometry(), mesh)).result;
    assert.equal(alone.meshes.length, 2);
    assert.ok(Math.abs(alone.meshes[0].volume / sphereVolume - 1) < 1e-3);
    assert.ok(alone.meshes[1].volume < 0);
    assert.ok(Math.abs(alone.meshes[1].volume / (-sphereVolume / 8) - 1) < 1e-3);
  });

test('count-only mode answers the part count alone, without progress', async () => {
  const mesh = joined(loneTriangle, outerBox, cavity);
  for (const geometry of [new volcore.Geometry(), await preparedGeometry(mesh)]) {
    const { result, progress } = await split(geometry, mesh, true);
    assert.deepEqual(result, { success: true, numParts: 3 });
    assert.deepEqual(Object.keys(result), ['success', 'numParts']);
    assert.deepEqual(progress, []);
  }
});

test('splitParts of 50 parts reports rising multiples of 4 and changes nothing of the Geometry', async () => {
  const cubes = Array.from({ length: 50 }, (_, k) => box([2 * k, 0, 0], [2 * k + 1, 1, 1]));
  const geometry = new volcore.Geometry();
  const { result, progress } = await split(geometry, joined(...cubes));
  assert.equal(result.numParts, 50);
  assert.equal(result.meshes.length, 50);
  cubes.forEach((cube, k) => assertPart(result.meshes[k], cube, `cube ${k}`));
  assert.ok(progress.length > 0);
  for (const value of progress) assert.ok(value % 4 === 0 && value > 0 && value < 100, `${value}`);
  for (let k = 1; k < progress.length; ++k) assert.ok(progress[k] > progress[k - 1], progress.join(' '));
  assert.equal(geometry.prepared, false);
});

test('splitParts refuses triangle indices outside the vertices, in both modes', async () => {
  const positions = [0, 0, 0, 1, 0, 0, 0, 1, 0];
  for (const indices of [[0, 1, 3], [0, -1, 2], [0, 1, 2, 2, 1, 1 << 30]]) {
    for (const countOnly of [false, true]) {
      const { result } = await split(new volcore.Geometry(), toBuffers(positions, indices), countOnly);
      assert.deepEqual(result, { success: false, error: 'SplitPartsWorker error : triangle index out of range' });
    }
  }
});

test('splitParts refuses a query tree built from another mesh, which count-only mode does not read', async () => {
  const moved = toBuffers(Array.from(new Float32Array(hollowBody.position), (c, i) => (i % 3 === 0 ? c + 1 : c)),
    new Int32Array(hollowBody.index));
  const geometry = await preparedGeometry(moved);
  assert.deepEqual((await split(geometry, hollowBody)).result,
    { success: false, error: 'SplitPartsWorker error : the query tree was built from another mesh' });
  assert.deepEqual((await split(geometry, hollowBody, true)).result, { success: true, numParts: 2 });
});

test('splitParts checks its arguments and starts nothing on a mismatch', () => {
  const geometry = new volcore.Geometry();
  const neverCalled = () => assert.fail('a rejected call must not call back');
  const { position, index } = unitCube;
  assert.equal(geometry.splitParts(position, index, false, neverCalled),
    'Geometry3D.SplitPartsWorker : Expected 5 arguments, but got 4');
  assert.equal(geometry.splitParts(position, index, 0, neverCalled, neverCalled),
    "Geometry3D.SplitPartsWorker : Expected a 'boolean' as 3 arguments, but got a 'number'");
});

test('splitParts prints its step markers while logging is on', () => {
  const addons = path.join(__dirname, '..', '..', 'support', 'addons.js');
  const script = (logging) => `
    const volcore = require(${JSON.stringify(addons)}).loadAddon('volcore');
    volcore.setDebug(false, ${logging});
    const { position, index } = require(${JSON.stringify(path.join(__dirname, '..', '..', 'support', 'meshes.js'))})
      .box([0, 0, 0], [1, 1, 1]);
    new volcore.Geometry().splitParts(position, index, false, (result) => console.log(result.numParts), () => {});`;
  const run = (logging) => execFileSync(process.execPath, ['-e', script(logging)], { encoding: 'utf8' });
  assert.equal(run(true), 'Split Parts ---->\n<---- Split Parts\n1\n');
  assert.equal(run(false), '1\n');
});
