'use strict';
// The drain-hole calls from JS (holeExportInitialisation, holeExportDoHole,
// holeExportFinalize, holeExportClean) on generated models and the bunny:
// the cut meshes against what a hole must leave (closed, consistently
// oriented, one piece, the Euler characteristic of the new topology, the
// volume drop of the section prism computed in the test), the plugs, the
// shrinking retries, holes that cannot be cut, degenerate frames, admesh as
// an independent reader, and the protocol's refusals (calls out of order,
// indices out of range, a second shell that is not a Geometry, a query tree
// of other buffers, a topology cache of other triangles, buffers dropped by
// JS while they are loaded).
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const { loadAddon, runQueued } = require('../../support/addons.js');
const { admesh } = require('../../support/admesh.js');
const { box, sphere, toBuffers } = require('../../support/meshes.js');
const { treePrepare } = require('../painting/painting.js');

const volcore = loadAddon('volcore');
volcore.setDebug(false, false);

const IDENTITY = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];
const ROUND = 0;
const SQUARE = 1;

const typedCopy = (buffer, Type) => new Type(Uint8Array.from(buffer).buffer);
const meshOf = (result) => ({
  positions: typedCopy(result.vertices, Float32Array),
  indices: typedCopy(result.indices, Int32Array),
});
const buffersOf = (mesh) => toBuffers(mesh.positions, mesh.indices);

// Area of the regular n-gon of circumradius r (the round section), and of the
// square section of half sides r0, r1.
const polygonArea = (n, r) => (n / 2) * r * r * Math.sin((2 * Math.PI) / n);
const squareArea = (r0, r1) => 4 * r0 * r1;

// --- Mesh properties, computed here from the result alone. ---

const corner = ({ positions, indices }, t, k) => positions.subarray(3 * indices[3 * t + k], 3 * indices[3 * t + k] + 3);

// Signed volume: the tetrahedra of the faces with the origin.
function volumeOf(mesh) {
  let sum = 0;
  for (let t = 0; 3 * t < mesh.indices.length; ++t) {
    const [a, b, c] = [0, 1, 2].map((k) => corner(mesh, t, k));
    sum += a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
  }
  return sum / 6;
}

// Closed and consistently oriented: every directed edge occurs once and so
// does its reverse, and no face repeats a vertex.
function assertClosedAndOriented({ indices }, what) {
  const key = (a, b) => a * 2 ** 26 + b;
  const directed = new Map();
  for (let t = 0; 3 * t < indices.length; ++t) {
    const face = indices.subarray(3 * t, 3 * t + 3);
    assert.ok(face[0] !== face[1] && face[1] !== face[2] && face[2] !== face[0], `${what}: face ${t} repeats a vertex`);
    for (let k = 0; k < 3; ++k) {
      const edge = key(face[k], face[(k + 1) % 3]);
      directed.set(edge, (directed.get(edge) ?? 0) + 1);
    }
  }
  for (const [edge, count] of directed) {
    const [a, b] = [Math.floor(edge / 2 ** 26), edge % 2 ** 26];
    assert.equal(count, 1, `${what}: edge ${a}->${b} occurs ${count} times`);
    assert.equal(directed.get(key(b, a)), 1, `${what}: edge ${a}->${b} has no reverse`);
  }
}

// V - E + F over the vertices the faces use (a closed mesh: E = 3F / 2).
function eulerCharacteristic({ indices }) {
  const used = new Set(indices);
  return used.size - indices.length / 2 + indices.length / 3;
}

// Connected pieces of the faces, joined through shared vertices.
function pieceCount({ indices }) {
  const parent = new Map();
  const find = (v) => {
    while (parent.get(v) !== v) {
      parent.set(v, parent.get(parent.get(v)));
      v = parent.get(v);
    }
    return v;
  };
  for (const v of indices) parent.set(v, v);
  for (let t = 0; 3 * t < indices.length; ++t) {
    for (let k = 1; k < 3; ++k) parent.set(find(indices[3 * t + k]), find(indices[3 * t]));
  }
  return new Set([...parent.keys()].map(find)).size;
}

function assertSolid(mesh, what, euler) {
  assertClosedAndOriented(mesh, what);
  assert.equal(pieceCount(mesh), 1, `${what}: one piece`);
  assert.equal(eulerCharacteristic(mesh), euler, `${what}: Euler characteristic`);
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
    { name: 'a zero axis', hole: { position: [0, 0, 20], axis: [0, 0, 0], up: [0, 1, 0] } },
    { name: 'up along the axis', hole: { ...DOWN_THROUGH_CENTRE, up: [0, 0, 1] } },
    { name: 'a NaN position', hole: { position: [NaN, 0, 20], axis: [0, 0, -1] } },
    { name: 'a NaN radius', hole: { ...DOWN_THROUGH_CENTRE, radius: NaN } },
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

// First hits of the ray origin + s * axis (s > 0) with the mesh, nearest
// first, each with the sign of the face normal along the axis (< 0 enters).
function rayHits(mesh, triangles, origin, axis) {
  const hits = [];
  for (const t of triangles) {
    const [a, b, c] = [0, 1, 2].map((k) => corner(mesh, t, k));
    const e1 = [0, 1, 2].map((i) => b[i] - a[i]);
    const e2 = [0, 1, 2].map((i) => c[i] - a[i]);
    const p = [axis[1] * e2[2] - axis[2] * e2[1], axis[2] * e2[0] - axis[0] * e2[2], axis[0] * e2[1] - axis[1] * e2[0]];
    const det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
    if (Math.abs(det) < 1e-12) continue;
    const w = [0, 1, 2].map((i) => origin[i] - a[i]);
    const u = (w[0] * p[0] + w[1] * p[1] + w[2] * p[2]) / det;
    const q = [w[1] * e1[2] - w[2] * e1[1], w[2] * e1[0] - w[0] * e1[2], w[0] * e1[1] - w[1] * e1[0]];
    const v = (axis[0] * q[0] + axis[1] * q[1] + axis[2] * q[2]) / det;
    const s = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / det;
    if (u < 0 || v < 0 || u + v > 1 || s <= 0) continue;
    hits.push({ s, entering: det > 0 });
  }
  return hits.sort((x, y) => x.s - y.s);
}

// The material a hole removes: the wall thickness along the axis between the
// first surface entered and the next one, integrated over the section (a
// fine grid of sample rays inside the regular 32-gon).
function removedByRayIntegration(mesh, { position, axis, radius }) {
  const up = Math.abs(axis[2]) < 0.9 ? [0, 0, 1] : [0, 1, 0];
  const along = up[0] * axis[0] + up[1] * axis[1] + up[2] * axis[2];
  const v = up.map((u, i) => u - along * axis[i]);
  const vLength = Math.hypot(...v);
  const e1 = v.map((c) => c / vLength);
  const e0 = [axis[1] * e1[2] - axis[2] * e1[1], axis[2] * e1[0] - axis[0] * e1[2], axis[0] * e1[1] - axis[1] * e1[0]];
  const near = [];
  for (let t = 0; 3 * t < mesh.indices.length; ++t) {
    if ([0, 1, 2].some((k) => distanceToAxis(corner(mesh, t, k), position, axis) <= radius + 2)) near.push(t);
  }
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
      if (Math.hypot(x, y) * Math.cos(angle - mid) > inscribed) continue;
      const origin = [0, 1, 2].map((k) => position[k] + x * e0[k] + y * e1[k]);
      const hits = rayHits(mesh, near, origin, axis);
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
      // admesh, an independent reader, on the exported mesh.
      let report;
      try {
        execFileSync('admesh', ['--version'], { stdio: 'ignore' });
        report = admesh(mesh);
      } catch {
        t.diagnostic('admesh is not installed: the peer check is skipped');
        return;
      }
      for (const label of ['Edges fixed', 'Backwards edges', 'Facets with 1 disconnected edge']) {
        assert.equal(report.number(label), 0, label);
      }
      assert.equal(report.number('Number of parts'), 1);
      const volume = volumeOf(mesh);
      assert.ok(Math.abs(report.number('Volume') - volume) <= 1e-4 * volume, `admesh volume ${report.number('Volume')}`);
    });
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
