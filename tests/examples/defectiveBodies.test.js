'use strict';
// Hollowed models with one defective body, as downloaded files have them:
// one face missing, one triangle turned over, a seam left unwelded, or a
// facet of two equal corners. Each model is hollowed as a whole by
// getHollowingGeometry and saved with its cavity as one model, then sliced
// from one STL file through the functions of examples/slice.js and placed as
// one object (turned and mirrored) for slicingCPU. Every layer cures the
// body meant (the model with the defect undone) less the cavity hollowed
// from the body meant: the oracle cuts the clean bodies' and that cavity's
// triangles (tests/support/sections.js). The cavity hollowed from a
// defective body holds the volume of the body meant's, and a cavity with a
// crack in it empties the bodies as the closed cavity does.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadAddon, atScale } = require('../support/addons.js');
const { box, icosphere, toBuffers } = require('../support/meshes.js');
const { typed, materialArea } = require('../support/sections.js');
const { call, cavityOf, curedBothWays, assertCured, highest } = require('../support/layers.js');
const { kitbashedFigure, moved, defects, standingBunny } = require('../support/bodies.js');

const volcore = loadAddon('volcore');
volcore.setDebug(false, false);

const [PIXEL, WALL, RESOLUTION] = [0.1, 2, atScale(100, 60)];

// The corners of triangle t of a mesh (typed arrays), as [x, y, z] each.
const cornersOf = ({ positions, indices }, t) =>
  [0, 1, 2].map((k) => Array.from(positions.subarray(3 * indices[3 * t + k], 3 * indices[3 * t + k] + 3)));

const triangleCount = (mesh) => mesh.indices.length / 3;

// The number of the mesh's largest triangle.
function largestTriangle(mesh) {
  let [largest, largestArea] = [0, -1];
  for (let t = 0; t < triangleCount(mesh); ++t) {
    const [a, b, c] = cornersOf(mesh, t);
    const [u, v] = [b, c].map((p) => p.map((value, axis) => value - a[axis]));
    const area = Math.hypot(u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]);
    if (area > largestArea) [largest, largestArea] = [t, area];
  }
  return largest;
}

// The number of the mesh's triangle whose centre lies nearest the point.
function triangleNearest(mesh, point) {
  let [nearest, nearestDistance] = [0, Infinity];
  for (let t = 0; t < triangleCount(mesh); ++t) {
    const corners = cornersOf(mesh, t);
    const centre = [0, 1, 2].map((axis) => corners.reduce((sum, c) => sum + c[axis], 0) / 3);
    const distance = Math.hypot(...point.map((value, axis) => centre[axis] - value));
    if (distance < nearestDistance) [nearest, nearestDistance] = [t, distance];
  }
  return nearest;
}

// The defects, each made on one triangle t of a body (buffers).
const defectTable = [
  { name: 'one face missing', make: defects.open },
  { name: 'one triangle turned over', make: defects.turned },
  { name: 'an unwelded seam around a corner', make: defects.unwelded },
  { name: 'a facet with two equal corners', make: defects.equalCorners },
];

// Models of closed bodies (buffers), the one made defective and the triangle
// of it that the defect is made on: the bunny, about 40 mm long; a leg box
// reaching 8 mm up into a torso box, across the cavity's floor, its defect
// on a side; a ball head sunk 1 mm into the top of a torso box, short of the
// cavity before the hollowing, its defect on its side.
const bunnyModel = () => ({ name: 'the bunny', bodies: [standingBunny()], defective: 0, triangle: largestTriangle });
const torsoAndLeg = () => ({
  name: 'a torso and a leg reaching into it',
  bodies: [box([0, 0, 10], [30, 20, 40]), box([10, 5, 0], [18, 13, 18])],
  defective: 1,
  triangle: () => 4,
});
const torsoAndHead = () => ({
  name: 'a torso and a head sunk 1 mm into its top',
  bodies: [box([0, 0, 0], [30, 20, 30]), moved(icosphere(6, 3), [15, 10, 35])],
  defective: 1,
  triangle: (head) => triangleNearest(head, [21, 10, 35]),
});

// The bodies with the defect made on triangle `triangle(body)` of body
// `defective`.
const withDefect = (bodies, defective, triangle, make) =>
  bodies.map((body, b) => (b === defective ? make(body, triangle(typed(body))) : body));

// The cavity of the bodies hollowed as a whole, as typed arrays.
const hollowed = (bodies) => cavityOf(bodies, WALL, RESOLUTION);

// Slices the meshes (the bodies as saved, their cavity and the captive
// parts) from one file and as one object, in `count` layers up to the
// clean bodies' top, and checks every layer against the clean bodies less
// the clean cavity, with the captive parts whole.
async function assertCuresMeant(meshes, { clean, cleanCavity, captives = [] }, count) {
  const { heights, cured } = await curedBothWays(meshes, highest(clean) / count, PIXEL);
  const model = { solids: clean.map(typed), cavities: [cleanCavity], captives: captives.map(typed) };
  const expected = heights.map((z) => materialArea(model, z, PIXEL / 8));
  const solid = heights.map((z) => materialArea({ solids: model.solids }, z, PIXEL / 8));
  assert.ok(expected.some((area, k) => area < 0.8 * solid[k]), 'the body meant has no cavity');
  assertCured(heights, cured, expected, PIXEL);
}

// Each defect in turn made on the model, which is hollowed by the project
// and saved with its cavity, in `count` layers.
async function checkEachDefect(t, { name: modelName, bodies, defective, triangle }, count) {
  const cleanCavity = await hollowed(bodies);
  for (const { name, make } of defectTable) {
    await t.test(`${modelName}, ${name}`, async () => {
      const saved = withDefect(bodies, defective, triangle, make);
      const cavity = await hollowed(saved);
      const meshes = [...saved, toBuffers(cavity.positions, cavity.indices)];
      await assertCuresMeant(meshes, { clean: bodies, cleanCavity }, count);
    });
  }
}

test('a curved body with one defect, hollowed, cures as the body meant less its cavity', async (t) => {
  await checkEachDefect(t, bunnyModel(), atScale(40, 10));
  await call((done) => volcore.cleanCacheSlices(done, () => {}));
});

test('a defective body reaching the cavity of bodies hollowed as a whole cures as the body meant', async (t) => {
  for (const model of [torsoAndLeg(), torsoAndHead()]) await checkEachDefect(t, model, atScale(30, 8));
  await call((done) => volcore.cleanCacheSlices(done, () => {}));
});

// A kitbashed figure (limbs through a torso on a base, a ball standing free
// in the torso) hollowed as a whole, with a defect in its first limb, which
// reaches from outside the torso into the cavity: each seed has its own
// defect.
test('a kitbashed figure with one defective limb cures as the figure meant less its cavity', async (t) => {
  for (const seed of atScale([1, 2, 3, 4], [1])) {
    const { name, make } = defectTable[(seed - 1) % defectTable.length];
    const bodyCount = 20 + 2 * seed;
    await t.test(`seed ${seed}, ${bodyCount} bodies, ${name}`, async () => {
      const { bodies, ball } = kitbashedFigure(seed, bodyCount);
      const cleanCavity = await hollowed(bodies);
      const saved = withDefect(bodies, 2, largestTriangle, make);
      const cavity = await hollowed(saved);
      const meshes = [...saved, toBuffers(cavity.positions, cavity.indices), ball];
      await assertCuresMeant(meshes, { clean: bodies, cleanCavity, captives: [ball] }, atScale(30, 8));
    });
  }
  await call((done) => volcore.cleanCacheSlices(done, () => {}));
});

// The volume a closed mesh (typed arrays) encloses, positive when its faces
// point outward: the sum of the tetrahedra from the origin to its faces.
function enclosedVolume(mesh) {
  let sixTimes = 0;
  for (let t = 0; t < triangleCount(mesh); ++t) {
    const [a, b, c] = cornersOf(mesh, t);
    sixTimes += a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
      a[2] * (b[0] * c[1] - b[1] * c[0]);
  }
  return sixTimes / 6;
}

// A ball 40 mm across of 80 faces, each of about 10 mm a side: the wall
// measured from a defective face would thicken the wall around it. The
// cavity faces inward: its volume is the negative of what it encloses.
test('the cavity of a curved body with a defect on its largest triangle holds the body meant\'s volume', async (t) => {
  const ball = icosphere(20, 1);
  const largest = largestTriangle(typed(ball));
  const meant = -enclosedVolume(await hollowed([ball]));
  assert.ok(meant > 0, `the body meant's cavity holds ${meant} mm³`);
  for (const { name, make } of defectTable) {
    await t.test(name, async () => {
      const volume = -enclosedVolume(await hollowed([make(ball, largest)]));
      assert.ok(Math.abs(volume - meant) <= 0.01 * meant,
        `${volume} mm³ of cavity, not ${meant} (${(100 * (volume / meant - 1)).toFixed(1)}%)`);
    });
  }
});

// A model saved pre-hollowed, its cavity missing the face nearest the middle
// of the cavity's side of lowest x: the bodies overlap, and the cracked
// cavity empties them as the closed one does.
test('a cracked cavity in overlapping bodies cures as the closed cavity', async (t) => {
  for (const { name, bodies } of [torsoAndLeg(), torsoAndHead()]) {
    await t.test(name, async () => {
      const cavity = await hollowed(bodies);
      const extent = (axis) => {
        const values = cavity.positions.filter((_, i) => i % 3 === axis);
        return [Math.min(...values), Math.max(...values)];
      };
      const [[xLow], [yLow, yHigh], [zLow, zHigh]] = [0, 1, 2].map(extent);
      const crack = triangleNearest(cavity, [xLow, (yLow + yHigh) / 2, (zLow + zHigh) / 2]);
      const cracked = defects.open(toBuffers(cavity.positions, cavity.indices), crack);
      await assertCuresMeant([...bodies, cracked], { clean: bodies, cleanCavity: cavity }, atScale(30, 8));
    });
  }
  await call((done) => volcore.cleanCacheSlices(done, () => {}));
});
