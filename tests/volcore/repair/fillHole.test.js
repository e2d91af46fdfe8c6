'use strict';
// fillHole from JS: the result, its statistics, progress and accessors; the
// second call; repairs of damaged cubes, prisms and spheres against oracles
// written here (closed and consistently oriented, faces outwards); the
// settings; the failures; the damaged bunny beside admesh.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadAddon } = require('../../support/addons.js');
const { admesh } = require('../../support/admesh.js');
const { box } = require('../../support/meshes.js');
const { repairSettings, queueFillHole } = require('../../support/repair.js');
const { rippledSphere } = require('../../../bench/support/models.js');

const volcore = loadAddon('volcore');
const bunny = require('bunny');

// An indexed mesh as typed arrays.
function typed(positions, indices) {
  return { positions: Float32Array.from(positions), indices: Int32Array.from(indices) };
}

// Runs fillHole on a copy of a mesh ({positions, indices}) and resolves with
// its result, the progress it reported and the repaired mesh as typed arrays.
async function fillHole(geometry, mesh, settings = {}) {
  const progress = [];
  const copy = { positions: mesh.positions.slice(), indices: mesh.indices.slice() };
  const pending = queueFillHole(geometry, copy, settings, (value) => progress.push(value));
  if (global.gc) global.gc();
  const result = await pending;
  const typedCopy = (buffer, Type) => (buffer ? new Type(Uint8Array.from(buffer).buffer) : undefined);
  return { result, progress, mesh: { positions: typedCopy(result.vertices, Float32Array),
    indices: typedCopy(result.indices, Int32Array) } };
}

function analyze(geometry, { positions, indices }) {
  return new Promise((resolve) => geometry.analyze(positions.slice().buffer, indices.slice().buffer, false, resolve,
    () => {}));
}

// The counts of a mesh as a fresh Geometry analyses them.
async function analyzeStatsOf(mesh) {
  return (await analyze(new volcore.Geometry(), mesh)).analyzeStats;
}

const cleanStats = { numHoles: 0, isManifold: true, borderCount: 0, nonManifoldsCount: 0, nonOrientablesCount: 0 };
const zeroCounters = {
  invalidFacesCount: 0, duplicatedFacesCount: 0, invisibleFacesCount: 0, deletedFacesCount: 0,
  reorientedFacesCount: 0, closedHolesCount: 0, borderEdgesSolvedCount: 0, nonManifoldEdgesSolvedCount: 0,
  nonOrientableEdgesSolvedCount: 0,
};

// The directed edges of a mesh: closed and consistently oriented when each
// appears once and so does its reverse.
function orientationDefects({ indices }) {
  const directed = new Map();
  for (let t = 0; 3 * t < indices.length; ++t) {
    for (let k = 0; k < 3; ++k) {
      const key = `${indices[3 * t + k]},${indices[3 * t + (k + 1) % 3]}`;
      directed.set(key, (directed.get(key) ?? 0) + 1);
    }
  }
  let defects = 0;
  for (const [key, count] of directed) {
    const [a, b] = key.split(',');
    if (count !== 1 || directed.get(`${b},${a}`) !== 1) ++defects;
  }
  return defects;
}

function corner({ positions, indices }, t, k) {
  const v = indices[3 * t + k];
  return [positions[3 * v], positions[3 * v + 1], positions[3 * v + 2]];
}

// (b - a) x (c - a) of face t.
function faceCross(mesh, t) {
  const [a, b, c] = [0, 1, 2].map((k) => corner(mesh, t, k));
  const u = [0, 1, 2].map((i) => b[i] - a[i]);
  const v = [0, 1, 2].map((i) => c[i] - a[i]);
  return [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]];
}

function volumeOf(mesh) {
  let volume = 0;
  for (let t = 0; 3 * t < mesh.indices.length; ++t) {
    const [a, b, c] = [0, 1, 2].map((k) => corner(mesh, t, k));
    volume += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
      a[2] * (b[0] * c[1] - b[1] * c[0])) / 6;
  }
  return volume;
}

// Faces as [a, b, c] triples.
function triples(indices) {
  return Array.from({ length: indices.length / 3 }, (_, t) => Array.from(indices.subarray(3 * t, 3 * t + 3)));
}

// Mesh builders: boxes facing out or in, meshes side by side, meshes without
// some faces or with some turned over.
function boxMesh(min, max, inward = false) {
  const { position, index } = box(min, max);
  const outward = { positions: new Float32Array(position), indices: new Int32Array(index) };
  return inward ? withFacesReversed(outward, () => true) : outward;
}

function joined(...meshes) {
  const positions = [];
  const indices = [];
  for (const mesh of meshes) {
    const offset = positions.length / 3;
    positions.push(...mesh.positions);
    indices.push(...Array.from(mesh.indices, (v) => v + offset));
  }
  return typed(positions, indices);
}

function withoutFaces(mesh, drop) {
  const kept = triples(mesh.indices).filter((_, t) => !drop(t));
  return { positions: mesh.positions, indices: Int32Array.from(kept.flat()) };
}

function withFacesReversed(mesh, reverse) {
  return { positions: mesh.positions,
    indices: Int32Array.from(triples(mesh.indices).flatMap((f, t) => (reverse(t) ? [f[0], f[2], f[1]] : f))) };
}

const cube = boxMesh([0, 0, 0], [1, 1, 1]);

test('fillHole answers the repaired mesh, its statistics and progress; the accessors and a second call agree',
  async () => {
    const geometry = new volcore.Geometry();
    const open = withoutFaces(cube, (t) => t === 0);
    const { result, progress, mesh } = await fillHole(geometry, open);
    assert.deepEqual(Object.keys(result), ['vertices', 'indices', 'formerCenter', 'boundingBox', 'volume', 'success',
      'was_repair_running', 'analyzeStats', 'repairStats']);
    assert.equal(result.success, true);
    assert.equal(result.was_repair_running, false);
    assert.deepEqual(result.analyzeStats, cleanStats);
    assert.deepEqual(result.repairStats, { ...zeroCounters, closedHolesCount: 1, borderEdgesSolvedCount: 3 });
    assert.deepEqual(Array.from(result.boundingBox.min), [0, 0, 0]);
    assert.deepEqual(Array.from(result.boundingBox.max), [1, 1, 1]);
    assert.equal(orientationDefects(mesh), 0);
    assert.deepEqual(mesh.positions, cube.positions);
    // Values may be dropped while the JS thread is behind, never reordered.
    assert.deepEqual(progress, [8, 20, 60, 80, 88].filter((value) => progress.includes(value)));
    assert.equal(progress.at(-1), 88);
    assert.deepEqual(geometry.repairStats, result.repairStats);
    assert.equal(geometry.fixed, true);
    assert.deepEqual(geometry.analyzeStats, cleanStats);

    const second = await fillHole(geometry, open);
    assert.equal(second.result.success, true);
    assert.equal(second.result.was_repair_running, false);
    assert.equal(second.mesh.positions.length, 0);
    assert.equal(second.mesh.indices.length, 0);
    assert.deepEqual(second.result.repairStats, result.repairStats);
    assert.deepEqual(second.progress, []);
  });

// Closed meshes and meshes with faults the repair mends: its counters and
// the repaired mesh's counts, and the mesh itself where it is known.
test('fillHole repairs damaged cubes as its settings ask', async () => {
  const square = typed([3, 0, 0, 4, 0, 0, 4, 1, 0, 3, 1, 0], [0, 1, 2, 0, 2, 3]);
  // Off the centre, so that no axis looks at it through the hole of face 3.
  const inner = boxMesh([0.6, 0.1, 0.25], [0.9, 0.4, 0.75]);
  const cavity = boxMesh([0.25, 0.25, 0.25], [0.75, 0.75, 0.75], true);
  const cases = [
    { name: 'clean cube, kept as it is', mesh: cube, same: true },
    { name: 'one missing face', mesh: withoutFaces(cube, (t) => t === 3),
      counters: { closedHolesCount: 1, borderEdgesSolvedCount: 3 } },
    { name: 'fillHoles false leaves the hole', mesh: withoutFaces(cube, (t) => t === 3), settings: { fillHoles: false },
      stats: { ...cleanStats, numHoles: 1, borderCount: 3 } },
    { name: 'a cube wholly inside another is invisible', mesh: joined(withoutFaces(cube, (t) => t === 3), inner),
      counters: { deletedFacesCount: 12, closedHolesCount: 1, borderEdgesSolvedCount: 3 }, faces: 12 },
    // Invisible faces go with the outlines' steps, which a closed mesh skips.
    { name: 'a closed mesh keeps what it hides', mesh: joined(cube, inner), same: true },
    { name: 'the walls of a cavity face it and stay', mesh: joined(cube, cavity), same: true },
    { name: 'a reversed side is turned back', mesh: withFacesReversed(cube, (t) => t === 4 || t === 5),
      counters: { reorientedFacesCount: 2, nonOrientableEdgesSolvedCount: 4 } },
    { name: 'a reversed cube alone stays as it is', mesh: withFacesReversed(cube, () => true), same: true },
    { name: 'an isolated square is deleted', mesh: joined(cube, square), settings: { deleteIsolatedSurfaces: true },
      counters: { deletedFacesCount: 2, borderEdgesSolvedCount: 4 }, faces: 12 },
    { name: 'an isolated square is kept unless asked (and closed by its back)', mesh: joined(cube, square),
      counters: { closedHolesCount: 1, borderEdgesSolvedCount: 4 }, faces: 16 },
    { name: 'a doubled face and a collapsed one go', mesh: typed(cube.positions, [...cube.indices, 1, 3, 7, 4, 4, 2]),
      // The copy made three edges non-manifold; the degenerate half-edge was a border.
      counters: { invalidFacesCount: 1, duplicatedFacesCount: 1, deletedFacesCount: 2, borderEdgesSolvedCount: 1,
        nonManifoldEdgesSolvedCount: 3 }, faces: 12 },
  ];
  for (const { name, mesh, settings, counters = {}, stats = cleanStats, same, faces } of cases) {
    const { result, mesh: repaired } = await fillHole(new volcore.Geometry(), mesh, settings);
    assert.deepEqual(result.repairStats, { ...zeroCounters, ...counters }, name);
    assert.deepEqual(result.analyzeStats, stats, name);
    assert.deepEqual(await analyzeStatsOf(repaired), stats, name);
    if (same) assert.deepEqual(repaired, mesh, name);
    if (faces !== undefined) assert.equal(repaired.indices.length, 3 * faces, name);
  }
});

// A sphere without a small cap: the patch is mostly surface, not hole, so it
// is no isolated surface; its hole is closed.
test('a surface with a small hole is kept and closed, even when isolated surfaces are deleted', async () => {
  const sphere = rippledSphere(2000);
  const faces = triples(sphere.indices);
  const open = withoutFaces(sphere, (t) => faces[t].includes(0));
  const { result, mesh } = await fillHole(new volcore.Geometry(), open, { deleteIsolatedSurfaces: true });
  assert.equal(result.repairStats.deletedFacesCount, 0);
  assert.equal(result.repairStats.closedHolesCount, 1);
  assert.equal(orientationDefects(mesh), 0);
});

// The mends of the visibility test and of hole closing: a flipped wall seen
// only along x, and a sphere whose holes curve.
test('a flipped wall of a prism whose faces all lean in x is turned back', async () => {
  // A hexagonal prism along z, turned so that no wall faces exactly y, its
  // caps tilted in x: every face has an x component.
  const corners = Array.from({ length: 6 }, (_, i) => [Math.cos(Math.PI * (i / 3 + 1 / 12)),
    Math.sin(Math.PI * (i / 3 + 1 / 12))]);
  const positions = [0, 2].flatMap((z) => corners.flatMap(([x, y]) => [x, y, z + 0.3 * x]));
  const indices = [];
  for (let i = 0; i < 6; ++i) {
    const j = (i + 1) % 6;
    indices.push(i, j, 6 + j, i, 6 + j, 6 + i);
  }
  for (let i = 1; i < 5; ++i) indices.push(0, i + 1, i, 6, 6 + i, 7 + i);
  const prism = typed(positions, indices);
  assert.equal(orientationDefects(prism), 0);
  assert.ok(volumeOf(prism) > 0);
  const flipped = withFacesReversed(prism, (t) => t === 2 || t === 3);
  const { result, mesh } = await fillHole(new volcore.Geometry(), flipped);
  assert.equal(result.repairStats.reorientedFacesCount, 2);
  assert.deepEqual(result.analyzeStats, cleanStats);
  assert.equal(orientationDefects(mesh), 0);
  assert.ok(Math.abs(volumeOf(mesh) / volumeOf(prism) - 1) < 1e-6);
});

test('a sphere without its polar cap and a band of its side closes with every face outwards', async () => {
  const sphere = rippledSphere(20000);
  const open = withoutFaces(sphere, (t) => {
    const [x, y, z] = [0, 1, 2].map((axis) => [0, 1, 2].reduce((sum, k) => sum + corner(sphere, t, k)[axis], 0) / 3);
    return z > 22 || (x > 0 && Math.abs(y) < 8 && Math.abs(z) < 6);
  });
  const { result, mesh } = await fillHole(new volcore.Geometry(), open);
  assert.equal(result.repairStats.closedHolesCount, 2);
  assert.deepEqual(result.analyzeStats, cleanStats);
  assert.equal(orientationDefects(mesh), 0);
  for (let t = 0; 3 * t < mesh.indices.length; ++t) {
    const n = faceCross(mesh, t);
    const centre = [0, 1, 2].map((axis) => [0, 1, 2].reduce((sum, k) => sum + corner(mesh, t, k)[axis], 0) / 3);
    assert.ok(n[0] * centre[0] + n[1] * centre[1] + n[2] * centre[2] >= 0, `face ${t} faces inwards`);
  }
  // The fills are flatter than the sphere they replace.
  const ratio = volumeOf(mesh) / volumeOf(sphere);
  assert.ok(ratio > 0.9 && ratio < 1, `volume ratio ${ratio}`);
});

test('nmaxPass bounds the passes; with 0 or less only invalid faces go', async () => {
  // A flat kite of two faces on the diagonal B-D, open all round: its sharp
  // corner A is cut off first, along B-D, so that closing makes B-D
  // non-manifold. A second pass splits it; nmaxPass 1 leaves it, and the
  // solved count goes negative.
  const kite = typed([0, 5, 0, -1, 0, 0, 0, -0.2, 0, 1, 0, 0], [0, 1, 3, 1, 2, 3]);
  const onePass = await fillHole(new volcore.Geometry(), kite, { nmaxPass: 1 });
  assert.deepEqual(onePass.result.repairStats, { ...zeroCounters, closedHolesCount: 1, borderEdgesSolvedCount: 4,
    nonManifoldEdgesSolvedCount: -1 });
  assert.deepEqual(onePass.result.analyzeStats, { ...cleanStats, isManifold: false, nonManifoldsCount: 1 });
  const twoPasses = await fillHole(new volcore.Geometry(), kite, { nmaxPass: 2 });
  assert.deepEqual(twoPasses.result.repairStats, { ...zeroCounters, closedHolesCount: 1, borderEdgesSolvedCount: 4 });
  assert.deepEqual(twoPasses.result.analyzeStats, cleanStats);
  assert.equal(twoPasses.mesh.positions.length, 3 * 6);

  const collapsed = typed(cube.positions, [...withoutFaces(cube, (t) => t === 0).indices, 2, 2, 5]);
  for (const nmaxPass of [0, -3]) {
    const { result, mesh } = await fillHole(new volcore.Geometry(), collapsed, { nmaxPass });
    // The collapsed face's degenerate half-edge was a border half-edge.
    assert.deepEqual(result.repairStats, { ...zeroCounters, invalidFacesCount: 1, deletedFacesCount: 1,
      borderEdgesSolvedCount: 1 });
    assert.deepEqual(mesh.indices, withoutFaces(cube, (t) => t === 0).indices);
    assert.deepEqual(result.analyzeStats, { ...cleanStats, numHoles: 1, borderCount: 3 });
  }
});

test('every settings key is required and typed; maxGroupsCount too, though no step reads it', () => {
  const geometry = new volcore.Geometry();
  const buffer = new ArrayBuffer(0);
  const call = (settings) => geometry.fillHole(buffer, buffer, settings, false, () => assert.fail('queued'), () => {});
  for (const key of Object.keys(repairSettings)) {
    const { [key]: _, ...missing } = repairSettings;
    assert.throws(() => call(missing), undefined, key);
    const mistyped = { ...repairSettings, [key]: typeof repairSettings[key] === 'boolean' ? 1 : 'x' };
    assert.throws(() => call(mistyped), undefined, key);
  }
  assert.equal(typeof geometry.fillHole(buffer, buffer, repairSettings, 0, () => {}, () => {}), 'string');
});

test('a call with a triangle index outside the vertices fails and leaves the Geometry free to repair', async () => {
  const geometry = new volcore.Geometry();
  for (const indices of [[0, 1, 8], [0, -1, 2]]) {
    const { result, progress } = await fillHole(geometry, typed(cube.positions, [...cube.indices, ...indices]));
    assert.deepEqual(result, { success: false, error: 'FillHoleAsyncWorker error : triangle index out of range' });
    assert.deepEqual(progress, []);
    assert.equal(geometry.fixed, false);
  }
  const { result, mesh } = await fillHole(geometry, withoutFaces(cube, (t) => t === 0));
  assert.equal(result.repairStats.closedHolesCount, 1);
  assert.equal(orientationDefects(mesh), 0);
  assert.equal(geometry.fixed, true);
});

test('an empty mesh answers an empty mesh with a zero box', async () => {
  const { result, mesh } = await fillHole(new volcore.Geometry(), typed([], []));
  assert.equal(result.success, true);
  assert.equal(mesh.positions.length, 0);
  assert.equal(mesh.indices.length, 0);
  assert.deepEqual(Array.from(result.boundingBox.min), [0, 0, 0]);
  assert.deepEqual(Array.from(result.boundingBox.max), [0, 0, 0]);
  assert.deepEqual(result.repairStats, zeroCounters);
});

// The repair starts from the cache analyze left only when analyze was given
// the same buffers; the cache of another mesh would describe other links.
test('fillHole repairs its own buffers whatever mesh analyze saw before', async () => {
  const sphere = rippledSphere(2000);
  const open = withoutFaces(sphere, (t) => t % 50 === 0);
  const expected = await fillHole(new volcore.Geometry(), open);
  for (const analysed of [cube, open, withoutFaces(open, (t) => t === 1)]) {
    const geometry = new volcore.Geometry();
    await analyze(geometry, analysed);
    const { result, mesh } = await fillHole(geometry, open);
    assert.deepEqual(result.repairStats, expected.result.repairStats);
    assert.deepEqual(mesh, expected.mesh);
  }
});

// The bunny with every fault at once, kept apart from each other: 12 holes of
// one face (two of them touching at a vertex), a patch of 30 faces turned
// over, 50 faces doubled (as rotated copies), 10 collapsed faces and a copy
// shrunk to 0.15 deep inside its body. The holes and the patch lie where no
// axis looks at the inner copy, and the holes where none looks at the patch,
// so that what the repair sees through a hole is the rest of the bunny.
function damagedBunny() {
  const positions = bunny.positions;
  const cells = bunny.cells;
  const boxOf = (points) => [0, 1, 2].map((axis) => [Math.min(...points.map((p) => p[axis])),
    Math.max(...points.map((p) => p[axis]))]);
  const faceBox = (t) => boxOf(cells[t].map((v) => positions[v]));
  const overlap = (a, b, axis) => a[axis][0] <= b[axis][1] && b[axis][0] <= a[axis][1];
  const shadows = (a, b) => [[0, 1], [1, 2], [0, 2]].some(([u, v]) => overlap(a, b, u) && overlap(a, b, v));
  const shrink = (p) => p.map((c, axis) => [0, 3.5, 0][axis] + 0.15 * (c - [0, 3.5, 0][axis]));
  const innerBox = boxOf(positions.map(shrink));

  // Faces of a chosen fault take their vertices and those of their
  // neighbours out of play, so that the faults stay apart.
  const used = new Set();
  const free = (t) => cells[t].every((v) => !used.has(v));
  const claim = (faces) => {
    const vertices = new Set(faces.flatMap((t) => cells[t]));
    for (const cell of cells) if (cell.some((v) => vertices.has(v))) cell.forEach((v) => used.add(v));
  };
  const sharedVertices = (s, t) => cells[s].filter((v) => cells[t].includes(v)).length;

  const seed = cells.findIndex((cell) => cell.every((v) => positions[v][1] > 7 && positions[v][2] < -1));
  const patch = [seed];
  for (let k = 0; patch.length < 30; ++k) {
    for (let t = 0; t < cells.length && patch.length < 30; ++t) {
      if (!patch.includes(t) && sharedVertices(patch[k], t) === 2) patch.push(t);
    }
  }
  claim(patch);
  const patchBox = boxOf(patch.flatMap((t) => cells[t].map((v) => positions[v])));
  const hidden = (t) => !shadows(faceBox(t), innerBox) && !shadows(faceBox(t), patchBox);

  const holes = [];
  for (let t = 0; holes.length < 10; t = (t + 97) % cells.length) {
    if (free(t) && hidden(t)) {
      holes.push(t);
      claim([t]);
    }
  }
  for (let v = 0; holes.length < 12; ++v) {
    const fan = cells.flatMap((cell, t) => (cell.includes(v) ? [t] : []));
    const opposite = fan.find((t) => sharedVertices(fan[0], t) === 1);
    if (fan.length === 6 && opposite !== undefined && fan.every((t) => free(t) && hidden(t))) {
      holes.push(fan[0], opposite);
      claim(fan);
    }
  }
  const doubled = [];
  for (let t = 5; doubled.length < 50; t = (t + 31) % cells.length) {
    if (free(t)) {
      doubled.push(t);
      claim([t]);
    }
  }
  const collapsed = [];
  for (let v = 0; collapsed.length < 10; v += 13) {
    if (!used.has(v) && !used.has(v + 400)) collapsed.push([v, v, v + 400]);
  }

  const faces = cells.flatMap((cell, t) => {
    if (holes.includes(t)) return [];
    return [patch.includes(t) ? [cell[0], cell[2], cell[1]] : cell];
  });
  faces.push(...doubled.map((t) => [cells[t][1], cells[t][2], cells[t][0]]), ...collapsed);
  faces.push(...cells.map((cell) => cell.map((v) => v + positions.length)));
  const mesh = typed([...positions, ...positions.map(shrink)].flat(), faces.flat());
  // The patch's rim: its edges with one patch face.
  const patchEdges = new Map();
  for (const t of patch) {
    for (let k = 0; k < 3; ++k) {
      const key = [cells[t][k], cells[t][(k + 1) % 3]].sort((a, b) => a - b).join();
      patchEdges.set(key, (patchEdges.get(key) ?? 0) + 1);
    }
  }
  const patchRim = [...patchEdges.values()].filter((count) => count === 1).length;
  return { mesh, patchRim };
}

test('the damaged bunny comes back closed, oriented and of its volume; admesh does no better', async () => {
  const intact = typed(bunny.positions.flat(), bunny.cells.flat());
  const { mesh: damaged, patchRim } = damagedBunny();
  const { result, mesh } = await fillHole(new volcore.Geometry(), damaged);
  assert.deepEqual(result.repairStats, {
    invalidFacesCount: 10,
    duplicatedFacesCount: 50,
    invisibleFacesCount: 0,
    // The collapsed, the doubled and the inner copy's faces.
    deletedFacesCount: 10 + 50 + bunny.cells.length,
    reorientedFacesCount: 30,
    // The two holes that touch make one outline through their vertex twice.
    closedHolesCount: 11,
    // Three per hole and the collapsed faces' degenerate half-edges.
    borderEdgesSolvedCount: 3 * 12 + 10,
    // Each edge of a doubled face carries three half-edges.
    nonManifoldEdgesSolvedCount: 3 * 50,
    nonOrientableEdgesSolvedCount: patchRim,
  });
  assert.deepEqual(result.analyzeStats, cleanStats);
  assert.deepEqual(await analyzeStatsOf(mesh), cleanStats);
  assert.equal(orientationDefects(mesh), 0);
  const intactVolume = volumeOf(intact);
  const error = Math.abs(volumeOf(mesh) - intactVolume) / intactVolume;
  assert.ok(error < 0.005, `volume off by ${error}`);

  const peer = admesh(damaged, ['-e', '-f', '-d']);
  const peerError = Math.abs(peer.number('Volume') - intactVolume) / intactVolume;
  assert.ok(error <= peerError, `ours off by ${error}, admesh by ${peerError}`);
});
