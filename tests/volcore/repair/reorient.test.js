'use strict';
// fillHole turning misoriented surfaces back, from JS through the addon: a
// hexagonal prism along each axis with its caps tilted towards each other
// axis and each wall flipped in turn, at several phases; random flipped
// patches on real and generated models; cylinders with one side face
// reversed, beside admesh. Each comes back closed and consistently oriented
// by index, of its intact volume.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadAddon } = require('../../support/addons.js');
const { admesh } = require('../../support/admesh.js');
const { randomSource } = require('../../support/random.js');
const { prusaShapes, shapesMissing } = require('../../support/shapes.js');
const { fillHole, typed, orientationDefects, volumeOf, withFacesReversed, facePatch, cylinderMesh } =
  require('../../support/repair.js');
const { rippledSphere } = require('../../../bench/support/models.js');

const volcore = loadAddon('volcore');
const bunny = require('bunny');

// Under the sanitizer the tables run at a reduced scale, with the same
// shapes and checks.
const sanitized = /libasan/.test(process.env.LD_PRELOAD ?? '');

const cleanStats = { numHoles: 0, isManifold: true, borderCount: 0, nonManifoldsCount: 0, nonOrientablesCount: 0 };

// Runs `check` on every item, four repairs in flight at a time (the pool
// threads run them side by side).
async function forEachInFlight(items, check) {
  for (let first = 0; first < items.length; first += 4) await Promise.all(items.slice(first, first + 4).map(check));
}

// Repairs `damaged` on a new Geometry and checks that it comes back closed,
// consistently oriented, of the intact mesh's volume, with `reoriented` faces
// turned back.
async function expectTurnedBack(name, damaged, intact, reoriented) {
  const { result, mesh } = await fillHole(new volcore.Geometry(), damaged);
  assert.equal(result.repairStats.reorientedFacesCount, reoriented, name);
  assert.deepEqual(result.analyzeStats, cleanStats, name);
  assert.equal(orientationDefects(mesh), 0, name);
  const error = Math.abs(volumeOf(mesh) / volumeOf(intact) - 1);
  assert.ok(error < 1e-6, `${name}: volume off by ${error}`);
}

// A closed hexagonal prism along `axis` (0 x, 1 y, 2 z), its corners at
// phase + 60 k degrees round the axis, its caps at 0 and 2 along it tilted
// by 0.3 towards `tiltAxis`, faces outwards. Wall k is faces 2 k and
// 2 k + 1. Along z, tilted towards x at phase 15, it is the prism of the
// earlier repair tests.
function hexagonalPrism(axis, tiltAxis, phase) {
  const u = (axis + 1) % 3;
  const v = (axis + 2) % 3;
  const corners = Array.from({ length: 6 }, (_, k) => {
    const angle = ((phase + 60 * k) * Math.PI) / 180;
    return [Math.cos(angle), Math.sin(angle)];
  });
  const point = ([s, t], end) => {
    const p = [0, 0, 0];
    p[u] = s;
    p[v] = t;
    p[axis] = 2 * end + 0.3 * (tiltAxis === u ? s : t);
    return p;
  };
  const positions = [0, 1].flatMap((end) => corners.flatMap((c) => point(c, end)));
  const indices = [];
  for (let i = 0; i < 6; ++i) {
    const j = (i + 1) % 6;
    indices.push(i, j, 6 + j, i, 6 + j, 6 + i);
  }
  for (let i = 1; i < 5; ++i) indices.push(0, i + 1, i, 6, 6 + i, 7 + i);
  return typed(positions, indices);
}

test('a flipped wall of a hexagonal prism is turned back, whatever the axis, tilt, phase and wall', async () => {
  const phases = sanitized ? [15] : [0, 15, 40];
  const cases = [];
  for (const phase of phases) {
    for (let axis = 0; axis < 3; ++axis) {
      for (const tiltAxis of [(axis + 1) % 3, (axis + 2) % 3]) {
        const prism = hexagonalPrism(axis, tiltAxis, phase);
        assert.equal(orientationDefects(prism), 0);
        assert.ok(volumeOf(prism) > 0);
        const name = `axis ${axis}, tilt ${tiltAxis}, phase ${phase}`;
        for (let wall = 0; wall < 6; ++wall) cases.push({ prism, name: `${name}, wall ${wall}`, wall });
      }
    }
  }
  await forEachInFlight(cases, ({ prism, name, wall }) =>
    expectTurnedBack(name, withFacesReversed(prism, (t) => t >> 1 === wall), prism, 2));
});

test('a cylinder with one side face reversed is mended, each side face in turn', async () => {
  const segments = sanitized ? 6 : 16;
  const intact = cylinderMesh(segments);
  const faces = Array.from({ length: 2 * segments }, (_, face) => face);
  await forEachInFlight(faces, (face) =>
    expectTurnedBack(`side face ${face}`, withFacesReversed(intact, (t) => t === face), intact, 1));
});

test('PrusaSlicer\'s cylinder with face 11 reversed is mended, as admesh -d mends it', async (t) => {
  const shapes = prusaShapes();
  if (shapes === null) return t.skip(shapesMissing);
  const intact = shapes.get('cylinder');
  const damaged = withFacesReversed(intact, (face) => face === 11);
  await expectTurnedBack('face 11', damaged, intact, 1);
  assert.equal(admesh(damaged, ['-d']).number('Facets reversed'), 1);
});

// Patches of 1, 5 and 30 faces grown from a random face and turned over: each
// size on the npm bunny and a generated cylinder and sphere, and one size after
// another on PrusaSlicer's shapes where they are installed. Patches of half a
// model or more would be the model turned over; those are left out.
test('random flipped patches on real and generated models are turned back', async (t) => {
  const sizes = [1, 5, 30];
  const models = [['bunny', typed(bunny.positions.flat(), bunny.cells.flat()), sizes],
    ['cylinder', cylinderMesh(48), sizes], ['sphere', rippledSphere(sanitized ? 500 : 4000), sizes]];
  const shapes = prusaShapes();
  if (shapes === null) t.diagnostic(shapesMissing);
  else if (!sanitized) {
    [...shapes].forEach(([name, mesh], k) => models.push([`PrusaSlicer ${name}`, mesh, [sizes[k % 3]]]));
  }
  const random = randomSource(36);
  const cases = [];
  for (const [name, intact, patchSizes] of models) {
    const faceCount = intact.indices.length / 3;
    for (const size of patchSizes) {
      if (2 * size >= faceCount) continue;
      const seed = Math.floor(random() * faceCount);
      cases.push({ name: `${name}, ${size} faces from face ${seed}`, intact, patch: facePatch(intact, seed, size) });
    }
  }
  await forEachInFlight(cases, ({ name, intact, patch }) =>
    expectTurnedBack(name, withFacesReversed(intact, (t) => patch.has(t)), intact, patch.size));
});
