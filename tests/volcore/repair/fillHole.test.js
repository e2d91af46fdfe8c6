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
const {
  repairSettings, fillHole, analyze, typed, orientationDefects, corner, faceCross, volumeOf, triples, joined,
  withoutFaces, withFacesReversed, damagedBunny,
} = require('../../support/repair.js');
const { rippledSphere } = require('../../../bench/support/models.js');

const volcore = loadAddon('volcore');
const bunny = require('bunny');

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

// Boxes facing out or in.
function boxMesh(min, max, inward = false) {
  const { position, index } = box(min, max);
  const outward = { positions: new Float32Array(position), indices: new Int32Array(index) };
  return inward ? withFacesReversed(outward, () => true) : outward;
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

// The mend of hole closing: a sphere whose holes curve.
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
