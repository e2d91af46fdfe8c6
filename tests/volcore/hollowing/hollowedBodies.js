'use strict';
// Models of overlapping bodies hollowed by getHollowingGeometry and drilled
// by the hole protocol, and the checks of a drilled model shared by the hole
// tests: the bodies (prisms, cut cones, balls, seeded kitbashes of them, and
// a body made defective), the solid along a line computed from the bodies'
// planes (or, for curved bodies, from their faces), one hole drilled from
// loading to finalizing (into the cavity, or straight down through the model
// alone), a sound hole into the cavity, the drain of the drilled layers (a
// flood through them) and the planar cut of the drilled model into closed
// parts.
const assert = require('node:assert/strict');
const { atScale, loadAddon, runQueued } = require('../../support/addons.js');
const { merged, toBuffers } = require('../../support/meshes.js');
const { randomSource } = require('../../support/random.js');
const { subtract, unite } = require('../../support/sections.js');
const { treePrepare } = require('../painting/painting.js');
const { facesAlongAxis, meshOf, perpendicularUp, pickedHoles, solidStretches, volumeOf } = require('./holeChecks.js');
const { cutOnce, planeMesh, sideVolumes, signedVolume, unit, uvSphere, volumeAbove } = require('../planarcut/cutOracles.js');

const volcore = loadAddon('volcore');

const IDENTITY = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];
const WALL = 2;
const RADIUS = 1.5;

const arraysOf = ({ position, index }) => ({ positions: new Float32Array(position), indices: new Int32Array(index) });
const vector = ([x, y, z]) => ({ x, y, z });
const call = (geometry, method, ...args) => new Promise((resolve) => geometry[method](...args, resolve, () => {}));

// --- Convex bodies, each a mesh and the planes of its faces. ---

// The mesh moved by the columns `axes` about the origin, then by `shift`.
function placed(mesh, shift, axes = [[1, 0, 0], [0, 1, 0], [0, 0, 1]]) {
  const p = new Float32Array(mesh.position);
  const positions = [];
  for (let v = 0; v < p.length; v += 3) {
    for (let k = 0; k < 3; ++k) positions.push(shift[k] + axes[0][k] * p[v] + axes[1][k] * p[v + 1] + axes[2][k] * p[v + 2]);
  }
  return toBuffers(positions, Array.from(new Int32Array(mesh.index)));
}

// Columns of the turn that takes z to the unit direction d.
function axesTowards(d) {
  const w = unit(d);
  const seed = Math.abs(w[0]) < 0.9 ? [1, 0, 0] : [0, 1, 0];
  const u = unit([seed[1] * w[2] - seed[2] * w[1], seed[2] * w[0] - seed[0] * w[2], seed[0] * w[1] - seed[1] * w[0]]);
  const v = [w[1] * u[2] - w[2] * u[1], w[2] * u[0] - w[0] * u[2], w[0] * u[1] - w[1] * u[0]];
  return [u, v, w];
}

// A prism of `sides` sides on a circle of radius r, from `from` to `to`,
// with a fan at each end; with `topR`, a cut cone narrowing to that radius
// at `to`.
function prism(from, to, r, sides = 24, topR = r) {
  const d = [0, 1, 2].map((k) => to[k] - from[k]);
  const length = Math.hypot(...d);
  const positions = [0, 0, 0, 0, 0, length];
  for (const [z, radius] of [[0, r], [length, topR]]) {
    for (let i = 0; i < sides; ++i) {
      const angle = (2 * Math.PI * i) / sides;
      positions.push(radius * Math.cos(angle), radius * Math.sin(angle), z);
    }
  }
  const [low, high] = [(i) => 2 + (i % sides), (i) => 2 + sides + (i % sides)];
  const indices = [];
  for (let i = 0; i < sides; ++i) {
    indices.push(0, low(i + 1), low(i), 1, high(i), high(i + 1));
    indices.push(low(i), low(i + 1), high(i + 1), low(i), high(i + 1), high(i));
  }
  return placed(toBuffers(positions, indices), from, axesTowards(d));
}

const ball = (centre, r) => placed(uvSphere(r, 24, 12), centre);

// The faces' planes n . x <= n . a of a convex closed mesh.
function planesOf(mesh) {
  const { positions: p, indices } = arraysOf(mesh);
  const planes = [];
  for (let t = 0; t < indices.length; t += 3) {
    const [a, b, c] = [0, 1, 2].map((k) => Array.from(p.subarray(3 * indices[t + k], 3 * indices[t + k] + 3)));
    const e1 = b.map((x, i) => x - a[i]);
    const e2 = c.map((x, i) => x - a[i]);
    const n = [e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]];
    const length = Math.hypot(...n);
    if (length < 1e-9) continue;
    const unitNormal = n.map((x) => x / length);
    planes.push({ n: unitNormal, d: unitNormal[0] * a[0] + unitNormal[1] * a[1] + unitNormal[2] * a[2] });
  }
  return planes;
}

// The stretch [s0, s1] of the line origin + s * axis inside the convex body,
// or null.
function stretchInside(planes, origin, axis) {
  let [s0, s1] = [-Infinity, Infinity];
  for (const { n, d } of planes) {
    const along = n[0] * axis[0] + n[1] * axis[1] + n[2] * axis[2];
    const gap = d - (n[0] * origin[0] + n[1] * origin[1] + n[2] * origin[2]);
    if (Math.abs(along) < 1e-12) {
      if (gap < 0) return null;
    } else if (along > 0) {
      s1 = Math.min(s1, gap / along);
    } else {
      s0 = Math.max(s0, gap / along);
    }
  }
  return s0 < s1 ? [s0, s1] : null;
}

// The stretches of lines along an axis near a position inside each of the
// convex bodies, by the planes of their faces.
function convexStretches(bodies) {
  const planes = bodies.map(planesOf);
  return (position, axis) => (origin) => planes.map((p) => stretchInside(p, origin, axis)).filter(Boolean);
}

// The stretches of lines along an axis within `reach` of a position inside
// each of the closed bodies, by the parity of the faces they meet.
function curvedStretches(bodies) {
  const meshes = bodies.map(arraysOf);
  return (position, axis, reach) => {
    const near = meshes.map((body) => facesAlongAxis(body, position, axis, reach));
    return (origin) => near.flatMap((faces) => solidStretches(faces, origin, axis));
  };
}

// The model's bodies in one mesh (or `mesh`, made of them), its cavity hollowed by the project (a
// shell facing inward, on a prepared Geometry of its own), and the solid
// stretches of a line before any hole: in a body, outside the cavity. A
// line's stretches in a body come from the planes of its faces, or, for
// bodies that are not all convex (`curved`), from the body's faces it meets.
async function hollowedModel({ name, bodies, mesh, curved = false }) {
  const model = mesh ?? merged(bodies);
  const shellGeometry = new volcore.Geometry();
  const { result } = await runQueued(shellGeometry, 'getHollowingGeometry', model.position, model.index, -WALL, 0,
    atScale(96, 64), { x: 1, y: 1, z: 1 }, [], [], true);
  assert.equal(result.success, true, result.error);
  const shell = meshOf(result);
  assert.ok(volumeOf(shell) < 0, `${name}: the cavity faces inward`);
  const cavity = { position: shell.positions.buffer, index: shell.indices.buffer };
  await treePrepare(shellGeometry, cavity);
  const geometry = new volcore.Geometry();
  await treePrepare(geometry, model);
  const inBodies = curved ? curvedStretches(bodies) : convexStretches(bodies);
  const cavityAlong = (position, axis, reach) => {
    const near = facesAlongAxis(shell, position, axis, reach);
    return (origin) => solidStretches(near, origin, axis);
  };
  const solidBefore = (position, axis, reach, inCavity = cavityAlong(position, axis, reach)) => {
    const inBody = inBodies(position, axis, reach);
    return (origin) => subtract(unite(inBody(origin)), inCavity(origin));
  };
  return { name, model, geometry, second: { geometry: shellGeometry, mesh: cavity }, shell, solidBefore, cavityAlong };
}

async function drill(hollowed, { position, axis, radius }) {
  const { geometry, model, second } = hollowed;
  const init = await call(geometry, 'holeExportInitialisation', model.position, model.index, IDENTITY, true,
    second.geometry, second.mesh.position, second.mesh.index);
  assert.equal(init.success, true, init.error);
  const answer = await call(geometry, 'holeExportDoHole', vector(position), vector(axis), vector([radius, radius, 1]),
    vector(perpendicularUp(axis)), 0, 32, false, 0.5);
  assert.equal(answer.success, true, answer.error);
  const finalized = await call(geometry, 'holeExportFinalize');
  assert.equal(finalized.success, true, finalized.error);
  return { answer: answer.result, mesh: meshOf(finalized) };
}

// Loads the model alone, cuts a hole of RADIUS straight down from `position`
// and finalizes; resolves with the answer and the mesh.
async function drillSolid(model, position) {
  const geometry = new volcore.Geometry();
  await treePrepare(geometry, model);
  const init = await call(geometry, 'holeExportInitialisation', model.position, model.index, IDENTITY, false, null, null,
    null);
  assert.equal(init.success, true, init.error);
  const answer = await call(geometry, 'holeExportDoHole', vector(position), vector([0, 0, -1]),
    vector([RADIUS, RADIUS, 1]), vector([0, 1, 0]), 0, 32, false, 0.5);
  assert.equal(answer.success, true, answer.error);
  return { answer: answer.result, mesh: meshOf(await call(geometry, 'holeExportFinalize')) };
}

// Whether the hole's whole section runs from the pick through one wall into
// the cavity: along its axis and along lines a little outside its rim, the
// first solid stretch that reaches past the pick starts near it and ends
// where the cavity starts, all of about one length (a section across the
// edge of the cavity would take a wall along it as well).
function runsIntoTheCavity(hollowed, { position, axis, radius }) {
  const up = unit(perpendicularUp(axis));
  const across = [axis[1] * up[2] - axis[2] * up[1], axis[2] * up[0] - axis[0] * up[2], axis[0] * up[1] - axis[1] * up[0]];
  const cavity = hollowed.cavityAlong(position, axis, 2 * radius);
  const solid = hollowed.solidBefore(position, axis, 2 * radius, cavity);
  const offsets = [[0, 0], ...Array.from({ length: 8 }, (_, i) => [Math.cos((i * Math.PI) / 4), Math.sin((i * Math.PI) / 4)])];
  const walls = offsets.map(([x, y]) => {
    const origin = [0, 1, 2].map((k) => position[k] - 100 * axis[k] + 1.1 * radius * (x * across[k] + y * up[k]));
    const wall = solid(origin).find(([, exit]) => exit > 100);
    const intoCavity = wall !== undefined && Math.abs(wall[0] - 100) < radius &&
      cavity(origin).some(([entry]) => Math.abs(entry - wall[1]) < 1e-9);
    return intoCavity ? wall[1] - wall[0] : NaN;
  });
  return walls.every((length) => Math.abs(length - walls[0]) < radius);
}

// Whether every corner of the convex body `inner` lies in the convex body
// `outer`.
function liesIn(inner, outer) {
  const { positions: q } = arraysOf(inner);
  return planesOf(outer).every(({ n, d }) => {
    for (let v = 0; v < q.length; v += 3) {
      if (n[0] * q[v] + n[1] * q[v + 1] + n[2] * q[v + 2] > d + 1e-6) return false;
    }
    return true;
  });
}

// 5 to 14 prisms (any way up, of 6 to 23 sides) and balls placed at random
// in a cube of side `span`, one in seven repeating the body before it
// exactly; none lies wholly in another, which would be kept as given (it may
// be a part held in a cavity).
function kitbash(seed, span, ballRadii, prismRadii) {
  const random = randomSource(seed);
  const at = () => [0, 1, 2].map(() => span * random());
  const within = ([low, high]) => low + (high - low) * random();
  const count = 5 + Math.floor(10 * random());
  const bodies = [];
  while (bodies.length < count) {
    if (bodies.length > 0 && random() < 1 / 7) {
      bodies.push(bodies[bodies.length - 1]);
      continue;
    }
    const body = random() < 0.4 ? ball(at(), within(ballRadii))
      : prism(at(), at(), within(prismRadii), 6 + Math.floor(18 * random()));
    if (!bodies.some((other) => liesIn(body, other) || liesIn(other, body))) bodies.push(body);
  }
  return bodies;
}

// A sound hole, straight up from the bottom where there is one (the
// figure's base is solid: there through its back).
function soundHole(hollowed) {
  const picks = pickedHoles(hollowed.geometry, hollowed.model, 6, RADIUS);
  // Each pick is judged only when its axis is the one looked for.
  const sound = (h) => runsIntoTheCavity(hollowed, h);
  return picks.find((h) => h.axis[2] === 1 && sound(h)) ?? picks.find((h) => h.axis[1] === -1 && sound(h)) ??
    picks.find(sound);
}

// The layers of the mesh, sliced as one placed object and drawn at `step`
// per pixel and per layer over the box [low, high], as voxels: 1 where the
// pixel cures (at least half covered), 0 where it stays empty.
async function curedVoxels({ positions, indices }, step, [low, high]) {
  const size = [0, 1, 2].map((k) => Math.ceil((high[k] - low[k]) / step));
  const centre = [0, 1].map((k) => low[k] + (size[k] * step) / 2);
  const matrix = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -centre[0], -centre[1], -low[2], 1];
  const heights = Array.from({ length: size[2] }, (_, k) => (k + 0.5) * step);
  const object = { cpp: new volcore.Geometry(), position: positions.buffer, index: indices.buffer, matrix };
  const sliced = await new Promise((resolve) => volcore.slicingCPU([object], heights, resolve, () => {}));
  assert.equal(sliced.success, true, sliced.error);
  const [nx, ny, nz] = size;
  const cured = new Uint8Array(nx * ny * nz);
  for (let layer = 0; layer < nz; ++layer) {
    const image = await new Promise((resolve) =>
      volcore.rasterizer(layer, nx, ny, nx * step, ny * step, step, step, resolve, () => {}));
    for (let p = 0; p < nx * ny; ++p) cured[layer * nx * ny + p] = image.buffer[p] >= 128 ? 1 : 0;
  }
  const voxelAt = (point) => {
    const [x, y, z] = [0, 1, 2].map((k) => Math.floor((point[k] - low[k]) / step));
    return x + nx * (y + ny * z);
  };
  return { cured, size, voxelAt };
}

// The empty voxels a flood from voxel `start` reaches through faces of
// empty voxels. (Each voxel is stacked at most once; the grids hold millions.)
function flood({ cured, size: [nx, ny, nz] }, start) {
  const reached = new Uint8Array(cured.length);
  const stack = new Int32Array(cured.length);
  let top = 0;
  const reach = (w) => {
    if (cured[w] || reached[w]) return;
    reached[w] = 1;
    stack[top++] = w;
  };
  reached[start] = 1;
  stack[top++] = start;
  while (top > 0) {
    const v = stack[--top];
    const x = v % nx, y = Math.floor(v / nx) % ny, z = Math.floor(v / (nx * ny));
    if (x > 0) reach(v - 1);
    if (x + 1 < nx) reach(v + 1);
    if (y > 0) reach(v - nx);
    if (y + 1 < ny) reach(v + nx);
    if (z > 0) reach(v - nx * ny);
    if (z + 1 < nz) reach(v + nx * ny);
  }
  return reached;
}

// Sliced, the hollowed model keeps its cavity sealed and
// empty. Drilled, the pocket of the cavity the hole reaches drains: a flood
// of the layers from outside (the grid's corner, one step off the model)
// reaches all of it, no body fills it back, and no air is sealed in that
// was not sealed before (a cavity that the hollowing left in several pieces
// keeps its other pieces).
async function assertDrains(hollowed, hole, drilled) {
  const step = 0.25;
  const { name, model, shell } = hollowed;
  const undrilled = arraysOf(merged([model, { position: shell.positions.buffer, index: shell.indices.buffer }]));
  const box = [Math.min, Math.max].map((end, side) =>
    [0, 1, 2].map((k) => end(...undrilled.positions.filter((_, i) => i % 3 === k)) + (side ? step : -step)));
  const before = await curedVoxels(undrilled, step, box);
  const after = await curedVoxels(drilled, step, box);
  // A point of the cavity a wall and a half in along the hole's axis.
  const inCavity = before.voxelAt(hole.position.map((c, k) => c + 3.5 * WALL * hole.axis[k]));
  assert.equal(before.cured[inCavity], 0, `${name}: the cavity is empty`);
  const outsideBefore = flood(before, 0);
  assert.equal(outsideBefore[inCavity], 0, `${name}: undrilled, the cavity is sealed`);
  const pocket = flood(before, inCavity);
  const drained = flood(after, 0);
  let stillSealed = 0;
  let newlySealed = 0;
  for (let v = 0; v < pocket.length; ++v) {
    if (pocket[v] && !drained[v]) ++stillSealed;
    if (!after.cured[v] && !drained[v] && (outsideBefore[v] || before.cured[v] || pocket[v])) ++newlySealed;
  }
  assert.equal(stillSealed, 0, `${name}: ${stillSealed} voxels of the drilled pocket stay sealed or cured`);
  assert.equal(newlySealed, 0, `${name}: ${newlySealed} voxels of air newly sealed in`);
}

// Levels across the height, tilts and upright planes through the middle of
// the box [low, high], none on a face of the generated bodies.
function cutPlanes(low, high) {
  const at = (fx, fy, fz) => [low[0] + fx * (high[0] - low[0]), low[1] + fy * (high[1] - low[1]), low[2] + fz * (high[2] - low[2])];
  return [
    ...[0.213, 0.371, 0.45, 0.5, 0.637, 0.81].map((f) => ({ point: at(0.5, 0.5, f), normal: [0, 0, 1] })),
    ...[[0.3, 0.1, 1], [-0.2, 0.4, 1], [1, 0.3, 0.6], [0.1, -1, 0.5]].map((normal) => ({ point: at(0.47, 0.52, 0.49), normal })),
    ...[[1, 0, 0], [0, 1, 0], [1, 1, 0]].map((normal) => ({ point: at(0.43, 0.56, 0.5), normal })),
  ];
}

// Cut at the planes of cutPlanes (or the planes that `planesFor` gives for
// the model's box), the drilled model gives closed parts holding the exact
// clips, refused only where the undrilled model is refused too; returns how
// many planes were refused.
async function refusedCuts(hollowed, drilled, planesFor = cutPlanes) {
  const { name, model, shell } = hollowed;
  const undrilled = merged([model, { position: shell.positions.buffer, index: shell.indices.buffer }]);
  const drilledBuffers = { position: drilled.positions.buffer, index: drilled.indices.buffer };
  const total = signedVolume(drilled.positions, drilled.indices);
  const positions = arraysOf(model).positions;
  const low = [0, 1, 2].map((k) => Math.min(...positions.filter((_, i) => i % 3 === k)));
  const high = [0, 1, 2].map((k) => Math.max(...positions.filter((_, i) => i % 3 === k)));
  let refused = 0;
  for (const { point, normal } of planesFor(low, high)) {
    const n = unit(normal);
    const where = `${name}, drilled, plane through ${point.map((c) => c.toFixed(2))} facing ${normal}`;
    const { parts, error } = await cutOnce(drilledBuffers, planeMesh(point, n, 500));
    if (error !== undefined) {
      // Refused only where the undrilled model is refused too.
      const control = await cutOnce(undrilled, planeMesh(point, n, 500));
      assert.notEqual(control.error, undefined, `${where}: refused (${error}) where the undrilled model cuts`);
      refused += 1;
      continue;
    }
    const above = volumeAbove(drilled.positions, drilled.indices, point, n);
    const sides = sideVolumes(where, parts, point, n);
    const tolerance = 1e-4 * total;
    assert.ok(Math.abs(sides.above - above) <= tolerance, `${where}: ${sides.above} above for ${above}`);
    assert.ok(Math.abs(sides.below - (total - above)) <= tolerance, `${where}: ${sides.below} below for ${total - above}`);
  }
  return refused;
}

// The components the faces make, joined through the edges they share, each
// as the list of its faces.
function edgeComponents({ indices }) {
  const parent = Array.from({ length: indices.length / 3 }, (_, t) => t);
  const root = (t) => {
    while (parent[t] !== t) t = parent[t] = parent[parent[t]];
    return t;
  };
  const firstFace = new Map();
  for (let t = 0; 3 * t < indices.length; ++t) {
    for (let k = 0; k < 3; ++k) {
      const [a, b] = [indices[3 * t + k], indices[3 * t + (k + 1) % 3]];
      const key = `${Math.min(a, b)} ${Math.max(a, b)}`;
      if (firstFace.has(key)) parent[root(t)] = root(firstFace.get(key));
      else firstFace.set(key, t);
    }
  }
  const components = new Map();
  for (let t = 0; 3 * t < indices.length; ++t) {
    if (!components.has(root(t))) components.set(root(t), []);
    components.get(root(t)).push(t);
  }
  return [...components.values()];
}

// The mesh with vertex v moved to `to`.
function withVertexAt({ position, index }, v, to) {
  const positions = Array.from(new Float32Array(position));
  positions.splice(3 * v, 3, ...to);
  return toBuffers(positions, Array.from(new Int32Array(index)));
}

// The mesh without the faces `dropped` lists.
function withoutFaces({ position, index }, dropped) {
  const indices = Array.from(new Int32Array(index)).filter((_, i) => !dropped.includes(Math.floor(i / 3)));
  return toBuffers(Array.from(new Float32Array(position)), indices);
}

module.exports = {
  IDENTITY, WALL, RADIUS, arraysOf, vector, call, placed, prism, ball, planesOf, stretchInside, hollowedModel, drill,
  drillSolid, runsIntoTheCavity, kitbash, soundHole, assertDrains, cutPlanes, refusedCuts, withoutFaces, withVertexAt,
  edgeComponents,
};
