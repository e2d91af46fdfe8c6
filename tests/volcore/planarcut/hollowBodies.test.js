'use strict';
// The planar cut of hollowed models made of several crossing bodies, from JS
// through the addon, as separate shells in arrays and as read back from an
// STL file: two crossing boxes and a sphere sunk into a box, each with the
// cavity of their union (an inward-facing shell that crosses the faces of
// each body; the boxes' also on their grid, its outline meeting theirs at
// cut points), built here and made by the project's hollowing, cut at a table
// of heights and tilts through the overlap. Every answer is either parts that
// are closed by index, each on one side of the plane, whose signed volumes
// add up on each side to the exact clip of every body counted on its own
// minus the clip of the cavity, or the refusal to cap the section; never a
// success with a shell left across the plane. Cavities crossing the wall of
// their own body (a torus with an inward copy of itself scaled down, a box
// whose cavity comes out through its side) give closed parts or the refusal
// as well.
const test = require('node:test');
const assert = require('node:assert/strict');
const { atScale, runQueued } = require('../../support/addons.js');
const { box, merged, toBuffers, torus } = require('../../support/meshes.js');
const {
  volcore, uvSphere, signedVolume, unit, planeMesh, volumeAbove, throughStl,
  voxelSurface, cutOnce, sideVolumes,
} = require('./cutOracles.js');

volcore.setDebug(false, false);

const UNCAPPABLE = /cannot be capped/;

// The mesh moved by t.
const shifted = (mesh, t) => ({ position: new Float32Array(mesh.position).map((x, i) => x + t[i % 3]).buffer, index: mesh.index });

// A closed surface of rings of points (each a list of [x, y, z], all of one
// length, running counter-clockwise seen from above), from a bottom point
// up to a top point: faces outward.
function ringSurface(bottom, rings, top) {
  const n = rings[0].length;
  const positions = [...bottom, ...rings.flat(2), ...top];
  const last = positions.length / 3 - 1;
  const at = (j, i) => 1 + j * n + (i % n);
  const indices = [];
  for (let i = 0; i < n; ++i) {
    indices.push(0, at(0, i + 1), at(0, i), last, at(rings.length - 1, i), at(rings.length - 1, i + 1));
    for (let j = 0; j + 1 < rings.length; ++j) {
      indices.push(at(j, i), at(j, i + 1), at(j + 1, i + 1), at(j, i), at(j + 1, i + 1), at(j + 1, i));
    }
  }
  return toBuffers(positions, indices);
}

// The union of the box [c - half, c + half]² × [z0, z1] and the sphere of
// radius r about c (at height z1 + d, poking out of the box's top), as one
// closed outward surface: the box's walls, its top ring from the square to
// the circle where the sphere comes out, and the sphere's dome, n steps
// around (a multiple of 4, so that the square ring holds the corners).
function domedBox([cx, cy], half, [z0, z1], r, d, n) {
  const angle = (i) => Math.PI / 4 + (2 * Math.PI * i) / n;
  const squareRing = (z) => Array.from({ length: n }, (_, i) => {
    const [c, s] = [Math.cos(angle(i)), Math.sin(angle(i))];
    const t = half / Math.max(Math.abs(c), Math.abs(s));
    return [cx + t * c, cy + t * s, z];
  });
  const circleRing = (radius, z) => Array.from({ length: n }, (_, i) => [cx + radius * Math.cos(angle(i)), cy + radius * Math.sin(angle(i)), z]);
  const dome = [];
  const start = Math.asin(-d / r);
  for (let j = 0; j < 6; ++j) {
    const phi = start + ((Math.PI / 2 - start) * j) / 6;
    dome.push(circleRing(r * Math.cos(phi), z1 + d + r * Math.sin(phi)));
  }
  return ringSurface([cx, cy, z0], [squareRing(z0), squareRing(z1), ...dome], [cx, cy, z1 + d + r]);
}

// The union of boxes, each [lo, hi) in whole units, on the unit grid moved by
// `shift`.
const boxUnion = (boxes, n, shift) => shifted(voxelSurface(n, (x, y, z) => boxes.some(([lo, hi]) => [x, y, z].every((c, k) => c >= lo[k] && c < hi[k]))), shift);

const WALL = 2;
// The box shrunk by the wall and by `more` on its upper sides.
const shrunk = ([lo, hi], more = 0) => [lo.map((c) => c + WALL), hi.map((c) => c - WALL - more)];
const CROSSING_BOXES = [[[0, 0, 0], [20, 20, 20]], [[10, 6, 6], [30, 26, 26]]];
const CROSSING_PLANES = [
  { point: [15, 13, 13], normal: [0.2, -0.1, 1] },
  { point: [15.3, 13, 13], normal: [1, 0.05, 0.1] },
  { point: [15, 12.7, 12], normal: [-0.3, 1, 0.4] },
];
const SUNK_SPHERE = { centre: [10, 10, 20], radius: 8 };

// The models: each body, then the union's cavity turned inward.
const MODELS = [
  {
    // The cavity's grid moved off the bodies' faces: no cut point of it lies
    // on their outlines.
    name: 'two crossing boxes',
    bodies: CROSSING_BOXES.map(([lo, hi]) => box(lo, hi)),
    cavity: boxUnion(CROSSING_BOXES.map((b) => shrunk(b, 1)), 30, [0.5, 0.5, 0.25]),
    planes: [...[8, 12.2, 15, 17.9].map((h) => ({ point: [15, 13, h], normal: [0, 0, 1] })), ...CROSSING_PLANES],
  },
  {
    name: 'a sphere sunk into a box',
    bodies: [box([0, 0, 0], [20, 20, 20]), shifted(uvSphere(SUNK_SPHERE.radius, 48, 24), SUNK_SPHERE.centre)],
    cavity: domedBox([10, 10], 10 - WALL, [WALL, 20 - WALL], SUNK_SPHERE.radius - WALL, WALL, 48),
    // The sphere comes out of the box's top only: the sections cross where
    // the plane cuts the top, tilted or standing.
    planes: [
      ...[15, 19.5].map((h) => ({ point: [10, 10, h], normal: [0, 0, 1] })),
      { point: [10, 10, 19.5], normal: [0.6, 0.1, 1] },
      { point: [10.3, 10, 15], normal: [1, 0, 0] },
      { point: [12, 10.3, 19], normal: [1, 0.2, 0.3] },
      { point: [9, 11, 18], normal: [-0.2, 1, -0.5] },
    ],
  },
];

// The crossing boxes with the cavity's corners on their faces: its outline
// meets theirs at cut points where it runs across them.
const ON_GRID = {
  name: 'two crossing boxes, their cavity on their grid',
  bodies: MODELS[0].bodies,
  cavity: boxUnion(CROSSING_BOXES.map((b) => shrunk(b)), 30, [0, 0, 0]),
  planes: [...[8.5, 12.2, 15.5].map((h) => ({ point: [15, 13, h], normal: [0, 0, 1] })), ...CROSSING_PLANES],
};

// The cavity that the project's hollowing carves in the mesh, inward.
async function hollowedCavity(mesh) {
  const { result } = await runQueued(new volcore.Geometry(), 'getHollowingGeometry', mesh.position, mesh.index, -WALL,
    0, atScale(56, 40), { x: 1, y: 1, z: 1 }, [], [], false);
  assert.equal(result.success, true, result.error);
  const positions = new Float32Array(Uint8Array.from(result.vertices).buffer);
  const indices = new Int32Array(Uint8Array.from(result.indices).buffer);
  const cavity = { position: positions.buffer, index: indices.buffer };
  return signedVolume(positions, indices) > 0 ? merged([cavity], [0]) : cavity;
}

// Cuts the model made of the shells (as they face) by every plane: the refusal, or parts whose
// sides hold the sum of the shells' exact clips (the cavity's negative).
// Returns how many cuts were refused.
async function checkCuts(name, shells, planes) {
  const mesh = merged(shells);
  let refused = 0;
  for (const [form, input] of [['shells', mesh], ['through an STL', await throughStl(mesh)]]) {
    for (const { point, normal } of planes) {
      const n = unit(normal);
      const where = `${name} (${form}), plane through ${point} facing ${normal}`;
      const { parts, error } = await cutOnce(input, planeMesh(point, n, 200));
      if (error !== undefined) {
        assert.match(error, UNCAPPABLE, where);
        ++refused;
        continue;
      }
      let above = 0, total = 0;
      for (const shell of shells) {
        const p = new Float32Array(shell.position);
        const f = new Int32Array(shell.index);
        above += volumeAbove(p, f, point, n);
        total += signedVolume(p, f);
      }
      const sides = sideVolumes(where, parts, point, n);
      const tolerance = 1e-4 * total;
      assert.ok(Math.abs(sides.above - above) <= tolerance, `${where}: ${sides.above} above for ${above}`);
      assert.ok(Math.abs(sides.below - (total - above)) <= tolerance, `${where}: ${sides.below} below for ${total - above}`);
    }
  }
  return refused;
}

test('crossing bodies with their union\'s cavity, cut through the overlap: closed parts holding the clips, or the refusal', async () => {
  for (const { name, bodies, cavity, planes } of [...MODELS, ON_GRID]) {
    const refused = await checkCuts(`${name} with its cavity`, [...bodies, merged([cavity], [0])], planes);
    // The cavity crosses the bodies' outlines but no outline crosses itself
    // or shares a cap with one it crosses: every cut is capped.
    assert.equal(refused, 0, `${name}: refused`);
  }
});

test('crossing bodies hollowed by the project, cut through the overlap: closed parts holding the clips, or the refusal', async () => {
  for (const { name, bodies, planes } of MODELS) {
    const solid = merged(bodies);
    await checkCuts(`${name}, hollowed`, [...bodies, await hollowedCavity(solid)], planes);
  }
});

test('a cavity crossing its own wall: closed parts holding the clips, or the refusal', async () => {
  // A torus with an inward copy of itself scaled down, whose inner side lies
  // beyond the torus's inner wall; a box whose cavity comes out through its
  // side.
  const outer = torus(10, 3, 48, 24);
  const inner = { position: new Float32Array(outer.position).map((x) => 0.8 * x).buffer, index: outer.index };
  const planes = [0, 0.5, 1.7, 2.5].map((h) => ({ point: [0, 0, h], normal: [0, 0, 1] }))
    .concat([{ point: [0, 0, 0.3], normal: [0.1, 0.05, 1] }, { point: [0, 0, 0], normal: [1, 0, 0] }]);
  await checkCuts('a torus with an inward copy scaled down', [outer, merged([inner], [0])], planes);
  const pierced = [box([0, 0, 0], [10, 10, 10]), merged([box([-2.5, 2.5, 2.5], [7.5, 7.5, 7.5])], [0])];
  await checkCuts('a box whose cavity comes out through its side', pierced,
    [5.2, 7].map((h) => ({ point: [5, 5, h], normal: [0, 0.1, 1] })).concat([{ point: [5, 5.3, 5], normal: [0, 1, 0] }]));
});
