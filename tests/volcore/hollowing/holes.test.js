'use strict';
// The drain-hole calls from JS (holeExportInitialisation, holeExportDoHole,
// holeExportFinalize, holeExportClean) on generated models and the bunny:
// the cut meshes against what a hole must leave (closed, consistently
// oriented, one piece, the Euler characteristic of the new topology, the
// volume drop of the section prism computed in the test), holes at points
// picked over a hollowed model against the wall each line through the
// section crosses, the plugs, the shrinking retries, holes that cannot be
// cut, degenerate frames, admesh as
// an independent reader, and the protocol's refusals (calls out of order,
// indices out of range, a second shell that is not a Geometry, a query tree
// of other buffers, a topology cache of other triangles, buffers dropped by
// JS while they are loaded).
const test = require('node:test');
const assert = require('node:assert/strict');
const { atScale, loadAddon, runQueued } = require('../../support/addons.js');
const { admesh, admeshInstalled } = require('../../support/admesh.js');
const { box, gridBox, gridCube, icosphere, sphere, toBuffers } = require('../../support/meshes.js');
const { randomSource } = require('../../support/random.js');
const { prusaShapes, shapesMissing } = require('../../support/shapes.js');
const { treePrepare } = require('../painting/painting.js');
const {
  assertClosedAndOriented, changesFor, corner, facesAlongAxis, holeChanges, perpendicularUp, pickedHoles, rayHits,
  meshOf, volumeOf,
} = require('./holeChecks.js');

const volcore = loadAddon('volcore');
// Under AddressSanitizer the heavy cases run at a reduced scale.
const sanitized = /libasan/.test(process.env.LD_PRELOAD ?? '');
volcore.setDebug(false, false);

const IDENTITY = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];
const ROUND = 0;
const SQUARE = 1;

const buffersOf = (mesh) => toBuffers(mesh.positions, mesh.indices);

// Area of the regular n-gon of circumradius r (the round section), and of the
// square section of half sides r0, r1.
const polygonArea = (n, r) => (n / 2) * r * r * Math.sin((2 * Math.PI) / n);
const squareArea = (r0, r1) => 4 * r0 * r1;

// --- Mesh properties, computed here from the result alone. ---

// V - E + F over the vertices the faces use (a closed mesh: E = 3F / 2).
function eulerCharacteristic({ indices }) {
  const used = new Uint8Array(indices.reduce((m, v) => Math.max(m, v), -1) + 1);
  for (const v of indices) used[v] = 1;
  return used.reduce((sum, u) => sum + u, 0) - indices.length / 2 + indices.length / 3;
}

// Connected pieces of the faces, joined through shared vertices.
function pieceCount({ indices }) {
  const count = indices.reduce((m, v) => Math.max(m, v), -1) + 1;
  const parent = Int32Array.from({ length: count }, (_, v) => v);
  const used = new Uint8Array(count);
  const find = (v) => {
    while (parent[v] !== v) {
      parent[v] = parent[parent[v]];
      v = parent[v];
    }
    return v;
  };
  for (const v of indices) used[v] = 1;
  for (let t = 0; 3 * t < indices.length; ++t) {
    for (let k = 1; k < 3; ++k) parent[find(indices[3 * t + k])] = find(indices[3 * t]);
  }
  let roots = 0;
  for (let v = 0; v < count; ++v) roots += used[v] && find(v) === v;
  return roots;
}

function assertSolid(mesh, what, euler) {
  assertClosedAndOriented(mesh, what);
  assert.equal(pieceCount(mesh), 1, `${what}: one piece`);
  assert.equal(eulerCharacteristic(mesh), euler, `${what}: Euler characteristic`);
}

// admesh, as an independent reader, finds the mesh closed, oriented and in
// one part, with our volume within `tolerance` (admesh sums it in single
// precision: on the 120,000 faces of the hollowed cube it is 1.5e-4 off);
// skipped when admesh is not installed.

function assertCleanUnderAdmesh(mesh, what, tolerance = 1e-4) {
  if (!admeshInstalled) return;
  const report = admesh(mesh);
  for (const label of ['Edges fixed', 'Backwards edges', 'Facets with 1 disconnected edge']) {
    assert.equal(report.number(label), 0, `${what}: ${label}`);
  }
  assert.equal(report.number('Number of parts'), 1, what);
  const volume = volumeOf(mesh);
  assert.ok(Math.abs(report.number('Volume') - volume) <= tolerance * Math.abs(volume), `${what}: admesh volume`);
}

const distanceToAxis = (p, point, axis) => {
  const d = [0, 1, 2].map((i) => p[i] - point[i]);
  const along = d[0] * axis[0] + d[1] * axis[1] + d[2] * axis[2];
  return Math.hypot(d[0] - along * axis[0], d[1] - along * axis[1], d[2] - along * axis[2]);
};

// --- The protocol. ---

const vector = ([x, y, z]) => ({ x, y, z });

// One holeExportDoHole: round of 32 sides unless told, up perpendicular to
// the axis unless given.
function doHole(geometry, { position, axis, radius = 3, radii = [radius, radius], length = 1, up, type = ROUND,
  segments = 32, withPlug = false, clearance = 0.5 }) {
  const [ax, ay, az] = axis;
  const upVector = up ?? (Math.abs(az) < 0.9 ? [0, 0, 1] : [0, 1, 0]);
  const dot = ax * upVector[0] + ay * upVector[1] + az * upVector[2];
  const norm = Math.hypot(ax, ay, az) ** 2 || 1;
  const perpendicular = up ?? upVector.map((u, i) => u - (dot / norm) * axis[i]);
  return runQueued(geometry, 'holeExportDoHole', vector(position), vector(axis), vector([...radii, length]),
    vector(perpendicular), type, segments, withPlug, clearance).then(({ result }) => result);
}

async function initialise(geometry, mesh, second) {
  const args = second ? [true, second.geometry, second.mesh.position, second.mesh.index] : [false, null, null, null];
  const { result } = await runQueued(geometry, 'holeExportInitialisation', mesh.position, mesh.index, IDENTITY, ...args);
  return result;
}

async function finalize(geometry) {
  const { result } = await runQueued(geometry, 'holeExportFinalize');
  assert.equal(result.success, true, result.error);
  return { result, mesh: meshOf(result) };
}

// A prepared Geometry with the mesh loaded for holes.
async function loadedModel(mesh, second) {
  const geometry = new volcore.Geometry();
  await treePrepare(geometry, mesh);
  assert.equal((await initialise(geometry, mesh, second)).success, true);
  return geometry;
}

// The 20 mm cube: 12 triangles, each face split along a diagonal through the
// centre, which every axis along z through the centre meets.
const CUBE = box([-10, -10, -10], [10, 10, 10]);
const DOWN_THROUGH_CENTRE = { position: [0, 0, 20], axis: [0, 0, -1] };

test('a hole through the cube leaves one closed solid with a tunnel, of the prism\'s volume less', async (t) => {
  const cases = [
    { name: 'round, 32 sides', type: ROUND, area: polygonArea(32, 3) },
    { name: 'square', type: SQUARE, area: squareArea(3, 3) },
    { name: 'square of unequal sides', type: SQUARE, radii: [3, 2], area: squareArea(3, 2) },
    { name: 'round, 8 sides, off the centre', type: ROUND, segments: 8, position: [2.5, -1.5, 20], area: polygonArea(8, 3) },
  ];
  for (const { name, type, radii, segments, position, area } of cases) {
    await t.test(name, async () => {
      const geometry = await loadedModel(CUBE);
      const answer = await doHole(geometry, { ...DOWN_THROUGH_CENTRE, position: position ?? [0, 0, 20], radii, type,
        segments });
      assert.deepEqual(answer, { success: true, result: 1 });
      const { result, mesh } = await finalize(geometry);
      assertSolid(mesh, name, 0);
      const volume = volumeOf(mesh);
      assert.ok(Math.abs(volume - (8000 - 20 * area)) <= 1e-4 * 8000, `${name}: volume ${volume}`);
      assert.deepEqual(Array.from(result.boundingBox.min, Math.round), [-10, -10, -10]);
      assert.deepEqual(Array.from(result.boundingBox.max, Math.round), [10, 10, 10]);
    });
  }
});

test('holes that cannot be cut answer 0 and leave the mesh as it was', async (t) => {
  const cases = [
    { name: 'a ray that misses', hole: { position: [30, 0, 20], axis: [0, 0, -1] } },
    { name: 'radius 0', hole: { ...DOWN_THROUGH_CENTRE, radius: 0 } },
    { name: 'an axis away from the model', hole: { position: [0, 0, 20], axis: [0, 0, 1] } },
  ];
  for (const { name, hole } of cases) {
    await t.test(name, async () => {
      const geometry = await loadedModel(CUBE);
      for (const withPlug of [false, true]) {
        const answer = await doHole(geometry, { ...hole, withPlug });
        assert.equal(answer.success, true, answer.error);
        assert.equal(answer.result, 0);
        if (withPlug) {
          assert.equal(answer.mesh.vertices.length, 0);
          assert.equal(answer.mesh.indices.length, 0);
        } else {
          assert.equal('mesh' in answer, false);
        }
      }
      const { mesh } = await finalize(geometry);
      assert.deepEqual(Array.from(mesh.positions), Array.from(new Float32Array(CUBE.position)));
      assert.deepEqual(Array.from(mesh.indices), Array.from(new Int32Array(CUBE.index)));
    });
  }
});

test('values that describe no hole are refused, naming the argument, the mesh unchanged', async (t) => {
  const position = 'holePosition holds a value that is not a finite number';
  const axis = 'holeAxis is not a direction: a value that is not a finite number, or a length of 0';
  const up = 'holeUp is not a direction: a value that is not a finite number, or a length of 0';
  const radii = 'holeSize.x and holeSize.y, the radii, must be finite numbers of 0 or more';
  const length = 'holeSize.z, the length along the axis, must be a finite number above 0';
  const segments = 'segments above 32768: a round hole\'s outline holds at most that many vertices';
  const cases = [
    ['a NaN position', { position: [NaN, 0, 20] }, position],
    ['an infinite position', { position: [0, -Infinity, 20] }, position],
    ['a zero axis', { axis: [0, 0, 0], up: [0, 1, 0] }, axis],
    ['a NaN axis', { axis: [0, NaN, -1], up: [0, 1, 0] }, axis],
    ['an axis beyond float range', { axis: [0, 0, -1e39], up: [0, 1, 0] }, axis],
    ['a NaN up vector', { up: [NaN, 1, 0] }, up],
    ['a zero up vector', { up: [0, 0, 0] }, up],
    ['up along the axis', { up: [0, 0, 1] }, 'holeUp runs along holeAxis'],
    ['a radius of -1', { radius: -1 }, radii],
    ['a second radius of -1', { radii: [3, -1], type: SQUARE }, radii],
    ['a NaN radius', { radius: NaN }, radii],
    ['an infinite radius', { radius: Infinity }, radii],
    ['a length of 0', { length: 0 }, length],
    ['a length of -1', { length: -1 }, length],
    ['a NaN length', { length: NaN }, length],
    ['32,769 segments', { segments: 32769 }, segments],
    ['2^31 - 1 segments', { segments: 2 ** 31 - 1 }, segments],
  ];
  for (const [name, change, message] of cases) {
    await t.test(name, async () => {
      const geometry = await loadedModel(CUBE);
      for (const withPlug of [false, true]) {
        assertFailure(await doHole(geometry, { ...DOWN_THROUGH_CENTRE, ...change, withPlug }), 'holeExportDoHole',
          message);
      }
      const { mesh } = await finalize(geometry);
      assert.deepEqual(Array.from(mesh.positions), Array.from(new Float32Array(CUBE.position)));
      assert.deepEqual(Array.from(mesh.indices), Array.from(new Int32Array(CUBE.index)));
    });
  }
  await t.test('a square hole ignores its segment count; a round one of 32,768 sides is taken', async () => {
    const geometry = await loadedModel(CUBE);
    assert.equal((await doHole(geometry, { ...DOWN_THROUGH_CENTRE, type: SQUARE, segments: 2 ** 31 - 1 })).result, 1);
    const answer = await doHole(geometry, { position: [6, 6, 20], axis: [0, 0, -1], radius: 2, segments: 32768 });
    assert.equal(answer.success, true, answer.error);
  });
});

test('the same hole twice: the second answers 0 at once and changes nothing', async () => {
  const geometry = await loadedModel(CUBE);
  assert.equal((await doHole(geometry, DOWN_THROUGH_CENTRE)).result, 1);
  assert.equal((await doHole(geometry, DOWN_THROUGH_CENTRE)).result, 0);
  // A hole beside it, through what is left, still cuts.
  assert.equal((await doHole(geometry, { position: [6, 6, 20], axis: [0, 0, -1], radius: 2 })).result, 1);
  const { mesh } = await finalize(geometry);
  assertSolid(mesh, 'two tunnels', -2);
  const expected = 8000 - 20 * (polygonArea(32, 3) + polygonArea(32, 2));
  assert.ok(Math.abs(volumeOf(mesh) - expected) <= 1e-4 * 8000, `volume ${volumeOf(mesh)}`);
});

// Two open square patches of half side `half`, one at z = 10 facing up and
// one at z = -10 facing down, each a grid of n x n squares: an axis along z
// enters the first and leaves through the second, and an outline that
// reaches a patch's border fails.
function twoPatches(half, n = 7) {
  const positions = [];
  const indices = [];
  for (const [z, up] of [[10, true], [-10, false]]) {
    const base = positions.length / 3;
    for (let j = 0; j <= n; ++j) {
      for (let i = 0; i <= n; ++i) positions.push(-half + (2 * half * i) / n, -half + (2 * half * j) / n, z);
    }
    const at = (i, j) => base + j * (n + 1) + i;
    for (let j = 0; j < n; ++j) {
      for (let i = 0; i < n; ++i) {
        const quad = [at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)];
        const [a, b, c, d] = up ? quad : quad.reverse();
        indices.push(a, b, c, a, c, d);
      }
    }
  }
  return toBuffers(positions, indices);
}

test('a hole that fits the patches only when shrunk answers 2 and cuts the largest radius that fits', async (t) => {
  // Attempts run at 0.95^k of the radius, k = 0 .. 5.
  const cases = [
    { name: 'fits at 0.95^4 (80 %)', half: 3.35, result: 2, radius: 4 * 0.95 ** 4 },
    { name: 'fits at full size', half: 4.4, result: 1, radius: 4 },
    { name: 'fits below 0.95^5', half: 0.7 * 4, result: 0 },
  ];
  for (const { name, half, result, radius } of cases) {
    await t.test(name, async () => {
      const patches = twoPatches(half);
      const geometry = await loadedModel(patches);
      const answer = await doHole(geometry, { position: [0.05, 0.03, 20], axis: [0, 0, -1], radius: 4 });
      assert.equal(answer.result, result);
      const { mesh } = await finalize(geometry);
      const removedArea = result === 0 ? 0 : polygonArea(32, radius);
      // The cut mesh: the patches less the section (seen as the drop in their
      // projected area) joined by the tube.
      let projected = 0;
      for (let t = 0; 3 * t < mesh.indices.length; ++t) {
        const [a, b, c] = [0, 1, 2].map((k) => corner(mesh, t, k));
        projected += Math.abs((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])) / 2;
      }
      const expected = 2 * (4 * half * half - removedArea);
      assert.ok(Math.abs(projected - expected) <= 1e-3 * expected, `${name}: projected area ${projected} for ${expected}`);
    });
  }
});

// The cube hollowed with a 2 mm wall (the shell turned inwards), each
// Geometry prepared on its own mesh.
async function hollowedCube() {
  const shellGeometry = new volcore.Geometry();
  const { result } = await runQueued(shellGeometry, 'getHollowingGeometry', CUBE.position, CUBE.index, -2, 0, 128,
    { x: 1, y: 1, z: 1 }, [], [], true);
  assert.equal(result.success, true, result.error);
  const shell = buffersOf(meshOf(result));
  await treePrepare(shellGeometry, shell);
  const outer = new volcore.Geometry();
  await treePrepare(outer, CUBE);
  return { outer, second: { geometry: shellGeometry, mesh: shell } };
}

test('a hole through the top wall of the hollowed cube opens the cavity, with and without a plug', async (t) => {
  const r = 3;
  for (const withPlug of [false, true]) {
    await t.test(withPlug ? 'with a plug' : 'without a plug', async () => {
      const { outer, second } = await hollowedCube();
      assert.equal((await initialise(outer, CUBE, second)).success, true);
      // The shell faces the cavity, so its signed volume is negative.
      const before = 8000 + volumeOf({ positions: new Float32Array(second.mesh.position),
        indices: new Int32Array(second.mesh.index) });
      const answer = await doHole(outer, { ...DOWN_THROUGH_CENTRE, radius: r, withPlug });
      assert.equal(answer.result, 1);
      const { mesh } = await finalize(outer);
      // Outer wall and cavity joined by one tube: a sphere again.
      assertSolid(mesh, 'hollowed cube', 2);
      const drop = before - volumeOf(mesh);
      const prism = 2 * polygonArea(32, r);
      assert.ok(Math.abs(drop - prism) <= 0.01 * prism, `volume drop ${drop} for ${prism}`);
      if (withPlug) {
        const plug = meshOf(answer.mesh);
        assertSolid(plug, 'plug', 2);
        for (let v = 0; 3 * v < plug.positions.length; ++v) {
          const p = plug.positions.subarray(3 * v, 3 * v + 3);
          assert.ok(distanceToAxis(p, [0, 0, 0], [0, 0, 1]) <= r - 0.5 + 1e-4, `plug vertex ${v} at ${p}`);
        }
        const plugPrism = 2 * polygonArea(32, r - 0.5);
        assert.ok(Math.abs(volumeOf(plug) - plugPrism) <= 0.02 * plugPrism, `plug volume ${volumeOf(plug)}`);
      } else {
        assert.equal('mesh' in answer, false);
      }
    });
  }
});

// --- The bunny: a real model, hollowed, with holes into its cavity. ---

// The npm bunny scaled by 5 (about 50 mm across).
function scaledBunny() {
  const { positions, cells } = require('bunny');
  return toBuffers(positions.flat().map((c) => 5 * c), cells.flat());
}

// The material a hole removes: the wall thickness along the axis between the
// first surface entered and the next one, integrated over the section (a
// fine grid of sample rays inside the regular 32-gon, or the square).
function removedByRayIntegration(mesh, { position, axis, radius, type = ROUND }) {
  const up = Math.abs(axis[2]) < 0.9 ? [0, 0, 1] : [0, 1, 0];
  const along = up[0] * axis[0] + up[1] * axis[1] + up[2] * axis[2];
  const v = up.map((u, i) => u - along * axis[i]);
  const vLength = Math.hypot(...v);
  const e1 = v.map((c) => c / vLength);
  const e0 = [axis[1] * e1[2] - axis[2] * e1[1], axis[2] * e1[0] - axis[0] * e1[2], axis[0] * e1[1] - axis[1] * e1[0]];
  const near = facesAlongAxis(mesh, position, axis, radius + 2);
  const steps = 40;
  const cell = (2 * radius) / steps;
  const inscribed = radius * Math.cos(Math.PI / 32);
  let volume = 0;
  for (let i = 0; i < steps; ++i) {
    for (let j = 0; j < steps; ++j) {
      const x = -radius + (i + 0.5) * cell;
      const y = -radius + (j + 0.5) * cell;
      // Inside the 32-gon: within its inscribed circle, or by the side test.
      const angle = Math.atan2(y, x);
      const sector = Math.floor(angle / ((2 * Math.PI) / 32));
      const mid = (sector + 0.5) * ((2 * Math.PI) / 32);
      if (type !== SQUARE && Math.hypot(x, y) * Math.cos(angle - mid) > inscribed) continue;
      const origin = [0, 1, 2].map((k) => position[k] + x * e0[k] + y * e1[k]);
      const hits = rayHits(near, origin, axis);
      assert.ok(hits.length >= 2 && hits[0].entering && !hits[1].entering, 'the sample ray crosses the wall');
      volume += (hits[1].s - hits[0].s) * cell * cell;
    }
  }
  return volume;
}

test('the hollowed bunny takes three holes into its cavity, with and without plugs', async (t) => {
  const bunny = scaledBunny();
  const shellGeometry = new volcore.Geometry();
  const hollowing = await runQueued(shellGeometry, 'getHollowingGeometry', bunny.position, bunny.index, -2, 0, 128,
    { x: 1, y: 1, z: 1 }, [], [], true);
  assert.equal(hollowing.result.success, true, hollowing.result.error);
  const shell = buffersOf(meshOf(hollowing.result));
  await treePrepare(shellGeometry, shell);
  const joined = {
    positions: new Float32Array([...new Float32Array(bunny.position), ...new Float32Array(shell.position)]),
    indices: new Int32Array([...new Int32Array(bunny.index),
      ...Array.from(new Int32Array(shell.index), (v) => v + bunny.position.byteLength / 12)]),
  };
  // Holes aimed at the middle of the body from three sides.
  const centre = [-7, 15, 0];
  const holes = [[0, 0, -1], [0, 0, 1], [-1, 0, 0]].map((axis) => ({
    axis, radius: 2, position: centre.map((c, i) => c - 40 * axis[i]),
  }));
  const removed = holes.map((hole) => removedByRayIntegration(joined, hole));
  const before = volumeOf(joined);
  for (const withPlug of [false, true]) {
    await t.test(withPlug ? 'with plugs' : 'without plugs', async () => {
      const geometry = new volcore.Geometry();
      await treePrepare(geometry, bunny);
      assert.equal((await initialise(geometry, bunny, { geometry: shellGeometry, mesh: shell })).success, true);
      for (const hole of holes) {
        const answer = await doHole(geometry, { ...hole, withPlug });
        assert.equal(answer.result, 1, `hole along ${hole.axis}`);
        if (withPlug) assertSolid(meshOf(answer.mesh), 'plug', 2);
      }
      const { mesh } = await finalize(geometry);
      assertSolid(mesh, 'bunny', 4 - 2 * holes.length);
      const drop = before - volumeOf(mesh);
      const expected = removed.reduce((a, b) => a + b, 0);
      assert.ok(Math.abs(drop - expected) <= 0.05 * expected, `volume drop ${drop} for ${expected}`);
      if (!withPlug) return;
      if (!admeshInstalled) t.diagnostic('admesh is not installed: the peer check is skipped');
      assertCleanUnderAdmesh(mesh, 'bunny');
    });
  }
});

// --- Holes at points picked on a hollowed model with thin parts. ---

test('holes at points picked over the hollowed bunny answer 0 or take exactly the wall they pass through',
  async (t) => {
    const shapes = prusaShapes();
    if (!shapes) t.diagnostic('PrusaSlicer\'s shapes are not installed: bunny.stl is left out');
    const npm = require('bunny');
    // The npm bunny about 100 mm tall, as bunny.stl is; both hollowed with a
    // 3 mm wall at resolution 100, which leaves the ears a cavity thinner
    // than a hole and folds in the cavity's floor.
    // Under the sanitizer the npm bunny alone, with fewer picks.
    const models = [
      ['the npm bunny', toBuffers(npm.positions.flat().map((c) => 10 * c), npm.cells.flat())],
      ...(shapes && !sanitized ? [['bunny.stl', toBuffers(shapes.get('bunny').positions,
        shapes.get('bunny').indices)]] : []),
    ];
    for (const [name, model] of models) {
      await t.test(name, async () => {
        const geometry = new volcore.Geometry();
        await treePrepare(geometry, model);
        const second = await hollowedModel(model, 3, 100);
        const before = {
          positions: new Float32Array([...new Float32Array(model.position), ...new Float32Array(second.mesh.position)]),
          indices: new Int32Array([...new Int32Array(model.index),
            ...Array.from(new Int32Array(second.mesh.index), (v) => v + model.position.byteLength / 12)]),
        };
        let cuts = 0;
        for (const hole of pickedHoles(geometry, model, atScale(3, 2), 2)) {
          const what = `${name}: r 2 along ${hole.axis.map((c) => c.toFixed(3))} at ${hole.position.map((c) => c.toFixed(3))}`;
          const { answer, mesh: cut } = await drillFresh(geometry, model, hole, { second, cut: true });
          if (answer === 0) continue;
          cuts += 1;
          assertClosedAndOriented(cut, what);
          // The radius cut: the asked one for 1; for 2 the shrunk one whose
          // wall comes nearest to what the hole took.
          const factors = answer === 1 ? [1] : [1, 2, 3, 4, 5].map((k) => 0.95 ** k);
          const lines = holeChanges(before, cut, hole);
          const changes = factors.map((f) => changesFor(lines, f * hole.radius))
            .reduce((best, c) => (Math.abs(c.removed - c.wall) < Math.abs(best.removed - best.wall) ? c : best));
          const { removed, removedOutside, added, wall } = changes;
          const report = `${what}: answer ${answer}, took ${removed} inside the section and ${removedOutside} outside, `
            + `turned ${added} solid, for a wall of ${wall}`;
          assert.ok(added <= 0.01 * wall && removedOutside <= 0.01 * wall, report);
          assert.ok(Math.abs(removed - wall) <= 0.05 * wall, report);
        }
        assert.ok(cuts > 0, `${name}: no hole was cut`);
      });
    }
  });

// --- Degenerate positions: holes aimed exactly at vertices and edges. ---

// The 20 mm cube whose faces are 4 x 4 grids of 5 mm squares, and the same
// cube hollowed with a 2 mm wall (the shell turned inwards), its shell on a
// prepared Geometry of its own.
const GRID_CUBE = gridCube(10, 4);

async function hollowedModel(model, wall, resolution) {
  const shellGeometry = new volcore.Geometry();
  const { result } = await runQueued(shellGeometry, 'getHollowingGeometry', model.position, model.index, -wall, 0,
    resolution, { x: 1, y: 1, z: 1 }, [], [], true);
  assert.equal(result.success, true, result.error);
  const shell = buffersOf(meshOf(result));
  await treePrepare(shellGeometry, shell);
  return { geometry: shellGeometry, mesh: shell };
}

// The volume a mesh of buffers encloses (negative for a shell turned inwards).
const volumeOfBuffers = ({ position, index }) =>
  volumeOf({ positions: new Float32Array(position), indices: new Int32Array(index) });

const sectionArea = (type, r) => (type === SQUARE ? squareArea(r, r) : polygonArea(32, r));

// Of the radii attempts cut at (0.95^k of the asked one, k = 0 .. 5), the
// factor that the prism `volume` of the asked radius scales to `drop` by,
// within `tolerance`; 1 (k = 0) for an answer of 1, k > 0 for 2.
function shrinkFactorOf(answer, drop, volume, tolerance) {
  const factors = answer === 1 ? [1] : [1, 2, 3, 4, 5].map((k) => 0.95 ** k);
  return factors.find((f) => Math.abs(drop - volume * f * f) <= tolerance * volume * f * f);
}

// Spots on the grid: vertices, and points of grid edges (the last on the line
// y = 0, along which the first outline vertex is sought).
const GRID_SPOTS = sanitized ? [[0, 0], [0, 2.2]] : [[0, 0], [5, -5], [0, 2.2], [5, -1.7], [2.5, 0]];
// The same spot moved a little, as a user clicking next to it would.
const NEARBY = [[0.013, 0.013], [-0.013, 0.013], [0.013, -0.013], [-0.013, -0.013]];
const NEARBY_IN_SPACE = [0, 1, 2].flatMap((axis) => [0.013, -0.013].map((d) => [0, 0].toSpliced(axis, 0, d)));

test('holes aimed exactly at vertices and grid edges of the gridded cube cut as next to them', async (t) => {
  if (!admeshInstalled) t.diagnostic('admesh is not installed: the peer checks are skipped');
  const outer = new volcore.Geometry();
  await treePrepare(outer, GRID_CUBE);
  const hollow = await hollowedModel(GRID_CUBE, 2, 64);
  const cavity = volumeOfBuffers(hollow.mesh);
  // One hole on the freshly loaded model: its answer and the finalized mesh.
  const drill = async (second, position, hole) => {
    assert.equal((await initialise(outer, GRID_CUBE, second)).success, true);
    const { result } = await doHole(outer, { ...hole, position: [...position, 20], axis: [0, 0, -1] });
    return { answer: result, mesh: (await finalize(outer)).mesh };
  };
  for (const [wall, second] of [[20, null], [2, hollow]]) {
    for (const [x, y] of GRID_SPOTS) {
      for (const type of [ROUND, SQUARE]) {
        // The hollow cube's cavity starts 2 mm in: its walls stay off the section.
        for (const radius of second ? [1, 2] : [1, 3]) {
          const shape = type === SQUARE ? 'square' : 'round';
          const what = `${second ? 'hollowed' : 'solid'} cube, ${shape} r ${radius} at (${x}, ${y})`;
          const hole = { radius, type };
          const { answer, mesh } = await drill(second, [x, y], hole);
          assert.ok(answer === 1 || answer === 2, `${what}: ${answer}`);
          if (answer === 2) {
            // Shrunk only where the cutter shrinks next to the spot too.
            const nearby = [];
            for (const [dx, dy] of NEARBY) nearby.push((await drill(second, [x + dx, y + dy], hole)).answer);
            assert.ok(nearby.includes(2), `${what}: 2, and ${nearby} next to it`);
          }
          assertSolid(mesh, what, second ? 2 : 0);
          const drop = 8000 + (second ? cavity : 0) - volumeOf(mesh);
          const tolerance = second ? 0.01 : 1e-4;
          assert.ok(shrinkFactorOf(answer, drop, wall * sectionArea(type, radius), tolerance) !== undefined,
            `${what}: volume drop ${drop}`);
          assertCleanUnderAdmesh(mesh, what, second ? 1e-3 : 1e-4);
        }
      }
    }
  }
});

test('holes whose outlines run along the gridded cube\'s edges and through its vertices cut the prism out', async () => {
  const geometry = new volcore.Geometry();
  await treePrepare(geometry, GRID_CUBE);
  // A square of half side 5 or 2.5 on the 5 mm grid has its corners on grid
  // vertices and its sides on grid edges; the round one of radius 5 at a
  // grid vertex passes through the four grid vertices around it.
  const cases = [
    [SQUARE, 5, [0, 0]],
    [SQUARE, 5, [5, 0]],
    [SQUARE, 2.5, [2.5, 2.5]],
    [ROUND, 5, [0, 0]],
  ];
  for (const [type, radius, [x, y]] of cases) {
    const what = `${type === SQUARE ? 'square' : 'round'} r ${radius} at (${x}, ${y})`;
    assert.equal((await initialise(geometry, GRID_CUBE)).success, true);
    const answer = await doHole(geometry, { position: [x, y, 20], axis: [0, 0, -1], up: [0, 1, 0], radius, type });
    assert.equal(answer.result, 1, what);
    const { mesh } = await finalize(geometry);
    assertSolid(mesh, what, 0);
    const drop = 8000 - volumeOf(mesh);
    assert.ok(Math.abs(drop - 20 * sectionArea(type, radius)) <= 1e-4 * drop, `${what}: volume drop ${drop}`);
    assertCleanUnderAdmesh(mesh, what);
  }
});

test('holes along the normals at vertices and edge midpoints of an icosphere cut a tunnel through it', async () => {
  const SPHERE = icosphere(15, 4);
  const geometry = new volcore.Geometry();
  await treePrepare(geometry, SPHERE);
  const mesh = { positions: new Float32Array(SPHERE.position), indices: new Int32Array(SPHERE.index) };
  const point = (v) => Array.from(mesh.positions.subarray(3 * v, 3 * v + 3));
  // The 12 vertices of the icosahedron (5 neighbours), 2 of the others (6),
  // and the midpoints of the first edges of 4 triangles.
  const spots = [...Array.from({ length: sanitized ? 3 : 14 }, (_, v) => point(v)),
    ...[0, 900, 3333, 5000].map((f) => {
      const [a, b] = [0, 1].map((k) => point(mesh.indices[3 * f + k]));
      return a.map((c, i) => (c + b[i]) / 2);
    })];
  const before = volumeOf(mesh);
  // The hole along the normal at a spot, from 5 mm outside the sphere.
  const holeAt = (spot, type) => {
    const length = Math.hypot(...spot);
    const normal = spot.map((c) => c / length);
    return { position: normal.map((c) => 20 * c), axis: normal.map((c) => -c), radius: 2, type };
  };
  const drill = async (hole) => {
    assert.equal((await initialise(geometry, SPHERE)).success, true);
    const { result } = await doHole(geometry, hole);
    return { answer: result, cut: (await finalize(geometry)).mesh };
  };
  for (const [k, spot] of spots.entries()) {
    for (const type of [ROUND, SQUARE]) {
      const what = `${type === SQUARE ? 'square' : 'round'} hole at spot ${k}`;
      const hole = holeAt(spot, type);
      const { answer, cut } = await drill(hole);
      assert.ok(answer === 1 || answer === 2, `${what}: ${answer}`);
      if (answer === 2) {
        const nearby = [];
        for (const offset of NEARBY_IN_SPACE) {
          nearby.push((await drill(holeAt(spot.map((c, i) => c + offset[i]), type))).answer);
        }
        assert.ok(nearby.includes(2), `${what}: 2, and ${nearby} next to it`);
      }
      assertSolid(cut, what, 0);
      const drop = before - volumeOf(cut);
      const removed = removedByRayIntegration(mesh, hole);
      assert.ok(shrinkFactorOf(answer, drop, removed, 0.02) !== undefined,
        `${what}: volume drop ${drop} for ${removed}`);
      assertCleanUnderAdmesh(cut, what);
    }
  }
});

// The hole along the outward normal at a point, aimed at it from 5 mm out.
const holeAlongNormal = (point, normal, radius, type = ROUND) => ({
  position: point.map((c, i) => c + 5 * normal[i]), axis: normal.map((c) => -c), radius, type,
});

// The area-weighted vertex normals of a mesh of typed arrays.
function vertexNormals({ positions: p, indices }) {
  const normals = new Float64Array(p.length);
  for (let t = 0; t < indices.length; t += 3) {
    const [a, b, c] = [indices[t], indices[t + 1], indices[t + 2]];
    const e1 = [0, 1, 2].map((k) => p[3 * b + k] - p[3 * a + k]);
    const e2 = [0, 1, 2].map((k) => p[3 * c + k] - p[3 * a + k]);
    const n = [e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]];
    for (const v of [a, b, c]) for (let k = 0; k < 3; ++k) normals[3 * v + k] += n[k];
  }
  return (v) => {
    const n = normals.subarray(3 * v, 3 * v + 3);
    return Array.from(n, (c) => c / Math.hypot(...n));
  };
}

// The largest distance from a vertex of `cut` that `model` does not have to
// the nearest face of `model` that it projects into: the outlines a hole
// traces lie on the surface it cuts.
function farthestNewVertexFromSurface(cut, model) {
  const known = new Set();
  for (let v = 0; 3 * v < model.positions.length; ++v) known.add(model.positions.subarray(3 * v, 3 * v + 3).join());
  // Per face: its first corner a, edges e1 and e2 from it, normal n = e1 x e2
  // and |n|^2, flat (every new vertex is tried against every face).
  const faceCount = model.indices.length / 3;
  const faces = new Float64Array(13 * faceCount);
  for (let t = 0; t < faceCount; ++t) {
    const [a, b, c] = [0, 1, 2].map((k) => corner(model, t, k));
    const e1 = [0, 1, 2].map((i) => b[i] - a[i]);
    const e2 = [0, 1, 2].map((i) => c[i] - a[i]);
    const n = [e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]];
    faces.set([...a, ...e1, ...e2, ...n, n[0] ** 2 + n[1] ** 2 + n[2] ** 2], 13 * t);
  }
  let farthest = 0;
  for (let v = 0; 3 * v < cut.positions.length; ++v) {
    const p = cut.positions.subarray(3 * v, 3 * v + 3);
    if (known.has(p.join())) continue;
    let nearest = Infinity;
    for (let f = 0; f < faces.length; f += 13) {
      const w0 = p[0] - faces[f], w1 = p[1] - faces[f + 1], w2 = p[2] - faces[f + 2];
      const e10 = faces[f + 3], e11 = faces[f + 4], e12 = faces[f + 5];
      const e20 = faces[f + 6], e21 = faces[f + 7], e22 = faces[f + 8];
      const n0 = faces[f + 9], n1 = faces[f + 10], n2 = faces[f + 11], nn = faces[f + 12];
      const height = (w0 * n0 + w1 * n1 + w2 * n2) / nn;
      // Barycentric weights of the projection: w x e2 . n and e1 x w . n.
      const u = ((w1 * e22 - w2 * e21) * n0 + (w2 * e20 - w0 * e22) * n1 + (w0 * e21 - w1 * e20) * n2) / nn;
      const s = ((e11 * w2 - e12 * w1) * n0 + (e12 * w0 - e10 * w2) * n1 + (e10 * w1 - e11 * w0) * n2) / nn;
      if (u < -1e-5 || s < -1e-5 || u + s > 1 + 1e-5) continue;
      nearest = Math.min(nearest, Math.abs(height) * Math.sqrt(nn));
    }
    farthest = Math.max(farthest, nearest);
  }
  return farthest;
}

// One hole on the freshly loaded model; with `cut` also the finalized mesh.
// Thousands of holes run here, so the calls go without the collection that
// runQueued forces after each start.
const callQuietly = (geometry, method, ...args) =>
  new Promise((resolve) => geometry[method](...args, resolve, () => {}));
async function drillFresh(geometry, model, { position, axis, radius, type = ROUND },
  { second, cut = false, withPlug = false } = {}) {
  const shell = second ? [true, second.geometry, second.mesh.position, second.mesh.index] : [false, null, null, null];
  assert.equal((await callQuietly(geometry, 'holeExportInitialisation', model.position, model.index, IDENTITY,
    ...shell)).success, true);
  const answer = await callQuietly(geometry, 'holeExportDoHole', vector(position), vector(axis),
    vector([radius, radius, 1]), vector(perpendicularUp(axis)), type, 32, withPlug, 0.5);
  if (withPlug && !answer.success) return { failure: answer.error };
  assert.equal(answer.success, true, answer.error);
  const finalized = cut ? await callQuietly(geometry, 'holeExportFinalize') : null;
  return { answer: answer.result, mesh: finalized && meshOf(finalized), plug: withPlug ? meshOf(answer.mesh) : null };
}

// A hole aimed exactly at a vertex or an edge answers 1, or what the same hole
// moved 0.01 mm along one of the axes answers too (a hole that fits only
// smaller there, or nowhere).
async function assertAnswersAsNearby(geometry, model, hole, answer, what, second) {
  if (answer === 1) return;
  const nearby = [];
  for (const offset of NEARBY_IN_SPACE) {
    const moved = { ...hole, position: hole.position.map((c, i) => c + offset[i]) };
    nearby.push((await drillFresh(geometry, model, moved, { second })).answer);
  }
  assert.ok(nearby.includes(answer), `${what}: ${answer}, and ${nearby} next to it`);
}

test('holes aimed exactly at every vertex of the icosphere cut at the requested size', async (t) => {
  const SPHERE = icosphere(15, 4);
  const geometry = new volcore.Geometry();
  await treePrepare(geometry, SPHERE);
  const mesh = { positions: new Float32Array(SPHERE.position), indices: new Int32Array(SPHERE.index) };
  const vertexCount = mesh.positions.length / 3;
  const point = (v) => Array.from(mesh.positions.subarray(3 * v, 3 * v + 3));
  const radial = (p) => p.map((c) => c / Math.hypot(...p));
  // Aimed from 20 mm out along the direction of the vertex, as a hole placed
  // at a computed spot would be; every vertex in the release build.
  const cases = [
    { type: ROUND, radius: 2, every: atScale(1, 37) },
    { type: ROUND, radius: 0.5, every: atScale(3, 53) },
    { type: ROUND, radius: 3, every: atScale(3, 53) },
    { type: SQUARE, radius: 2, every: atScale(4, 53) },
  ];
  for (const { type, radius, every } of cases) {
    await t.test(`${type === SQUARE ? 'square' : 'round'} r ${radius}`, async () => {
      for (let v = 0; v < vertexCount; v += every) {
        const direction = radial(point(v));
        const hole = { position: direction.map((c) => 20 * c), axis: direction.map((c) => -c), radius, type };
        const { answer } = await drillFresh(geometry, SPHERE, hole);
        await assertAnswersAsNearby(geometry, SPHERE, hole, answer, `vertex ${v}`);
      }
    });
  }
  await t.test('the cuts at a sample of vertices and edge midpoints', async () => {
    const before = volumeOf(mesh);
    const vertices = Array.from({ length: Math.ceil(vertexCount / atScale(197, 641)) }, (_, k) => k * atScale(197, 641));
    const faceCount = mesh.indices.length / 3;
    const faces = Array.from({ length: atScale(12, 3) }, (_, k) => Math.floor((k * faceCount) / atScale(12, 3)) + 7);
    const spots = [...[20, 21, 22, 28, 36, 713, 1094, 1224, ...vertices].map((v) => [`vertex ${v}`, point(v)]),
      ...faces.map((f) => {
        const [a, b] = [0, 1].map((k) => point(mesh.indices[3 * f + k]));
        return [`the first edge of face ${f}`, a.map((c, i) => (c + b[i]) / 2)];
      })];
    for (const [name, spot] of spots) {
      for (const type of [ROUND, SQUARE]) {
        const what = `${type === SQUARE ? 'square' : 'round'} hole at ${name}`;
        const direction = radial(spot);
        const hole = { position: direction.map((c) => 20 * c), axis: direction.map((c) => -c), radius: 2, type };
        const { answer, mesh: cut } = await drillFresh(geometry, SPHERE, hole, { cut: true });
        await assertAnswersAsNearby(geometry, SPHERE, hole, answer, what);
        assertSolid(cut, what, 0);
        const drop = before - volumeOf(cut);
        const removed = removedByRayIntegration(mesh, hole);
        assert.ok(shrinkFactorOf(answer, drop, removed, 0.02) !== undefined,
          `${what}: volume drop ${drop} for ${removed}`);
        if (type === SQUARE) continue;
        // The peer reader and the surface check, on the round holes.
        assertCleanUnderAdmesh(cut, what);
        const off = farthestNewVertexFromSurface(cut, mesh);
        assert.ok(off <= 1e-4, `${what}: a vertex of the cut lies ${off} mm off the surface`);
      }
    }
  });
});

test('holes along the vertex normals of real models cut a tunnel as next to the vertex', async (t) => {
  const shapes = prusaShapes();
  // Solid models take a tunnel; a hollowed one (wall in mm) a hole into its
  // cavity.
  const models = [
    ['an icosphere of radius 10', icosphere(10, 3)],
    ['the bunny', scaledBunny()],
    ['the icosphere of radius 15 hollowed 1 mm', icosphere(15, 4), 1],
    ...(shapes ? [['sphere.stl', toBuffers(shapes.get('sphere').positions, shapes.get('sphere').indices)]] : []),
  ];
  if (!shapes) t.diagnostic('PrusaSlicer\'s shapes are not installed: sphere.stl is left out');
  for (const [name, model, wall] of models) {
    await t.test(name, async () => {
      const geometry = new volcore.Geometry();
      await treePrepare(geometry, model);
      const second = wall && await hollowedModel(model, wall, 64);
      const mesh = { positions: new Float32Array(model.position), indices: new Int32Array(model.index) };
      const normalAt = vertexNormals(mesh);
      const vertexCount = mesh.positions.length / 3;
      // Each shell is a sphere: a tunnel or a hole into the cavity makes one
      // sphere less.
      const euler = eulerCharacteristic(mesh) + (second ? 2 : 0) - 2;
      // admesh, a process per call, reads every fourth cut.
      const count = atScale(wall ? 30 : 80, 8);
      for (let k = 0; k < count; ++k) {
        const v = Math.floor((k * vertexCount) / count);
        const what = `${name}, vertex ${v}`;
        const hole = holeAlongNormal(Array.from(mesh.positions.subarray(3 * v, 3 * v + 3)), normalAt(v), 1);
        const { answer, mesh: cut } = await drillFresh(geometry, model, hole, { second, cut: true });
        await assertAnswersAsNearby(geometry, model, hole, answer, what, second);
        if (answer === 0) continue;
        assertSolid(cut, what, euler);
        if (k % 4 === 0) assertCleanUnderAdmesh(cut, what, second ? 1e-3 : 1e-4);
      }
    });
  }
});

// One of PrusaSlicer's shapes as buffers on a prepared Geometry, with its
// vertex normals; null, the test skipped, when the shapes are not installed.
async function preparedShape(t, name) {
  const shapes = prusaShapes();
  if (!shapes) {
    t.skip(shapesMissing);
    return null;
  }
  const { positions, indices } = shapes.get(name);
  const model = toBuffers(positions, indices);
  const geometry = new volcore.Geometry();
  await treePrepare(geometry, model);
  return { positions, indices, model, geometry, normalAt: vertexNormals({ positions, indices }) };
}

// Vertices of a mesh in groups whose members lie at least `spacing` apart,
// so that holes at one group's vertices cut into one mesh do not meet.
function spacedGroups(points, spacing) {
  const groups = [];
  let left = points.map((_, i) => i);
  while (left.length > 0) {
    const group = [];
    const rest = [];
    for (const i of left) {
      const far = group.every((j) => Math.hypot(...[0, 1, 2].map((k) => points[i][k] - points[j][k])) >= spacing);
      (far ? group : rest).push(i);
    }
    groups.push(group);
    left = rest;
  }
  return groups;
}

test('holes along the normals at every outer vertex of the hollowed sphere.stl leave closed 2-manifold meshes',
  async (t) => {
    const shape = await preparedShape(t, 'sphere');
    if (!shape) return;
    const { positions, indices, model, geometry: outer, normalAt } = shape;
    const points = Array.from({ length: positions.length / 3 }, (_, v) => Array.from(positions.subarray(3 * v, 3 * v + 3)));
    // The holes of one group are cut into one load: 3.5 mm apart, their
    // sections (r 1.2) stay apart on both walls. Each group is one check.
    const groups = spacedGroups(points, 3.5);
    const radius = 1.2;
    for (const wall of atScale([1, 1.5, 2.5], [1.5])) {
      const second = await hollowedModel(model, wall, 64);
      for (const offset of atScale([0, 0.1], [0])) {
        await t.test(`wall ${wall}, ${offset ? `${offset} mm off` : 'exactly at'} the vertices`, async () => {
          for (const group of groups.filter((_, g) => g % atScale(1, 4) === 0)) {
            const shell = [true, second.geometry, second.mesh.position, second.mesh.index];
            assert.equal((await callQuietly(outer, 'holeExportInitialisation', model.position, model.index, IDENTITY,
              ...shell)).success, true);
            let cuts = 0;
            for (const v of group) {
              const spot = points[v].map((c, k) => c + (k === 0 ? offset : 0));
              const { position, axis } = holeAlongNormal(spot, normalAt(v), radius);
              const answer = await callQuietly(outer, 'holeExportDoHole', vector(position), vector(axis),
                vector([radius, radius, 1]), vector(perpendicularUp(axis)), ROUND, 32, false, 0.5);
              assert.equal(answer.success, true, answer.error);
              assert.ok(answer.result === 1 || answer.result === 2, `vertex ${v}: ${answer.result}`);
              cuts += 1;
            }
            const cut = meshOf(await callQuietly(outer, 'holeExportFinalize'));
            // Two spheres joined by one tube per hole.
            assertSolid(cut, `holes at the ${cuts} vertices from ${group[0]}`, 4 - 2 * cuts);
          }
        });
      }
    }
  });

test('holes along the normals at every rim vertex of cylinder.stl leave closed 2-manifold meshes and plugs',
  async (t) => {
    const shape = await preparedShape(t, 'cylinder');
    if (!shape) return;
    const { positions, indices, model, geometry: geometry, normalAt } = shape;
    const point = (v) => Array.from(positions.subarray(3 * v, 3 * v + 3));
    // The two cap centres stand at (15, 15); every other vertex is on a rim.
    const rim = Array.from({ length: positions.length / 3 }, (_, v) => v)
      .filter((v) => Math.hypot(point(v)[0] - 15, point(v)[1] - 15) > 1);
    const euler = eulerCharacteristic({ indices }) - 2;
    for (const offset of [0, 0.1]) {
      await t.test(`${offset ? `${offset} mm off` : 'exactly at'} the vertices`, async () => {
        for (const v of rim.filter((_, k) => k % atScale(1, 24) === 0)) {
          const spot = point(v).map((c, k) => c + (k === 0 ? offset : 0));
          const hole = holeAlongNormal(spot, normalAt(v), 2);
          const what = `vertex ${v}`;
          const { answer, mesh } = await drillFresh(geometry, model, hole, { cut: true });
          assert.ok(answer === 1 || answer === 2, `${what}: ${answer}`);
          assertSolid(mesh, what, euler);
          // With a plug: the same hole, or the refusal of a plug that cannot
          // be traced apart from it.
          const withPlug = await drillFresh(geometry, model, hole, { withPlug: true });
          if (withPlug.failure) {
            assert.equal(withPlug.failure, `HoleExportDoHoleWorker error : ${PLUG_FAILED}`, what);
          } else {
            assert.ok(withPlug.answer === 1 || withPlug.answer === 2, `${what} with a plug: ${withPlug.answer}`);
            assertSolid(withPlug.plug, `${what}: plug`, 2);
          }
        }
      });
    }
  });

test('holes positioned on the surface cut as from 1e-5 mm outside it', async (t) => {
  const shapes = prusaShapes();
  if (!shapes) t.diagnostic('PrusaSlicer\'s shapes are not installed: sphere.stl and cylinder.stl are left out');
  const models = [
    ['an icosphere', icosphere(15, 3)],
    ...(shapes ? ['sphere', 'cylinder'].map((name) => [`${name}.stl`,
      toBuffers(shapes.get(name).positions, shapes.get(name).indices)]) : []),
  ];
  for (const [name, model] of models) {
    await t.test(name, async () => {
      const geometry = new volcore.Geometry();
      await treePrepare(geometry, model);
      const mesh = { positions: new Float32Array(model.position), indices: new Int32Array(model.index) };
      const faceCount = mesh.indices.length / 3;
      const count = atScale(60, 12);
      for (let k = 0; k < count; ++k) {
        // A point picked inside a face (rounded to float, as a pick gives
        // it), the hole along the face's inward normal.
        const f = Math.floor((k * faceCount) / count);
        const [a, b, c] = [0, 1, 2].map((j) => corner(mesh, f, j));
        if (Math.hypot(...[0, 1, 2].map((i) => b[i] - a[i])) === 0) continue;
        const picked = [0, 1, 2].map((i) => Math.fround(0.3 * a[i] + 0.3 * b[i] + 0.4 * c[i]));
        const e1 = [0, 1, 2].map((i) => b[i] - a[i]);
        const e2 = [0, 1, 2].map((i) => c[i] - a[i]);
        const n = [e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]];
        const normal = n.map((x) => x / Math.hypot(...n));
        const at = (out) => ({ position: picked.map((x, i) => x + out * normal[i]), axis: normal.map((x) => -x),
          radius: 1 });
        const outside = await drillFresh(geometry, model, at(1e-5));
        const { answer } = await drillFresh(geometry, model, at(0));
        assert.equal(answer, outside.answer, `face ${f}: ${answer} on the surface, ${outside.answer} outside`);
      }
    });
  }
});

test('tilted holes aimed exactly at a grid vertex of a plate take out the whole prism', async () => {
  // A 40 x 40 mm plate 1 mm thick, gridded at 5 mm; the holes enter its top
  // at the grid vertex (5, 5, 1), tilted up to 30 degrees towards 11 sides.
  const PLATE = gridBox([-20, -20, 0], [20, 20, 1], [8, 8, 1]);
  const geometry = new volcore.Geometry();
  await treePrepare(geometry, PLATE);
  const before = volumeOf({ positions: new Float32Array(PLATE.position), indices: new Int32Array(PLATE.index) });
  const radius = 2.5;
  // Every cut is checked closed by index here; admesh, a process per call,
  // reads one side of each tilt.
  for (let tilt = 0; tilt <= 30; tilt += atScale(2, 15)) {
    for (let side = 0; side < 11; side += atScale(1, 5)) {
      const [theta, phi] = [(tilt * Math.PI) / 180, (2 * Math.PI * side) / 11];
      const axis = [Math.sin(theta) * Math.cos(phi), Math.sin(theta) * Math.sin(phi), -Math.cos(theta)];
      const hole = { position: [5, 5, 1].map((c, i) => c - 10 * axis[i]), axis, radius };
      const what = `tilt ${tilt}, side ${side}`;
      const { answer, mesh } = await drillFresh(geometry, PLATE, hole, { cut: true });
      await assertAnswersAsNearby(geometry, PLATE, hole, answer, what);
      assertSolid(mesh, what, 0);
      // A prism through a slab of thickness 1 at angle theta to its normal.
      const prism = polygonArea(32, radius) / Math.cos(theta);
      assert.ok(shrinkFactorOf(answer, before - volumeOf(mesh), prism, 1e-3) !== undefined,
        `${what}: volume drop ${before - volumeOf(mesh)} for ${prism}`);
      if (side === 0) assertCleanUnderAdmesh(mesh, what);
    }
  }
});

test('holes aimed exactly at grid vertices of a plate at every tilt answer 0 only where 1e-7 mm off does', async () => {
  // The 1 mm plate gridded at 5 mm; each degree of tilt from 0 to 30 at 24
  // azimuths (at 90 degrees the axis's x is 6e-17, not 0).
  const PLATE = gridBox([-20, -20, 0], [20, 20, 1], [8, 8, 1]);
  const geometry = new volcore.Geometry();
  await treePrepare(geometry, PLATE);
  for (const [x, y] of [[0, 0], [0, 5], [5, 5]]) {
    for (let tilt = 0; tilt <= 30; tilt += atScale(1, 7)) {
      for (let side = 0; side < 24; side += atScale(1, 5)) {
        const [theta, phi] = [(tilt * Math.PI) / 180, (side * Math.PI) / 12];
        const axis = [Math.sin(theta) * Math.cos(phi), Math.sin(theta) * Math.sin(phi), -Math.cos(theta)];
        const at = (dx) => ({ position: [x + dx, y, 1].map((c, i) => c - 10 * axis[i]), axis, radius: 2.5 });
        const { answer } = await drillFresh(geometry, PLATE, at(0));
        if (answer !== 0) continue;
        const off = await drillFresh(geometry, PLATE, at(1e-7));
        assert.equal(off.answer, 0, `(${x}, ${y}) tilt ${tilt}, azimuth ${15 * side}: 0, and ${off.answer} 1e-7 mm off`);
      }
    }
  }
});

const PLUG_FAILED = 'the plug cannot be cut at this clearance; the hole can be cut without a plug';

test('plugs of small and large clearances are closed and 2-manifold; a clearance of 0 or less is refused',
  async (t) => {
    const models = [['the gridded cube', GRID_CUBE], ['an icosphere', icosphere(15, 4)]];
    // A grid vertex, a grid edge and a spot on neither.
    const spots = atScale([[0, 0], [0, 2.5], [-3.1, 4.2]], [[0, 0], [0, 2.5]]);
    for (const [name, model] of models) {
      const outer = new volcore.Geometry();
      await treePrepare(outer, model);
      const second = await hollowedModel(model, 2, atScale(128, 64));
      const hole = (spot, clearance) => ({ position: [...spot, 30], axis: [0, 0, -1], up: [0, 1, 0], radius: 3,
        withPlug: true, clearance });
      await t.test(`${name}: clearances 0.01 to 1`, async () => {
        for (const clearance of [0.01, 0.05, 0.1, 1]) {
          for (const spot of spots) {
            const what = `${name}, clearance ${clearance} at ${spot}`;
            assert.equal((await initialise(outer, model, second)).success, true);
            const answer = await doHole(outer, hole(spot, clearance));
            assert.ok(answer.result === 1 || answer.result === 2, `${what}: ${answer.result}`);
            assertSolid(meshOf(answer.mesh), `${what}: plug`, 2);
            assertSolid((await finalize(outer)).mesh, what, 2);
          }
        }
      });
      await t.test(`${name}: clearances of 0 or less, and tiny ones`, async () => {
        assert.equal((await initialise(outer, model, second)).success, true);
        const uncut = (await finalize(outer)).mesh;
        for (const clearance of [0, -0, -1, 1e-6, 0.001]) {
          for (const spot of spots) {
            const what = `${name}, clearance ${clearance} at ${spot}`;
            assert.equal((await initialise(outer, model, second)).success, true);
            const answer = await doHole(outer, hole(spot, clearance));
            if (clearance <= 0) {
              assertFailure(answer, 'holeExportDoHole', 'the plug clearance must be above 0');
            } else if (!answer.success) {
              assertFailure(answer, 'holeExportDoHole', PLUG_FAILED);
            } else {
              assert.ok(answer.result === 1 || answer.result === 2, `${what}: ${answer.result}`);
              assertSolid(meshOf(answer.mesh), `${what}: plug`, 2);
            }
            const { mesh } = await finalize(outer);
            if (!answer.success) {
              assert.deepEqual(mesh, uncut, `${what}: nothing is cut`);
            } else {
              assertSolid(mesh, what, 2);
            }
          }
        }
      });
    }
  });

// The faces of the mesh whose centre lies inside the section of `hole`
// (shrunk to `scale` of radius r) and between the heights low and high along
// z: faces of the wall left in the hole.
function facesInSection({ positions: p, indices }, { position, axis, up }, type, r, scale, [low, high]) {
  const e0 = [axis[1] * up[2] - axis[2] * up[1], axis[2] * up[0] - axis[0] * up[2], axis[0] * up[1] - axis[1] * up[0]];
  const limit = scale * r * (type === SQUARE ? 1 : Math.cos(Math.PI / 32));
  let count = 0;
  for (let i = 0; i < indices.length; i += 3) {
    const [a, b, c] = [3 * indices[i], 3 * indices[i + 1], 3 * indices[i + 2]];
    const d = [0, 1, 2].map((k) => (p[a + k] + p[b + k] + p[c + k]) / 3 - position[k]);
    const z = d[2] + position[2];
    if (z < low || z > high) continue;
    // Its place in the section plane (axis, up and e0 are orthonormal).
    const x = d[0] * e0[0] + d[1] * e0[1] + d[2] * e0[2];
    const y = d[0] * up[0] + d[1] * up[1] + d[2] * up[2];
    count += (type === SQUARE ? Math.max(Math.abs(x), Math.abs(y)) : Math.hypot(x, y)) < limit;
  }
  return count;
}

test('holes on tilted axes through thin walls take out the whole prism or answer 0', async () => {
  const next = randomSource(21);
  const outer = new volcore.Geometry();
  await treePrepare(outer, GRID_CUBE);
  for (const [wall, resolution] of sanitized ? [[1, 64]] : [[0.4, 200], [1, 128]]) {
    const second = await hollowedModel(GRID_CUBE, wall, resolution);
    const before = 8000 + volumeOfBuffers(second.mesh);
    // A square hole tilted by 8.6 degrees; two found to leave the cavity's
    // ceiling in the hole through the 0.4 mm wall (the cleaning of the back
    // outline dropped it all, the back outline closed around one triangle);
    // then random ones, tilted up to 15 degrees, turned at random, kept off
    // the cavity's walls.
    const holes = [
      { position: [5.87, 5.3, 15], axis: [0.1475, 0.0272, -0.9887], up: [0, -0.9996, -0.0275], radius: 2.65,
        type: SQUARE },
      { position: [4.0245, 3.4691, 15], axis: [-0.12184, 0.11739, -0.98558], up: [0.5649, 0.82467, 0.028389],
        radius: 2.7573, type: SQUARE },
      { position: [-3.0667, -2.6091, 15], axis: [-0.22989, 0.074127, -0.97039], up: [0.70414, -0.67563, -0.21842],
        radius: 2.7073, type: SQUARE },
    ];
    for (let k = 0; k < (sanitized ? 2 : 4); ++k) {
      const tilt = (15 * next() * Math.PI) / 180;
      const turn = 2 * Math.PI * next();
      const axis = [Math.sin(tilt) * Math.cos(turn), Math.sin(tilt) * Math.sin(turn), -Math.cos(tilt)];
      const spin = 2 * Math.PI * next();
      const side = [Math.cos(spin), Math.sin(spin), 0];
      const up = [axis[1] * side[2] - axis[2] * side[1], axis[2] * side[0] - axis[0] * side[2],
        axis[0] * side[1] - axis[1] * side[0]];
      const radius = 1 + 1.7 * next();
      const spot = () => (2 * next() - 1) * (5 - radius);
      holes.push({ position: [spot(), spot(), 15], axis, up: up.map((c) => c / Math.hypot(...up)), radius,
        type: k % 2 ? ROUND : SQUARE });
    }
    for (const hole of holes) {
      const shape = hole.type === SQUARE ? 'square' : 'round';
      const what = `${wall} mm wall: ${shape} r ${hole.radius.toFixed(3)} at ${hole.position.map((c) => c.toFixed(3))}`;
      const axis = hole.axis.map((c) => c / Math.hypot(...hole.axis));
      assert.equal((await initialise(outer, GRID_CUBE, second)).success, true);
      const answer = (await doHole(outer, { ...hole, axis })).result;
      const { mesh } = await finalize(outer);
      const drop = before - volumeOf(mesh);
      if (answer === 0) {
        assert.ok(Math.abs(drop) <= 1e-6 * before, `${what}: 0, but the volume changed by ${drop}`);
        continue;
      }
      assertSolid(mesh, what, 2);
      const prism = (sectionArea(hole.type, hole.radius) * wall) / -axis[2];
      const factor = shrinkFactorOf(answer, drop, prism, 0.03);
      assert.ok(factor !== undefined, `${what}: answer ${answer}, volume drop ${drop} for a prism of ${prism}`);
      const left = facesInSection(mesh, { ...hole, axis }, hole.type, factor * hole.radius, 0.9, [9.95 - wall, 10.05]);
      assert.equal(left, 0, `${what}: faces left in the hole`);
    }
  }
});

// The box turned inside out: the wall of a cavity.
function insideOut(mesh) {
  const indices = Array.from(new Int32Array(mesh.index));
  for (let t = 0; t < indices.length; t += 3) [indices[t], indices[t + 1]] = [indices[t + 1], indices[t]];
  return toBuffers(new Float32Array(mesh.position), indices);
}

// --- The protocol's refusals. ---

const JOBS = {
  holeExportInitialisation: 'HoleExportInitialisationWorker',
  holeExportDoHole: 'HoleExportDoHoleWorker',
  holeExportFinalize: 'HoleExportFinalizeWorker',
};

function assertFailure(result, method, message) {
  assert.deepEqual(result, { success: false, error: `${JOBS[method]} error : ${message}` });
}

const NOT_LOADED = 'no mesh is loaded: holeExportInitialisation comes first';
const FINALIZED = 'the mesh is finalized: holeExportInitialisation comes first';

test('a plug clearance that is not a number below the smaller radius is refused, the mesh unchanged', async (t) => {
  const r = 3;
  const refused = 'the plug clearance must be a finite number below the hole\'s smaller radius';
  const { outer, second } = await hollowedCube();
  for (const clearance of [r, 5, NaN, Infinity, -Infinity]) {
    await t.test(`clearance ${clearance}`, async () => {
      assert.equal((await initialise(outer, CUBE, second)).success, true);
      assertFailure(await doHole(outer, { ...DOWN_THROUGH_CENTRE, radius: r, withPlug: true, clearance }),
        'holeExportDoHole', refused);
      // The square's smaller radius counts.
      assertFailure(await doHole(outer, { ...DOWN_THROUGH_CENTRE, radii: [4, 2], type: SQUARE, withPlug: true,
        clearance: Math.min(clearance, 2) }), 'holeExportDoHole', refused);
      // Nothing was cut: the same hole with a clearance below the radius cuts
      // as on a fresh model, with a closed plug.
      const answer = await doHole(outer, { ...DOWN_THROUGH_CENTRE, radius: r, withPlug: true, clearance: 2.9 });
      assert.equal(answer.result, 1);
      assertSolid(meshOf(answer.mesh), 'plug', 2);
      assertSolid((await finalize(outer)).mesh, 'hollowed cube', 2);
    });
  }
});

test('a matrix with a value that is not finite or an axis of zero length is refused, the loaded model kept',
  async (t) => {
    const notFinite = 'the placement matrix holds a value that is not a finite number';
    const noInverse = 'the placement matrix has no inverse: an axis of zero length, or three axes in one plane';
    const cases = [
      ['all NaN', Array(16).fill(NaN), notFinite],
      ['all zero', Array(16).fill(0), noInverse],
      ['an infinite translation', IDENTITY.toSpliced(13, 1, Infinity), notFinite],
      ['a NaN in the unused last row', IDENTITY.toSpliced(3, 1, NaN), notFinite],
      ['a zero second axis', IDENTITY.toSpliced(4, 4, 0, 0, 0, 0), noInverse],
      ['an axis so short that its inverse overflows', IDENTITY.toSpliced(0, 1, 1e-30),
        'the placement matrix has no inverse in float range'],
    ];
    for (const [name, matrix, refused] of cases) {
      await t.test(name, async () => {
        const geometry = await loadedModel(CUBE);
        const { result } = await runQueued(geometry, 'holeExportInitialisation', CUBE.position, CUBE.index, matrix,
          false, null, null, null);
        assertFailure(result, 'holeExportInitialisation', refused);
        // The cube loaded before stays loaded: a hole cuts it as on a fresh load.
        assert.equal((await doHole(geometry, DOWN_THROUGH_CENTRE)).result, 1);
        assertSolid((await finalize(geometry)).mesh, 'cube with a hole', 0);
      });
    }
  });

test('calls out of order answer cleanly and cut nothing', async (t) => {
  await t.test('a hole before any initialisation, after clean and after finalize', async () => {
    const geometry = new volcore.Geometry();
    await treePrepare(geometry, CUBE);
    assertFailure(await doHole(geometry, DOWN_THROUGH_CENTRE), 'holeExportDoHole', NOT_LOADED);
    assert.equal((await initialise(geometry, CUBE)).success, true);
    assert.deepEqual((await runQueued(geometry, 'holeExportClean')).result, { success: true });
    assertFailure(await doHole(geometry, DOWN_THROUGH_CENTRE), 'holeExportDoHole', NOT_LOADED);
    assert.equal((await initialise(geometry, CUBE)).success, true);
    assert.equal((await doHole(geometry, DOWN_THROUGH_CENTRE)).result, 1);
    const first = await finalize(geometry);
    assertFailure(await doHole(geometry, { position: [6, 6, 20], axis: [0, 0, -1], radius: 2 }), 'holeExportDoHole',
      FINALIZED);
    // Finalizing again answers the same mesh, not mapped back twice.
    const again = await finalize(geometry);
    assert.deepEqual(again.mesh, first.mesh);
    // A new initialisation starts over from the buffers.
    assert.equal((await initialise(geometry, CUBE)).success, true);
    assert.equal((await doHole(geometry, DOWN_THROUGH_CENTRE)).result, 1);
    assert.deepEqual((await finalize(geometry)).mesh, first.mesh);
  });

  await t.test('finalize with nothing loaded answers an empty mesh with a zero box', async () => {
    for (const clean of [false, true]) {
      const geometry = new volcore.Geometry();
      if (clean) assert.deepEqual((await runQueued(geometry, 'holeExportClean')).result, { success: true });
      const { result, mesh } = await finalize(geometry);
      assert.equal(mesh.positions.length, 0);
      assert.equal(mesh.indices.length, 0);
      assert.deepEqual(Array.from(result.boundingBox.min), [0, 0, 0]);
      assert.deepEqual(Array.from(result.boundingBox.max), [0, 0, 0]);
    }
  });
});

test('initialisation refuses indices out of range, a second shell that is not a Geometry, unreadable arguments',
  async (t) => {
    const cases = [
      { name: 'an index past the vertices', index: [0, 1, 8] },
      { name: 'a negative index', index: [0, -1, 2] },
    ];
    for (const { name, index } of cases) {
      await t.test(`${name}, in the model or in the second shell`, async () => {
        const bad = toBuffers(new Float32Array(CUBE.position), [...new Int32Array(CUBE.index), ...index]);
        for (const second of [false, true]) {
          const geometry = await loadedModel(CUBE);
          const other = new volcore.Geometry();
          const result = second ? await initialise(geometry, CUBE, { geometry: other, mesh: bad })
            : await initialise(geometry, bad);
          assertFailure(result, 'holeExportInitialisation', 'triangle index out of range');
          // Nothing is loaded afterwards, not even the former mesh.
          assertFailure(await doHole(geometry, DOWN_THROUGH_CENTRE), 'holeExportDoHole', NOT_LOADED);
          assert.equal((await finalize(geometry)).mesh.indices.length, 0);
        }
      });
    }
    await t.test('other is not a Geometry', () => {
      const geometry = new volcore.Geometry();
      for (const other of [{}, null, 3, new Float32Array(3)]) {
        assert.throws(() => geometry.holeExportInitialisation(CUBE.position, CUBE.index, IDENTITY, true, other,
          CUBE.position, CUBE.index, () => {}, () => {}), { name: 'TypeError', message: 'A Geometry was expected' });
      }
    });
    await t.test('arguments that cannot be read throw and queue nothing', () => {
      const geometry = new volcore.Geometry();
      const calls = [
        [new Float32Array(3), CUBE.index, IDENTITY, false, null, null, null],
        [CUBE.position, CUBE.index, IDENTITY, 'yes', null, null, null],
        [CUBE.position, CUBE.index, IDENTITY, false, null, null, null, 'callback'],
      ];
      for (const args of calls) {
        const callback = () => assert.fail('no job may run');
        assert.throws(() => geometry.holeExportInitialisation(...args, callback, callback));
      }
    });
  });

test('holeExportDoHole and the other calls answer a mistyped argument with the checker\'s message', () => {
  const geometry = new volcore.Geometry();
  const f = () => assert.fail('no job may run');
  const p = { x: 0, y: 0, z: 0 };
  assert.equal(geometry.holeExportDoHole(p, p, p, p, 0, '32', false, 0.5, f, f),
    "Geometry3D.HoleExportDoHole : Expected a 'number' as 6 arguments, but got a 'string'");
  assert.equal(geometry.holeExportDoHole(p, p, p, p, 0, 32, false, 0.5, f),
    'Geometry3D.HoleExportDoHole : Expected 10 arguments, but got 9');
  assert.equal(geometry.holeExportFinalize(f), 'Geometry3D.HoleExportFinalize : Expected 2 arguments, but got 1');
  assert.equal(geometry.holeExportClean(3, f),
    "Geometry3D.HoleExportClean : Expected a 'function' as 1 arguments, but got a 'number'");
});

test('a hole refuses a query tree that was not built from the loaded buffers', async (t) => {
  const shifted = toBuffers(Array.from(new Float32Array(CUBE.position), (c, i) => (i % 3 === 0 ? c + 1 : c)),
    new Int32Array(CUBE.index));
  const cases = [
    { name: 'no tree at all', prepare: null },
    { name: 'a tree of other vertices', prepare: shifted },
    { name: 'a tree of a mesh of other row counts', prepare: sphere(5, 16, 8) },
  ];
  for (const { name, prepare } of cases) {
    await t.test(name, async () => {
      for (const inSecond of [false, true]) {
        const geometry = new volcore.Geometry();
        const other = new volcore.Geometry();
        const inner = box([-8, -8, -8], [8, 8, 8]);
        const [treeOfModel, treeOfOther] = inSecond ? [CUBE, prepare] : [prepare, inner];
        if (treeOfModel) await treePrepare(geometry, treeOfModel);
        if (treeOfOther) await treePrepare(other, treeOfOther);
        assert.equal((await initialise(geometry, CUBE, { geometry: other, mesh: inner })).success, true);
        assertFailure(await doHole(geometry, DOWN_THROUGH_CENTRE), 'holeExportDoHole',
          'the query tree was built from another mesh');
        const { mesh } = await finalize(geometry);
        assert.equal(mesh.indices.length, 2 * CUBE.index.byteLength / 4);
      }
    });
  }
});

test('a topology cache of other triangles on the Geometry is not taken for the loaded mesh', async () => {
  // The Geometry analysed another mesh (its cache describes the sphere);
  // the holes run on the cube it is then prepared and initialised with.
  const geometry = new volcore.Geometry();
  const other = sphere(5, 16, 8);
  assert.equal((await runQueued(geometry, 'analyze', other.position, other.index, false)).result.success, true);
  await treePrepare(geometry, CUBE);
  assert.equal((await initialise(geometry, CUBE)).success, true);
  assert.equal((await doHole(geometry, DOWN_THROUGH_CENTRE)).result, 1);
  const { mesh } = await finalize(geometry);
  assertSolid(mesh, 'cube', 0);
  assert.ok(Math.abs(volumeOf(mesh) - (8000 - 20 * polygonArea(32, 3))) <= 1e-4 * 8000);
});

test('the loaded buffers stay alive when JS drops them, until clean', async () => {
  const geometry = new volcore.Geometry();
  const other = new volcore.Geometry();
  // Buffers that only the Geometry refers to once loaded: copies made here.
  const copy = (mesh) => ({ position: mesh.position.slice(0), index: mesh.index.slice(0) });
  const inner = box([-8, -8, -8], [8, 8, 8]);
  const { result } = await (async () => {
    const model = copy(CUBE);
    const shell = copy(insideOut(inner));
    await treePrepare(geometry, model);
    await treePrepare(other, shell);
    return runQueued(geometry, 'holeExportInitialisation', model.position, model.index, IDENTITY, true, other,
      shell.position, shell.index);
  })();
  assert.equal(result.success, true);
  for (let k = 0; k < 3; ++k) global.gc?.();
  assert.equal((await doHole(geometry, DOWN_THROUGH_CENTRE)).result, 1);
  const { mesh } = await finalize(geometry);
  assertSolid(mesh, 'hollow cube', 2);
  assert.deepEqual((await runQueued(geometry, 'holeExportClean')).result, { success: true });
  for (let k = 0; k < 3; ++k) global.gc?.();
});
