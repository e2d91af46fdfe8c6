'use strict';
// Drain holes in models made of several closed bodies that overlap (a box
// with a post sunk into it, crossing boxes, a figure of limbs sunk into a
// torso on a base), hollowed by getHollowingGeometry: the hole protocol
// takes such a model as the surface of the bodies' union. The oracles are
// computed here from the bodies, which are all convex: a point is solid when
// it lies in any body and outside the cavity.
// - Loading alone: the model's defective bodies are mended first (a crack
//   closed, a face turned back: the body meant), and a body saved inside
//   out that crosses the others' outside is turned outward (a solid, as
//   the layers cure it). The finalized mesh is the model as given where no
//   two bodies' surfaces meet, else a closed surface holding the union's
//   volume (less the cavities it holds). A body the mend leaves as given
//   (open by more than a quarter of its surface, crossing itself) is left
//   out of the union alone, and no hole opens a cavity it reaches into.
// - Holes at a grid of picks, r 1.5 through a 2 mm wall: nearly every pick
//   whose section runs from the surface through solid into the cavity is
//   cut, and each cut leaves a closed mesh from which exactly the solid
//   within the section, from the pick to the cavity, was taken.
// - The drilled models, cut by the planar cut at levels, tilts and upright
//   planes: closed parts on one side each, holding the exact clips.
const test = require('node:test');
const assert = require('node:assert/strict');
const { atScale, loadAddon, runQueued } = require('../../support/addons.js');
const { box, merged, toBuffers } = require('../../support/meshes.js');
const { randomSource } = require('../../support/random.js');
const { unite } = require('../../support/sections.js');
const { treePrepare } = require('../painting/painting.js');
const {
  assertClosedAndOriented, changesFor, facesAlongAxis, holeChanges, pickedHoles, solidStretches, meshOf, volumeOf,
} = require('./holeChecks.js');
const { unit } = require('../planarcut/cutOracles.js');
const {
  IDENTITY, RADIUS, arraysOf, vector, call, prism, ball, planesOf, stretchInside, hollowedModel, drill, drillSolid,
  runsIntoTheCavity, kitbash, soundHole, assertDrains, cutPlanes, refusedCuts, withoutFaces, withVertexAt,
  edgeComponents,
} = require('./hollowedBodies.js');

const volcore = loadAddon('volcore');
volcore.setDebug(false, false);

// --- The models. ---

const FIGURE = [
  box([-16, -10, 0], [16, 10, 4]),
  prism([-5, 0, 2], [-5.5, 0.5, 20], 3.2),
  prism([5, 0, 2], [5.5, -0.5, 20], 3.2),
  box([-7, -4.5, -1], [-2.5, 5, 3]),
  box([2.5, -4.5, -1], [7, 5, 3]),
  box([-9, -5, 17], [9, 5, 34]),
  box([-9.5, -5.5, 21], [9.5, 5.5, 24]),
  prism([-7, 0, 31], [-18, 2, 20], 2.5),
  prism([7, 0, 31], [18, -2, 20], 2.5),
  ball([-7.5, 0, 31], 3.5),
  ball([7.5, 0, 31], 3.5),
  prism([0, 0, 32], [0, 0.5, 39], 2.5),
  ball([0, 0.5, 43], 6),
];

const MODELS = [
  { name: 'two overlapping boxes', bodies: [box([-10, -10, 0], [10, 10, 20]), box([0, -6, 4], [22, 6, 16])] },
  { name: 'a box with a post sunk into it', bodies: [box([-10, -10, 0], [10, 10, 12]), prism([2, 1, 5], [2, 1, 24], 3.5)] },
  { name: `a figure of ${FIGURE.length} overlapping bodies`, bodies: FIGURE },
];

// The first hole unites the loaded bodies; this one's axis misses the model.
async function missHole(geometry) {
  const missed = await call(geometry, 'holeExportDoHole', vector([1e5, 1e5, 0]), vector([0, 0, 1]),
    vector([RADIUS, RADIUS, 1]), vector([0, 1, 0]), 0, 32, false, 0.5);
  assert.deepEqual([missed.success, missed.result], [true, 0], missed.error);
}

// The model of the bodies as the hole tool finalizes it, undrilled, united
// by a hole that misses it.
async function finalizedUndrilled(bodies) {
  const model = merged(bodies);
  const geometry = new volcore.Geometry();
  await treePrepare(geometry, model);
  const init = await call(geometry, 'holeExportInitialisation', model.position, model.index, IDENTITY, false, null,
    null, null);
  assert.equal(init.success, true, init.error);
  await missHole(geometry);
  return meshOf(await call(geometry, 'holeExportFinalize'));
}

// Three pins of radius 0.25 through the middles of flat sides of a column of
// 64 sides and radius 8 divided into 80 rings, each from 12 mm out to 2 mm
// inside the side: the column's faces that a pin meets touch one another
// at corners only.
const APOTHEM = 8 * Math.cos(Math.PI / 64);
const PINS = [[0, 10], [16, 20], [40, 30]].map(([side, z]) => {
  const a = ((2 * side + 1) * Math.PI) / 64;
  const at = (r) => [r * Math.cos(a), r * Math.sin(a), z];
  return prism(at(12), at(APOTHEM - 2), 0.25);
});
const COLUMN_WITH_PINS = 32 * 64 * Math.sin(Math.PI / 32) * 42 + 3 * 12 * 0.25 ** 2 * Math.sin(Math.PI / 12) * (12 - APOTHEM);

const EDGE_MET_BOXES = [[[0, 0, 0], [10, 10, 10]], [[5, 5, 5], [15, 15, 15]], [[10, 10, 0], [20, 20, 10]],
  [[-5, 2, 2], [2, 8, 8]]];

test('overlapping bodies load as their union, a cracked one mended; bodies apart, and a tube, load as given', async (t) => {
  const cube = box([0, 0, 0], [10, 10, 10]);
  const inward = (mesh) => merged([mesh], [0]);
  // The cube missing its first face, a crack the mend closes; and missing
  // its floor and top, a tube whose gaps are half the surface it keeps.
  const cracked = withoutFaces(cube, [0]);
  const tube = withoutFaces(cube, [0, 1, 2, 3]);
  const notANumber = toBuffers(Array.from(new Float32Array(cube.position), (c, i) => (i >= 18 && i < 21 ? NaN : c)),
    Array.from(new Int32Array(cube.index)));
  // The cube with its top corner pulled down through its floor.
  const throughItself = toBuffers(Array.from(new Float32Array(cube.position), (c, i) => (i >= 21 ? [3, 4, -6][i - 21] : c)),
    Array.from(new Int32Array(cube.index)));
  // The cube again, its faces listed backwards, each from its next corner.
  const cubeIndices = Array.from(new Int32Array(cube.index));
  const cubeAgain = toBuffers(Array.from(new Float32Array(cube.position)),
    cubeIndices.map((_, i) => cubeIndices[cubeIndices.length - 3 - 3 * Math.floor(i / 3) + ((i + 1) % 3)]));
  const cases = [
    ['two boxes apart', [cube, box([12, 0, 0], [20, 8, 8])], null],
    ['two prisms whose boxes overlap, the bodies apart', [prism([0, 0, 0], [10, 10, 10], 1), prism([8, 0, 0], [18, -8, 10], 1)], null],
    ['a box missing a face, crossing a box', [cracked, box([5, 5, 5], [15, 15, 15])], 1000 + 1000 - 125],
    ['a box open at both ends, crossing a box', [tube, box([5, 5, 5], [15, 15, 15])], null],
    ['a box with a corner not a number, crossing a box', [notANumber, box([5, 5, 5], [15, 15, 15])], null],
    ['a body crossing itself, crossing a box', [throughItself, box([5, 5, 5], [15, 15, 15])], null],
    ['two crossing boxes', [cube, box([5, 2, 3], [15, 8, 7])], 1000 + 10 * 6 * 4 - 5 * 6 * 4],
    // Held inside another without meeting it, a body may be a part held in
    // a cavity: it is kept.
    ['a box inside a box, touching nothing', [cube, box([2, 2, 2], [8, 8, 8])], null],
    ['a box inside a box, on its floor', [cube, box([2, 2, 0], [8, 8, 8])], 1000],
    ['two crossing boxes around a cavity', [cube, box([5, 2, 3], [15, 8, 7]), inward(box([1, 1, 1], [4, 4, 4]))],
      1000 + 10 * 6 * 4 - 5 * 6 * 4 - 27],
    ['a box and its copy', [cube, cube], 1000],
    ['a box, its copy listed another way and a box crossing them', [cube, cubeAgain, box([5, 2, 3], [15, 8, 7])],
      1000 + 10 * 6 * 4 - 5 * 6 * 4],
    ['a box around a cavity, and its copy', [cube, inward(box([1, 1, 1], [4, 4, 4])), cubeAgain], 1000 - 27],
    // The third box meets the first along an edge outside the second: the
    // union would pinch there, so it is left as given, alone.
    ['boxes overlapping, one of them meeting another along an edge', EDGE_MET_BOXES.map(([low, high]) => box(low, high)),
      boxUnionVolume(EDGE_MET_BOXES.filter((_, i) => i !== 2)) + 1000],
    ['a box through a box, both ways', [box([0, 3, 3], [10, 7, 7]), box([3, 0, 3], [7, 10, 7]), box([3, 3, 0], [7, 7, 10])],
      3 * 160 - 2 * 64],
    // Every two of them meet, and no faces of two lie in one plane.
    ['three bars through one another, each of its own width',
      [box([0, 3, 3], [10, 7, 7]), box([3.5, 0, 3.5], [6.5, 10, 6.5]), box([4, 4, 0], [6, 6, 10])],
      160 + 90 + 40 - 36 - 16 - 12 + 12],
    ['pins through flat sides of a finely divided column', [column([0, 0], 8, [-2, 40], 64, 80), ...PINS],
      COLUMN_WITH_PINS],
  ];
  for (const [name, bodies, unionVolume] of cases) {
    await t.test(name, async () => {
      const finalized = await finalizedUndrilled(bodies);
      if (unionVolume === null) {
        assert.deepEqual(finalized, arraysOf(merged(bodies)));
        return;
      }
      assertClosedAndOriented(finalized, name);
      assert.ok(Math.abs(volumeOf(finalized) - unionVolume) <= 1e-4 * unionVolume,
        `${name}: volume ${volumeOf(finalized)} for ${unionVolume}`);
    });
  }
});

// The volume of a union of axis-aligned boxes ([low, high] corners): over
// every column between consecutive x and y sides, the length of the union of
// the z spans of the boxes over it.
function boxUnionVolume(boxes) {
  const sides = (axis) => [...new Set(boxes.flatMap(([low, high]) => [low[axis], high[axis]]))].sort((a, b) => a - b);
  const [xs, ys] = [sides(0), sides(1)];
  let volume = 0;
  for (let i = 0; i + 1 < xs.length; ++i) {
    const x = (xs[i] + xs[i + 1]) / 2;
    const overX = boxes.filter(([low, high]) => x > low[0] && x < high[0]);
    for (let j = 0; j + 1 < ys.length; ++j) {
      const y = (ys[j] + ys[j + 1]) / 2;
      const spans = overX.filter(([low, high]) => y > low[1] && y < high[1])
        .map(([low, high]) => [low[2], high[2]]).sort((a, b) => a[0] - b[0]);
      let length = 0;
      let reach = -Infinity;
      for (const [bottom, top] of spans) {
        length += Math.max(0, top - Math.max(bottom, reach));
        reach = Math.max(reach, top);
      }
      volume += length * (xs[i + 1] - xs[i]) * (ys[j + 1] - ys[j]);
    }
  }
  return volume;
}

test('a raft under 150 posts, some sunk into it and some standing on it, finalizes as the closed union of them all',
  async (t) => {
    // Many bodies meet the raft, so the posts are united apart from it first;
    // the posts standing on it touch it in its top plane. A post repeated
    // exactly (pasted twice in one place) lies wholly in the other's surface.
    for (const [name, repeated] of [['posts apart', 0], ['one post in ten repeated', 0.1]]) {
      for (let seed = 1; seed <= atScale(16, 8); ++seed) {
        await t.test(`${name}, seed ${seed}`, async () => {
          const random = randomSource(seed);
          const boxes = [[[0, 0, 0], [20, 20, 1]]];
          for (let p = 0; p < 150; ++p) {
            if (p > 0 && random() < repeated) {
              boxes.push(boxes[boxes.length - 1]);
              continue;
            }
            const [x, y, width] = [19 * random(), 19 * random(), random() < 0.5 ? 1 : 0.5];
            const bottom = random() < 0.3 ? 1 : 0.5;
            boxes.push([[x, y, bottom], [x + width, y + width, bottom + 1 + Math.floor(8 * random()) / 2]]);
          }
          const finalized = await finalizedUndrilled(boxes.map(([low, high]) => box(low, high)));
          assertClosedAndOriented(finalized, `seed ${seed}`);
          const expected = boxUnionVolume(boxes);
          assert.ok(Math.abs(volumeOf(finalized) - expected) <= 1e-5 * expected,
            `seed ${seed}: volume ${volumeOf(finalized)} for ${expected}`);
        });
      }
    }
  });

test('a hole through where two solid bodies overlap, placed as given and mirrored, takes the section from their union',
  async (t) => {
    // A 20 mm cube and a 20 x 10 x 10 arm sunk 10 mm into it, drilled down
    // through the overlap and through the arm alone (the arm lies at x < 0
    // in working space under the mirror).
    const model = merged([box([-10, -10, -10], [10, 10, 10]), box([0, -5, -5], [20, 5, 5])]);
    const area = 16 * RADIUS * RADIUS * Math.sin(Math.PI / 16);
    const MIRROR = [-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];
    for (const [name, matrix, sign] of [['as given', IDENTITY, 1], ['mirrored', MIRROR, -1]]) {
      for (const [x, length] of [[5, 20], [15, 10]]) {
        await t.test(`${name}, at x = ${x}`, async () => {
          const geometry = new volcore.Geometry();
          await treePrepare(geometry, model);
          const init = await call(geometry, 'holeExportInitialisation', model.position, model.index, matrix, false, null,
            null, null);
          assert.equal(init.success, true, init.error);
          const answer = await call(geometry, 'holeExportDoHole', vector([sign * x, 0, 20]), vector([0, 0, -1]),
            vector([RADIUS, RADIUS, 1]), vector([0, 1, 0]), 0, 32, false, 0.5);
          assert.deepEqual([answer.success, answer.result], [true, 1]);
          const mesh = meshOf(await call(geometry, 'holeExportFinalize'));
          assertClosedAndOriented(mesh, name);
          const expected = 9000 - length * area;
          assert.ok(Math.abs(volumeOf(mesh) - expected) <= 1e-5 * expected, `${name}: ${volumeOf(mesh)} for ${expected}`);
        });
      }
    }
  });

// How far what a hole took is from the wall within a section.
const misfit = ({ removed, removedOutside, wall }) => Math.abs(removed - wall) + removedOutside;

// The models hollowed once for the tests below.
let hollowedModels;
const hollowedOnce = async () => {
  hollowedModels ??= await Promise.all(MODELS.map(hollowedModel));
  return hollowedModels;
};

// Holes at picks over the hollowed model: nearly every pick whose section
// runs from the surface through one wall into the cavity is cut, and each
// cut takes the wall within the section and nothing else.
async function assertPicksCut(t, hollowed, perSide) {
  const { name, geometry, model } = hollowed;
  let sound = 0;
  let cut = 0;
  const missed = [];
  for (const hole of pickedHoles(geometry, model, perSide, RADIUS)) {
    if (!runsIntoTheCavity(hollowed, hole)) continue;
    sound += 1;
    const { answer, mesh } = await drill(hollowed, hole);
    const what = `${name}: r ${RADIUS} along ${hole.axis.map((c) => c.toFixed(3))} at ${hole.position.map((c) => c.toFixed(3))}`;
    if (answer === 0) {
      missed.push(what);
      continue;
    }
    cut += 1;
    assertClosedAndOriented(mesh, what);
    // The radius cut: the asked one for 1; for 2 the shrunk one whose
    // section holds what the hole took, and its wall.
    const factors = answer === 1 ? [1] : [1, 2, 3, 4, 5].map((k) => 0.95 ** k);
    const lines = holeChanges(hollowed.solidBefore(hole.position, hole.axis, 2 * RADIUS), mesh, hole);
    const { removed, removedOutside, added, wall } = factors.map((f) => changesFor(lines, f * RADIUS))
      .reduce((best, c) => (misfit(c) < misfit(best) ? c : best));
    const report = `${what}: answer ${answer}, took ${removed} inside the section and ${removedOutside} outside, `
      + `turned ${added} solid, for a wall of ${wall}`;
    assert.ok(wall > 0, report);
    assert.ok(added <= 0.01 * wall && removedOutside <= 0.01 * wall, report);
    assert.ok(Math.abs(removed - wall) <= 0.05 * wall, report);
  }
  t.diagnostic(`${name}: ${cut} of ${sound} sound picks cut`);
  assert.ok(sound >= 4, `${name}: ${sound} sound picks`);
  assert.ok(cut >= 0.9 * sound, `${name}: ${cut} of ${sound} cut; missed:\n${missed.join('\n')}`);
}

test('holes at picks over hollowed models of overlapping bodies open the cavity, taking the wall within the section',
  async (t) => {
    for (const hollowed of await hollowedOnce()) {
      await t.test(hollowed.name, (t) => assertPicksCut(t, hollowed, atScale(6, 4)));
    }
  });

test('seeded kitbashes of prisms and balls finalize as their union, an opened body mended and a body saved inside ' +
  'out turned; a body left as given stays alone', async (t) => {
    for (let seed = 1; seed <= atScale(30, 10); ++seed) {
      await t.test(`seed ${seed}`, async () => {
        const bodies = kitbash(seed, 20, [2, 6], [0.5, 3.5]);
        const planes = bodies.map(planesOf);
        const united = await finalizedUndrilled(bodies);
        assertUnionOf(united, planes, seed, `seed ${seed}`);
        const k = seed % bodies.length;
        const index = Array.from(new Int32Array(bodies[k].index));
        const withBody = (faces) => {
          const body = toBuffers(Array.from(new Float32Array(bodies[k].position)), faces);
          return [body, [...bodies.slice(0, k), body, ...bodies.slice(k + 1)]];
        };
        // One body opened (its first two faces taken out) is mended into the
        // union as the body meant; one saved inside out, crossing the others'
        // outside, is a solid like them, as the layers cure it.
        const [defect, faces] = seed % 2 ? ['opened', index.slice(6)]
          : ['turned', index.map((_, i) => index[i - (i % 3) + [0, 2, 1][i % 3]])];
        const meant = await finalizedUndrilled(withBody(faces)[1]);
        assertUnionOf(meant, planes, seed, `seed ${seed}, ${defect}`);
        assert.ok(Math.abs(volumeOf(meant) - volumeOf(united)) < 1e-3,
          `seed ${seed}, ${defect}: volume ${volumeOf(meant)} for ${volumeOf(united)}`);
        // A body the mend leaves as given (every other face taken out, its
        // gaps as large as what is left) is left alone, and the others are
        // united as without it.
        const [defective, withDefect] = withBody(index.filter((_, i) => Math.floor(i / 3) % 2 === 0));
        const clean = await finalizedUndrilled(bodies.filter((_, i) => i !== k));
        const given = await finalizedUndrilled(withDefect);
        const defectiveMesh = arraysOf(defective);
        assert.equal(given.indices.length, clean.indices.length + defectiveMesh.indices.length, `seed ${seed}, riddled`);
        const volume = volumeOf(clean) + volumeOf(defectiveMesh);
        assert.ok(Math.abs(volumeOf(given) - volume) < 1e-3,
          `seed ${seed}, riddled: volume ${volumeOf(given)} for ${volume}`);
      });
    }
  });

// The finalized mesh is closed, and along lines of any direction its solid
// is that of the convex bodies of `planes` together (the lines drawn from
// the seed).
function assertUnionOf(finalized, planes, seed, what) {
  assertClosedAndOriented(finalized, what);
  const random = randomSource(1000 + seed);
  const length = (stretches) => stretches.reduce((sum, [from, to]) => sum + to - from, 0);
  for (let line = 0; line < 40; ++line) {
    const axis = unit([random() - 0.5, random() - 0.5, random() - 0.5]);
    const origin = [0, 1, 2].map((k) => 20 * random() - 50 * axis[k]);
    const solid = solidStretches(facesAlongAxis(finalized, origin, axis, 1e-3), origin, axis);
    const expected = unite(planes.map((p) => stretchInside(p, origin, axis)).filter(Boolean));
    assert.ok(Math.abs(length(solid) - length(expected)) < 1e-3,
      `${what}: ${length(solid)} mm solid along ${axis} from ${origin} for ${length(expected)}`);
  }
}

// The components of the mesh joined through vertices, each as its faces'
// numbers.
function componentsOf({ indices }) {
  const parent = Int32Array.from({ length: Math.max(...indices) + 1 }, (_, i) => i);
  const find = (i) => {
    while (parent[i] !== i) i = parent[i] = parent[parent[i]];
    return i;
  };
  for (let f = 0; f < indices.length; f += 3) {
    parent[find(indices[f])] = find(indices[f + 1]);
    parent[find(indices[f + 1])] = find(indices[f + 2]);
  }
  const faces = new Map();
  for (let f = 0; f < indices.length / 3; ++f) {
    const root = find(indices[3 * f]);
    faces.set(root, [...(faces.get(root) ?? []), f]);
  }
  return [...faces.values()];
}

test('seeded models of boxes on a 1 mm grid finalize as the union of all but the boxes left as given', async (t) => {
  // Boxes on a grid meet in planes, along edges and at corners. A box whose
  // union with the others would pinch along an edge is left as given.
  for (let seed = 1; seed <= atScale(40, 12); ++seed) {
    await t.test(`seed ${seed}`, async () => {
      const random = randomSource(seed);
      const boxes = Array.from({ length: 4 + Math.floor(12 * random()) }, () => {
        const low = [0, 1, 2].map(() => Math.floor(10 * random()));
        return [low, low.map((c) => c + 1 + Math.floor(5 * random()))];
      });
      const finalized = await finalizedUndrilled(boxes.map(([low, high]) => box(low, high)));
      assertClosedAndOriented(finalized, `seed ${seed}`);
      // The boxes found whole among the finalized components, by their corners.
      const cornersKey = (points) => [...new Set(points.map((p) => p.join(' ')))].sort().join(',');
      const boxKeys = boxes.map(([low, high]) =>
        cornersKey([0, 1, 2, 3, 4, 5, 6, 7].map((i) => [0, 1, 2].map((k) => ((i >> k) & 1 ? high : low)[k]))));
      let givenVolume = 0;
      const given = new Set();
      for (const faces of componentsOf(finalized)) {
        const corners = faces.flatMap((f) => [0, 1, 2].map((k) => Array.from(finalized.positions.subarray(
          3 * finalized.indices[3 * f + k], 3 * finalized.indices[3 * f + k] + 3))));
        const key = cornersKey(corners);
        if (faces.length !== 12 || !boxKeys.includes(key)) continue;
        boxKeys.forEach((k, b) => k === key && given.add(b));
        givenVolume += volumeOf({ positions: finalized.positions, indices: Int32Array.from(faces.flatMap((f) =>
          [0, 1, 2].map((k) => finalized.indices[3 * f + k]))) });
      }
      const expected = boxUnionVolume(boxes.filter((_, b) => !given.has(b))) + givenVolume;
      assert.ok(Math.abs(volumeOf(finalized) - expected) <= 1e-5 * expected,
        `seed ${seed}: volume ${volumeOf(finalized)} for ${expected}, ${given.size} of ${boxes.length} boxes as given`);
    });
  }
});

test('holes at picks over hollowed seeded kitbashes and bodies apart open their cavities; drilled, they drain and cut',
  async (t) => {
    // Two bodies apart, each with a cavity of its own; the first few models
    // are drilled and sliced and cut too.
    const apart = { name: 'a slanted post and a ball apart', bodies: [prism([0, 0, 0], [24, 24, 24], 5), ball([22, 4, 4], 5)] };
    const kitbashes = Array.from({ length: atScale(8, 3) }, (_, i) =>
      ({ name: `kitbash ${i + 1}`, bodies: kitbash(2000 + i, 24, [5, 9], [3, 6]) }));
    for (const [i, model] of [apart, ...kitbashes].entries()) {
      await t.test(model.name, async (t) => {
        const hollowed = await hollowedModel(model);
        await assertPicksCut(t, hollowed, 3);
        if (i > atScale(3, 1)) return;
        // Drilled once, as the application goes on: the pocket drains and
        // the drilled model is cut into closed parts wherever it was.
        const hole = soundHole(hollowed);
        const { answer, mesh: drilled } = await drill(hollowed, hole);
        assert.equal(answer, 1, `${model.name}: the hole at ${hole.position}`);
        await assertDrains(hollowed, hole, drilled);
        await refusedCuts(hollowed, drilled);
      });
    }
  });

test('hollowed models of overlapping bodies, drilled and sliced, drain through an open channel', async (t) => {
  for (const hollowed of await hollowedOnce()) {
    await t.test(hollowed.name, async () => {
      const hole = soundHole(hollowed);
      const { answer, mesh: drilled } = await drill(hollowed, hole);
      assert.equal(answer, 1, `${hollowed.name}: the hole at ${hole.position}`);
      await assertDrains(hollowed, hole, drilled);
    });
  }
});

test('hollowed models of overlapping bodies, drilled, cut into closed parts holding the exact clips', async (t) => {
  const sunkSphere = { name: 'a sphere sunk into a box', bodies: [box([0, 0, 0], [20, 20, 20]), ball([10, 10, 20], 8)] };
  for (const hollowed of [...await hollowedOnce(), await hollowedModel(sunkSphere)]) {
    await t.test(hollowed.name, async () => {
      const { name } = hollowed;
      // A sound hole, straight up from the bottom where there is one (the
      // figure's base is solid: there through its back).
      const hole = soundHole(hollowed);
      const { answer, mesh: drilled } = await drill(hollowed, hole);
      assert.equal(answer, 1, `${name}: the hole at ${hole.position}`);
      assertClosedAndOriented(drilled, name);
      const refused = await refusedCuts(hollowed, drilled);
      t.diagnostic(`${name}: ${refused} of ${cutPlanes([0, 0, 0], [1, 1, 1]).length} planes refused, as undrilled`);
    });
  }
});

// --- Bodies meeting at a welded corner, defective bodies, a large figure. ---

// The mesh with the vertices at equal positions made one, as the load welds
// them.
function welded({ position, index }) {
  const p = new Float32Array(position);
  const numbers = new Map();
  const positions = [];
  const number = Array.from({ length: p.length / 3 }, (_, v) => {
    const key = `${p[3 * v]} ${p[3 * v + 1]} ${p[3 * v + 2]}`;
    if (!numbers.has(key)) {
      numbers.set(key, positions.length / 3);
      positions.push(p[3 * v], p[3 * v + 1], p[3 * v + 2]);
    }
    return numbers.get(key);
  });
  return toBuffers(positions, Array.from(new Int32Array(index), (v) => number[v]));
}

const SECTION = 16 * RADIUS * RADIUS * Math.sin(Math.PI / 16);

// A tower standing flush on a block's corner and a bar lying on a cube,
// out over its side, each sharing one welded corner with the other body.
const WELDED = [
  { name: 'a block with a tower on its corner', bodies: [box([0, 0, 0], [30, 30, 10]), box([20, 20, 10], [30, 30, 40])],
    volume: 9000 + 3000, through: { position: [26, 24.5, 40], length: 40 } },
  { name: 'a cube with a bar on it, out over its side', bodies: [box([0, 0, 0], [20, 20, 20]), box([-20, 12, 20], [20, 20, 28])],
    volume: 8000 + 40 * 8 * 8, through: { position: [5, 16, 28], length: 28 } },
];

test('bodies meeting at a welded corner are two bodies: drilled through both and hollowed into one cavity', async (t) => {
  for (const { name, bodies, volume, through } of WELDED) {
    const mesh = welded(merged(bodies));
    await t.test(`${name}: a hole down through both takes the section from their union`, async () => {
      const { answer, mesh: drilled } = await drillSolid(mesh, through.position);
      assert.equal(answer, 1, name);
      assertClosedAndOriented(drilled, name);
      const expected = volume - through.length * SECTION;
      assert.ok(Math.abs(volumeOf(drilled) - expected) <= 1e-5 * expected, `${name}: ${volumeOf(drilled)} for ${expected}`);
    });
    await t.test(`${name}: hollowed into one cavity, drilled into it, drains`, async () => {
      const hollowed = await hollowedModel({ name, bodies, mesh });
      assert.equal(edgeComponents(hollowed.shell).length, 1, `${name}: the cavity comes in one piece`);
      const hole = soundHole(hollowed);
      const { answer, mesh: drilled } = await drill(hollowed, hole);
      assert.equal(answer, 1, `${name}: the hole at ${hole.position}`);
      assertClosedAndOriented(drilled, name);
      await assertDrains(hollowed, hole, drilled);
    });
  }
});

// The mesh with the edge from corner k of face t split at its middle m, the
// face turned into two, and the face (m, a, b) of no area added along the
// edge a-b: as closed and manifold as before.
function withFaceOfNoArea({ position, index }, t, k) {
  const positions = Array.from(new Float32Array(position));
  const indices = Array.from(new Int32Array(index));
  const [a, b, c] = [0, 1, 2].map((i) => indices[3 * t + (k + i) % 3]);
  const m = positions.length / 3;
  positions.push(...[0, 1, 2].map((i) => (positions[3 * a + i] + positions[3 * b + i]) / 2));
  indices.splice(3 * t, 3, a, m, c, m, b, c);
  indices.push(m, a, b);
  return toBuffers(positions, indices);
}

// A plate sunk 1 mm into the wall of the two boxes, short of their cavity,
// and the post of the box with a post, which reaches through the cavity;
// each made defective four ways. A body the mend makes closed (a face of no
// area stays, a small open side is closed) takes part in the union as the
// body meant: holes answer and take as with a sound body, and one into the
// cavity the post reaches opens it. A body it leaves as given (crossing
// itself, or open by more than a fifth of its surface) is left out of the
// union alone: holes through the others' walls are cut as with a sound body
// in its place, and a cavity it reaches into is opened by no hole.
const PLATE = box([-11, -4, 4], [-9, 4, 8]);
const [TWO_BOXES, BOX_WITH_POST] = MODELS;
const [BOX, POST] = BOX_WITH_POST.bodies;
// The post's top fan, in the air, a twelfth of the surface it keeps; and
// the sides of half its round, from its top in the air down through the
// cavity, far more than a fifth.
const POST_TOP_FAN = Array.from({ length: 24 }, (_, i) => 4 * i + 1);
const POST_HALF_ROUND = Array.from({ length: 24 }, (_, i) => 4 * Math.floor(i / 2) + 2 + (i % 2));
const DEFECTIVE = [
  { defect: 'a face of no area', plate: withFaceOfNoArea(PLATE, 0, 0), post: withFaceOfNoArea(POST, 2, 1), opens: true,
    closed: true },
  // A corner pulled 0.3 mm through a face: the plate's top corner through its
  // floor, the post's bottom centre out through its side.
  { defect: 'a corner through a face', plate: withVertexAt(PLATE, 7, [-10, 0, 3.7]),
    post: withVertexAt(POST, 0, [2 + 3.5 + 0.3, 1, 6]), opens: false, closed: true },
  // The plate's floor, a sixth of the surface it keeps.
  { defect: 'an open side', plate: withoutFaces(PLATE, [0, 1]), post: withoutFaces(POST, POST_TOP_FAN), opens: true,
    closed: true },
  // The plate's side sunk into the wall, two fifths of the surface it keeps.
  { defect: 'a side open wide', plate: withoutFaces(PLATE, [10, 11]), post: withoutFaces(POST, POST_HALF_ROUND),
    opens: false, closed: false },
];

test('a mended body among overlapping bodies joins their union; one left as given seals the cavity it reaches', async (t) => {
  const withPlate = await hollowedModel({ name: 'two boxes with a plate', bodies: [...TWO_BOXES.bodies, PLATE] });
  const picks = pickedHoles(withPlate.geometry, withPlate.model, atScale(4, 3), RADIUS)
    .filter((hole) => hole.position[0] > -9 && runsIntoTheCavity(withPlate, hole));
  const volumeBefore = async (hollowed) => {
    const { geometry, model, second } = hollowed;
    await call(geometry, 'holeExportInitialisation', model.position, model.index, IDENTITY, true, second.geometry,
      second.mesh.position, second.mesh.index);
    await missHole(geometry);
    return volumeOf(meshOf(await call(geometry, 'holeExportFinalize')));
  };
  const taken = async (hollowed, hole, before) => {
    const { answer, mesh } = await drill(hollowed, hole);
    return { answer, taken: before - volumeOf(mesh), mesh };
  };
  const reference = [];
  const soundBefore = await volumeBefore(withPlate);
  for (const hole of picks) reference.push(await taken(withPlate, hole, soundBefore));
  for (const { defect, plate, post, opens, closed } of DEFECTIVE) {
    await t.test(`a plate with ${defect}: holes through the other walls as with a sound plate`, async () => {
      const name = `two boxes with a plate with ${defect}`;
      const hollowed = await hollowedModel({ name, bodies: [...TWO_BOXES.bodies, plate] });
      const before = await volumeBefore(hollowed);
      for (const [i, hole] of picks.entries()) {
        const { answer, taken: volume, mesh } = await taken(hollowed, hole, before);
        const what = `${name}, the hole at ${hole.position.map((c) => c.toFixed(2))}`;
        assert.equal(answer, reference[i].answer, what);
        if (answer === 0) continue;
        // An open plate stays open: the rest is checked by the volume taken.
        if (closed) assertClosedAndOriented(mesh, what);
        assert.ok(Math.abs(volume - reference[i].taken) <= 0.02 * reference[i].taken,
          `${what}: took ${volume} for ${reference[i].taken}`);
      }
      const hole = soundHole(hollowed);
      const { answer, mesh: drilled } = await drill(hollowed, hole);
      assert.equal(answer, 1, name);
      // A model holding an open body slices that body as it is alone and is
      // cut into open parts, undrilled too: its layers and parts are not
      // checked.
      if (!closed) return;
      await assertDrains(hollowed, hole, drilled);
      await refusedCuts(hollowed, drilled);
    });
    await t.test(`a post with ${defect}: ${opens ? 'united, drilled into the cavity' : 'the cavity it reaches is not opened'}`,
      async () => {
        const name = `a box with a post with ${defect}`;
        const hollowed = await hollowedModel({ name, bodies: [BOX, post] });
        const hole = soundHole(hollowed);
        const { answer, mesh: drilled } = await drill(hollowed, hole);
        assert.equal(answer, opens ? 1 : 0, `${name}: the hole at ${hole.position}`);
        if (!opens) return;
        assertClosedAndOriented(drilled, name);
        await assertDrains(hollowed, hole, drilled);
        await refusedCuts(hollowed, drilled);
      });
  }
});

// A closed column of `sides` sides around the z axis through (x, y), from
// z0 to z1 in `rings` bands of quads, with a fan at each end.
function column([x, y], r, [z0, z1], sides, rings) {
  const positions = [x, y, z0, x, y, z1];
  for (let j = 0; j <= rings; ++j) {
    for (let i = 0; i < sides; ++i) {
      const angle = (2 * Math.PI * i) / sides;
      positions.push(x + r * Math.cos(angle), y + r * Math.sin(angle), z0 + ((z1 - z0) * j) / rings);
    }
  }
  const at = (i, j) => 2 + j * sides + (i % sides);
  const indices = [];
  for (let i = 0; i < sides; ++i) {
    indices.push(0, at(i + 1, 0), at(i, 0), 1, at(i, rings), at(i + 1, rings));
    for (let j = 0; j < rings; ++j) indices.push(at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j), at(i + 1, j + 1), at(i, j + 1));
  }
  return toBuffers(positions, indices);
}

test('a large figure sunk into a base: the first hole unites the bodies with progress reports and takes its section',
  async () => {
    // A column of about 100,000 faces (10,000 under the sanitizer) sunk 2 mm
    // into a base of 12.
    const figure = column([0, 0], 8, [-2, 40], 64, atScale(800, 80));
    const model = merged([figure, box([-15, -15, -6], [15, 15, 0])]);
    const geometry = new volcore.Geometry();
    await treePrepare(geometry, model);
    const init = await call(geometry, 'holeExportInitialisation', model.position, model.index, IDENTITY, false, null,
      null, null);
    assert.equal(init.success, true, init.error);
    const { result: answer, progress } = await runQueued(geometry, 'holeExportDoHole', vector([2.5, 1.5, -10]),
      vector([0, 0, 1]), vector([RADIUS, RADIUS, 1]), vector([0, 1, 0]), 0, 32, false, 0.5);
    assert.deepEqual([answer.success, answer.result], [true, 1], answer.error);
    assert.ok(progress.some((percent) => percent > 0 && percent < 100), `progress reported: ${progress}`);
    assert.deepEqual(progress, progress.toSorted((a, b) => a - b), 'the progress only rises');
    const drilled = meshOf(await call(geometry, 'holeExportFinalize'));
    assertClosedAndOriented(drilled, 'the figure on its base');
    const union = 30 * 30 * 6 + 40 * 32 * 64 * Math.sin(Math.PI / 32);
    const expected = union - 46 * SECTION;
    assert.ok(Math.abs(volumeOf(drilled) - expected) <= 1e-5 * expected, `${volumeOf(drilled)} for ${expected}`);
  });

// A Worker that loads a model of many struts under a figure into the hole
// tool and starts its first hole, which unites the bodies from their whole
// bodies (the struts' shafts meet in one plane); it posts each percentage
// the hole reports.
const LONG_UNION_BODY = `
const { parentPort, workerData } = require('node:worker_threads');
const { loadAddon, runQueued } = require(workerData.addonsPath);
const { presupportedModel } = require(workerData.modelsPath);
const volcore = loadAddon('volcore');
volcore.setDebug(false, false);
const { positions, indices } = presupportedModel(workerData.struts);
const geometry = new volcore.Geometry();
(async () => {
  await runQueued(geometry, 'prepare', positions.buffer, indices.buffer, true, false);
  await runQueued(geometry, 'holeExportInitialisation', positions.buffer, indices.buffer, workerData.identity, false,
    null, null, null);
  geometry.holeExportDoHole(...workerData.hole, () => {}, (percent) => parentPort.postMessage(percent));
})();
`;

test('a Worker terminated while the first hole unites many bodies ends without waiting for the union', async () => {
  const { Worker } = require('node:worker_threads');
  const path = require('node:path');
  const { presupportedModel } = require('../../../bench/support/models.js');
  const struts = atScale(160, 60);
  const model = presupportedModel(struts);
  // A hole down the middle of the model, through the figure and its base.
  const hole = [vector([0, 0, 100]), vector([0, 0, -1]), vector([RADIUS, RADIUS, 1]), vector([0, 1, 0]), 0, 32,
    false, 0.5];
  const geometry = new volcore.Geometry();
  await runQueued(geometry, 'prepare', model.positions.buffer, model.indices.buffer, true, false);
  const { result } = await runQueued(geometry, 'holeExportInitialisation', model.positions.buffer, model.indices.buffer,
    IDENTITY, false, null, null, null);
  assert.equal(result.success, true, result.error);
  const started = process.hrtime.bigint();
  const sinceStart = () => Number(process.hrtime.bigint() - started) / 1e6;
  // Each percentage with the time it arrived.
  const reports = [];
  const answer = await new Promise((resolve) => {
    geometry.holeExportDoHole(...hole, resolve, (percent) => reports.push({ percent, at: sinceStart() }));
  });
  const whole = sinceStart();
  assert.equal(answer.success, true, answer.error);
  // The percentage is sent again while it stands still, and the union's
  // threads report out of order, but JS receives only rising percentages.
  const progress = reports.map(({ percent }) => percent);
  assert.ok(progress.every((percent, i) => i === 0 || percent > progress[i - 1]), `rising: ${progress}`);

  // Terminated early, while many small pairs of bodies are united, and in the
  // last union of the largest surfaces, through whose long steps the
  // percentage stands still. Each Worker is terminated once its hole reports
  // the percentage this one had reached at that share of its time, so that
  // it stops at the same point of the union however fast it runs beside it.
  for (const moment of [0.1, 0.4]) {
    const reached = reports.findLast(({ at }) => at <= moment * whole) ?? reports[0];
    const worker = new Worker(LONG_UNION_BODY, {
      eval: true,
      workerData: {
        struts,
        hole,
        identity: IDENTITY,
        addonsPath: path.join(__dirname, '..', '..', 'support', 'addons.js'),
        modelsPath: path.join(__dirname, '..', '..', '..', 'bench', 'support', 'models.js'),
      },
    });
    worker.on('error', () => {});
    const ended = await new Promise((resolve) => {
      let terminated;
      worker.on('message', (percent) => {
        if (terminated !== undefined || percent < reached.percent) return;
        terminated = process.hrtime.bigint();
        worker.terminate();
      });
      // A Worker that ended on its own was not stopped: NaN fails below.
      worker.on('exit', () => resolve(terminated === undefined ? NaN : Number(process.hrtime.bigint() - terminated) /
        1e6));
    });
    // Ended at the union's next step, not at the end of the union.
    assert.ok(ended < whole / 3, `terminated at ${reached.percent}% of the union, the Worker ended ` +
      `${ended.toFixed(0)} ms later; the first hole takes ${whole.toFixed(0)} ms`);
  }
  // The main thread's cutter still answers.
  const finalized = await runQueued(geometry, 'holeExportFinalize');
  assert.equal(finalized.result.success, true, finalized.result.error);
});
