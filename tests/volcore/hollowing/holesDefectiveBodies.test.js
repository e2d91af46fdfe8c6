'use strict';
// Drain holes in hollowed models of overlapping bodies one of which, a limb
// reaching the cavity, has a small defect: a face missing, a face turned
// over, an unwelded seam, a facet of two equal corners loaded from an STL
// file (the load makes it a face (a, b, b)), or a corner pulled 0.3 mm out
// through the far side of the body. The models: five overlapping boxes (the
// defect in each box in turn), the npm bunny with a ball sunk into it, and
// seeded kitbashes of prisms and balls.
// The oracle is the model as meant, drilled in the same way: the hole tool
// mends the first four defects, so the same holes, drilled one after
// another into one loaded model, answer as on the clean model, take as much
// and leave a closed mesh; its layers drain (a flood through the slices
// reaches the drilled pocket from outside) and the planar cut gives closed
// parts holding the exact clips. A body crossing itself cannot be mended:
// every hole into the cavity it reaches answers 0, as it does today.
// Each model is hollowed once, as meant, and that cavity is the second shell
// of every form of the model, so that the holes differ by the defect alone.
const test = require('node:test');
const assert = require('node:assert/strict');
const { atScale, loadAddon } = require('../../support/addons.js');
const { box, merged, toBuffers } = require('../../support/meshes.js');
const {
  assertClosedAndOriented, facesAlongAxis, meshOf, perpendicularUp, pickedHoles, solidStretches, volumeOf,
} = require('./holeChecks.js');
const { throughStl, unit } = require('../planarcut/cutOracles.js');
const { bunnyModel, treePrepare } = require('../painting/painting.js');
const {
  IDENTITY, WALL, RADIUS, arraysOf, vector, call, placed, ball, planesOf, hollowedModel, kitbash, assertDrains, refusedCuts,
  withoutFaces, withVertexAt, edgeComponents,
} = require('./hollowedBodies.js');

const volcore = loadAddon('volcore');
volcore.setDebug(false, false);

// --- The defects, each made in face t of a body. ---

const cornersOf = ({ index }, t) => Array.from(new Int32Array(index).subarray(3 * t, 3 * t + 3));

// The body with face t turned over.
function withFaceTurned({ position, index }, t) {
  const indices = Array.from(new Int32Array(index));
  [indices[3 * t + 1], indices[3 * t + 2]] = [indices[3 * t + 2], indices[3 * t + 1]];
  return toBuffers(Array.from(new Float32Array(position)), indices);
}

// The body with the faces around face t (those sharing a corner with it)
// held in vertex rows of their own where they meet the other faces: an
// unwelded seam around them, each vertex of it twice at one position.
function withSeamAround({ position, index }, t) {
  const positions = Array.from(new Float32Array(position));
  const indices = Array.from(new Int32Array(index));
  const corners = new Set(cornersOf({ index }, t));
  const around = (f) => [0, 1, 2].some((k) => corners.has(indices[3 * f + k]));
  const faceCount = indices.length / 3;
  const outside = new Set();
  for (let f = 0; f < faceCount; ++f) {
    if (!around(f)) for (let k = 0; k < 3; ++k) outside.add(indices[3 * f + k]);
  }
  const copies = new Map();
  for (let f = 0; f < faceCount; ++f) {
    if (!around(f)) continue;
    for (let k = 0; k < 3; ++k) {
      const v = indices[3 * f + k];
      if (!outside.has(v)) continue;
      if (!copies.has(v)) {
        copies.set(v, positions.length / 3);
        positions.push(...positions.slice(3 * v, 3 * v + 3));
      }
      indices[3 * f + k] = copies.get(v);
    }
  }
  return toBuffers(positions, indices);
}

// The body with a facet along the edge from corner 0 to corner 1 of face t
// whose last two corners are equal.
function withFacetOfTwoEqualCorners({ position, index }, t) {
  const [a, b] = cornersOf({ index }, t);
  return toBuffers(Array.from(new Float32Array(position)), [...new Int32Array(index), a, b, b]);
}

// The body with corner 0 of face t moved along the line into the body
// through the face's middle to 0.3 mm past where that line leaves it: the
// faces around the corner cross the body's far side.
function withCornerThrough(body, t) {
  const mesh = arraysOf(body);
  const [a, b, c] = cornersOf(body, t).map((v) => Array.from(mesh.positions.subarray(3 * v, 3 * v + 3)));
  const [e1, e2] = [b, c].map((p) => p.map((x, k) => x - a[k]));
  const inward = unit([e1[2] * e2[1] - e1[1] * e2[2], e1[0] * e2[2] - e1[2] * e2[0], e1[1] * e2[0] - e1[0] * e2[1]]);
  const origin = [0, 1, 2].map((k) => (a[k] + b[k] + c[k]) / 3 - inward[k]);
  const [[, exit]] = solidStretches(facesAlongAxis(mesh, origin, inward, 1e-3), origin, inward);
  return withVertexAt(body, cornersOf(body, t)[0], origin.map((x, k) => x + (exit + 0.3) * inward[k]));
}

const DEFECTS = [
  { defect: 'a face missing', make: (body, t) => withoutFaces(body, [t]), mended: true },
  { defect: 'a face turned over', make: withFaceTurned, mended: true },
  { defect: 'an unwelded seam', make: withSeamAround, mended: true },
  { defect: 'a facet of two equal corners, loaded from STL', make: withFacetOfTwoEqualCorners, stl: true, mended: true },
  { defect: 'a corner 0.3 mm through its far side', make: withCornerThrough, mended: false },
];

// --- The models, as meant and with the defect in one limb. ---

// The npm bunny, 4 times its size, standing on its feet about z = 0.
const standingBunny = () => placed(bunnyModel(), [0, 0, 0], [[4, 0, 0], [0, 0, 4], [0, -4, 0]]);

// The face of the body whose middle lies nearest to the point.
function faceNear(body, point) {
  const { positions, indices } = arraysOf(body);
  let [nearest, best] = [-1, Infinity];
  for (let t = 0; 3 * t < indices.length; ++t) {
    const middle = [0, 1, 2].map((k) => [0, 1, 2].reduce((sum, i) => sum + positions[3 * indices[3 * t + i] + k], 0) / 3);
    const distance = Math.hypot(...middle.map((x, k) => x - point[k]));
    if (distance < best) [nearest, best] = [t, distance];
  }
  return nearest;
}

// The model with the defect made in face t of body `limb`, as the hole tool
// loads it: the buffers, or the file read back when the defect is written
// to STL.
async function defectiveModel(bodies, limb, t, { make, stl }) {
  const mesh = merged(bodies.map((body, i) => (i === limb ? make(body, t) : body)));
  if (!stl) return mesh;
  const loaded = await throughStl(mesh);
  const { indices } = arraysOf(loaded);
  const equalCorners = (f) => indices[3 * f] === indices[3 * f + 1] || indices[3 * f + 1] === indices[3 * f + 2] ||
    indices[3 * f + 2] === indices[3 * f];
  assert.ok(Array.from({ length: indices.length / 3 }, (_, f) => f).some(equalCorners),
    'the load keeps the facet as a face of two equal corners');
  return loaded;
}

// The largest piece of the cavity (a bunny's ears may hold pieces of their
// own, which no other body reaches).
function mainPiece({ positions, indices }) {
  const faces = edgeComponents({ indices }).reduce((a, b) => (b.length > a.length ? b : a));
  return { positions, indices: Int32Array.from(faces.flatMap((f) => [0, 1, 2].map((k) => indices[3 * f + k]))) };
}

// The holes into the cavity's main piece: picks whose axis enters it within
// 1.5 walls of the surface and is still in it 3.5 walls in (where the drain
// check looks for the drilled pocket), at most `most` of them spread over
// the list.
function holesInto(hollowed, piece, most) {
  const holes = pickedHoles(hollowed.geometry, hollowed.model, 3, RADIUS).filter(({ position, axis, radius }) => {
    const origin = position.map((c, k) => c - 100 * axis[k]);
    return solidStretches(facesAlongAxis(piece, position, axis, radius), origin, axis)
      .some(([entry, exit]) => entry > 100 && entry < 100 + 1.5 * WALL && exit > 100 + 3.5 * WALL + 0.5);
  });
  const step = Math.max(1, holes.length / most);
  return Array.from({ length: Math.min(most, holes.length) }, (_, i) => holes[Math.floor(i * step)]);
}

// The holes drilled one after another into the model loaded with the
// cavity: their answers and the finalized mesh.
async function drillAll(model, cavity, holes) {
  const geometry = new volcore.Geometry();
  await treePrepare(geometry, model);
  const init = await call(geometry, 'holeExportInitialisation', model.position, model.index, IDENTITY, true,
    cavity.geometry, cavity.mesh.position, cavity.mesh.index);
  assert.equal(init.success, true, init.error);
  const answers = [];
  for (const { position, axis, radius } of holes) {
    const answer = await call(geometry, 'holeExportDoHole', vector(position), vector(axis),
      vector([radius, radius, 1]), vector(perpendicularUp(axis)), 0, 32, false, 0.5);
    assert.equal(answer.success, true, answer.error);
    answers.push(answer.result);
  }
  const finalized = await call(geometry, 'holeExportFinalize');
  assert.equal(finalized.success, true, finalized.error);
  return { answers, mesh: meshOf(finalized) };
}

// The model as meant, hollowed, its holes and what they do.
async function meantModel(name, bodies, most) {
  const hollowed = await hollowedModel({ name, bodies });
  const piece = mainPiece(hollowed.shell);
  const holes = holesInto(hollowed, piece, most);
  const drilled = await drillAll(hollowed.model, hollowed.second, holes);
  assert.ok(drilled.answers.filter((answer) => answer !== 0).length >= 2,
    `${name}: holes into the cavity are cut, as meant (${drilled.answers})`);
  assertClosedAndOriented(drilled.mesh, name);
  const undrilled = volumeOf((await drillAll(hollowed.model, hollowed.second, [])).mesh);
  return { hollowed, piece, holes, drilled, undrilled };
}

// The model with the defect, drilled as the one meant: a mended limb answers
// and takes as meant, and (with `drainsAndCuts`) the drilled model drains
// and cuts where the one meant does; a limb crossing itself seals the
// cavity. The slices and cuts take seconds: each model checks them for one
// defect, each mended defect on one model at least.
async function assertDrilledAsMeant(meant, model, { defect, mended }, drainsAndCuts) {
  const { hollowed, holes, drilled } = meant;
  const name = `${hollowed.name}, ${defect}`;
  const { answers, mesh } = await drillAll(model, hollowed.second, holes);
  if (!mended) {
    assert.deepEqual(answers, holes.map(() => 0), `${name}: the cavity stays sealed`);
    return;
  }
  assert.deepEqual(answers, drilled.answers, `${name}: the holes answer as meant`);
  assertClosedAndOriented(mesh, name);
  const [taken, takenAsMeant] = [mesh, drilled.mesh].map((drilledMesh) => meant.undrilled - volumeOf(drilledMesh));
  assert.ok(Math.abs(taken - takenAsMeant) <= 0.02 * takenAsMeant, `${name}: took ${taken} for ${takenAsMeant}`);
  if (!drainsAndCuts) return;
  await assertDrains({ ...hollowed, name }, holes[drilled.answers.indexOf(1)], mesh);
  await refusedCuts({ ...hollowed, name }, mesh);
}

// Five boxes overlapping a middle one, no two sharing a plane of faces; face
// 4 of a box lies on a side.
const SIDE_FACE = 4;
const FIVE_BOXES = [
  box([0, 0, 0], [20, 18, 14]),
  box([16, 3, 2.5], [31, 14, 11.5]),
  box([-11, 4.5, 1.5], [3.5, 15.5, 12.5]),
  box([4, -9, 3], [15, 2.5, 13]),
  box([5.5, 15.5, 1], [13.5, 27, 12]),
];

test('five overlapping boxes hollowed, one box defective: holes answer as meant, drain and cut; crossing itself, sealed',
  async (t) => {
    const meant = await meantModel('five overlapping boxes', FIVE_BOXES, atScale(8, 4));
    for (const defect of DEFECTS) {
      await t.test(defect.defect, async () => {
        // Each box in turn.
        for (const limb of FIVE_BOXES.keys()) {
          const model = await defectiveModel(FIVE_BOXES, limb, SIDE_FACE, defect);
          await assertDrilledAsMeant(meant, model, defect, limb === 0 && defect.stl);
        }
      });
    }
  });

test('the bunny with a ball sunk into it, hollowed, the bunny defective: holes answer as meant, drain and cut',
  async (t) => {
    const bodies = [standingBunny(), ball([10, 0, 20], 7)];
    const meant = await meantModel('the bunny with a ball sunk into it', bodies, atScale(9, 4));
    // A face of the bunny inside the ball, where the two meet (a body is
    // tested for crossing itself where it meets another).
    const t0 = faceNear(bodies[0], [10, 0, 20]);
    for (const defect of DEFECTS) {
      await t.test(defect.defect, async () => {
        await assertDrilledAsMeant(meant, await defectiveModel(bodies, 0, t0, defect), defect, defect === DEFECTS[0]);
      });
    }
  });

const sameBody = (a, b) => Buffer.from(a.position).equals(Buffer.from(b.position));

// The first body of the kitbash whose surface crosses the cavity: some of
// the cavity's corners lie inside it, some outside.
function limbReachingCavity(bodies, piece) {
  return bodies.findIndex((body) => {
    const planes = planesOf(body);
    let [inside, outside] = [0, 0];
    for (const v of new Set(piece.indices)) {
      const p = piece.positions.subarray(3 * v, 3 * v + 3);
      const depth = Math.max(...planes.map(({ n, d }) => n[0] * p[0] + n[1] * p[1] + n[2] * p[2] - d));
      if (depth < -0.1) ++inside;
      else if (depth > 0.1) ++outside;
    }
    return inside > 0 && outside > 0;
  });
}

test('seeded kitbashes hollowed, a limb reaching the cavity defective: holes answer as meant, drain and cut',
  async (t) => {
    for (const seed of [2000, 2001, 2002].slice(0, atScale(3, 1))) {
      await t.test(`seed ${seed}`, async (t) => {
        // Without the bodies repeated exactly: the STL load would weld a copy
        // onto its body, which makes a model of another kind.
        const bodies = kitbash(seed, 24, [5, 9], [3, 6]).filter((body, i, all) => i === 0 || !sameBody(body, all[i - 1]));
        const meant = await meantModel(`kitbash ${seed}`, bodies, atScale(8, 4));
        const limb = limbReachingCavity(bodies, meant.piece);
        assert.ok(limb >= 0, `kitbash ${seed}: a limb reaches the cavity`);
        // A face halfway down the limb's list.
        const t0 = Math.floor(arraysOf(bodies[limb]).indices.length / 6);
        for (const [d, defect] of DEFECTS.entries()) {
          await t.test(defect.defect, async () => {
            const model = await defectiveModel(bodies, limb, t0, defect);
            await assertDrilledAsMeant(meant, model, defect, d === seed % DEFECTS.length);
          });
        }
      });
    }
  });
