'use strict';
// Models made of several closed bodies that overlap, shared by the tests of
// drain holes through them: the bodies (prisms, cut cones and balls placed
// anywhere), the model hollowed by getHollowingGeometry with the solid of a
// line before any hole, a hole drilled and finalized (into the cavity, or
// straight down through the model alone), a sound hole straight up from the
// bottom, and the drilled model cut at planes across its box, checked
// against the exact clips.
const assert = require('node:assert/strict');
const { atScale, loadAddon, runQueued } = require('../../support/addons.js');
const { merged, toBuffers } = require('../../support/meshes.js');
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

// The model of the bodies as the hole tool finalizes it, undrilled.
async function finalizedUndrilled(bodies) {
  const model = merged(bodies);
  const geometry = new volcore.Geometry();
  await treePrepare(geometry, model);
  const init = await call(geometry, 'holeExportInitialisation', model.position, model.index, IDENTITY, false, null,
    null, null);
  assert.equal(init.success, true, init.error);
  return meshOf(await call(geometry, 'holeExportFinalize'));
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

// Three pins of radius 0.25 through the middles of flat sides of a column of
// 64 sides and radius 8 divided into 80 rings, each from 12 mm out to 2 mm

// A sound hole, straight up from the bottom where there is one (the
// figure's base is solid: there through its back).
function soundHole(hollowed) {
  const picks = pickedHoles(hollowed.geometry, hollowed.model, 6, RADIUS);
  // Each pick is judged only when its axis is the one looked for.
  const sound = (h) => runsIntoTheCavity(hollowed, h);
  return picks.find((h) => h.axis[2] === 1 && sound(h)) ?? picks.find((h) => h.axis[1] === -1 && sound(h)) ??
    picks.find(sound);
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

module.exports = {
  IDENTITY, RADIUS, WALL, arraysOf, ball, call, cutPlanes, drill, drillSolid, finalizedUndrilled, hollowedModel, placed,
  planesOf, prism, refusedCuts, runsIntoTheCavity, soundHole, stretchInside, vector,
};
