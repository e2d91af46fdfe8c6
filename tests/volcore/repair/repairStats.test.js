'use strict';
// The counts fillHole leaves against a fresh analysis, from JS through the
// addon: over damaged real models (holes, flipped patches, duplicated and
// collapsed faces, fins, pinched holes) with random settings, hole filling on
// and off, with and without an analyze before, the result's analyzeStats, a
// later analyze on the same Geometry and the Geometry's accessor all equal a
// fresh analyze of the mesh fillHole returned.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadAddon } = require('../../support/addons.js');
const { randomSource } = require('../../support/random.js');
const { fillHole, analyze, typed, triples, facePatch, cylinderMesh, damagedBunny } =
  require('../../support/repair.js');
const { rippledSphere } = require('../../../bench/support/models.js');

const volcore = loadAddon('volcore');
const bunny = require('bunny');

const sanitized = /libasan/.test(process.env.LD_PRELOAD ?? '');

// Repairs `mesh` on a new Geometry (analysed first when asked) and checks
// its counts against a fresh analysis of the repaired mesh; returns them.
async function expectCountsOfReturnedMesh(name, mesh, settings, analysedFirst) {
  const label = `${name}, fillHoles ${settings.fillHoles}${analysedFirst ? ', analysed first' : ''}`;
  const geometry = new volcore.Geometry();
  if (analysedFirst) await analyze(geometry, mesh);
  const { result, mesh: repaired } = await fillHole(geometry, mesh, settings);
  assert.equal(result.success, true, label);
  const fresh = (await analyze(new volcore.Geometry(), repaired)).analyzeStats;
  assert.deepEqual(result.analyzeStats, fresh, `${label}: the result`);
  assert.deepEqual((await analyze(geometry, repaired)).analyzeStats, fresh, `${label}: a later analyze`);
  assert.deepEqual(geometry.analyzeStats, fresh, `${label}: the accessor`);
  return fresh;
}

// The faces around each vertex.
function fansOf(faces) {
  const fans = new Map();
  faces.forEach((face, t) => face.forEach((v) => {
    if (!fans.has(v)) fans.set(v, []);
    fans.get(v).push(t);
  }));
  return fans;
}

// A copy of `model` with random faults, each kind or not at random: faces
// removed (holes), two faces of one fan that meet only at their vertex
// removed (a pinched hole), a patch turned over, faces doubled, fins standing
// on edges, collapsed faces.
function randomlyDamaged(model, random) {
  const faces = triples(model.indices);
  const positions = Array.from(model.positions);
  const anyFace = () => Math.floor(random() * faces.length);
  const removed = new Set();
  if (random() < 0.6) for (let k = 1 + Math.floor(random() * 4); k > 0; --k) removed.add(anyFace());
  if (random() < 0.5) {
    const fans = fansOf(faces);
    const fan = fans.get(faces[anyFace()][0]);
    const apart = fan.find((t) => faces[t].filter((v) => faces[fan[0]].includes(v)).length === 1);
    if (apart !== undefined) removed.add(fan[0]).add(apart);
  }
  const flipped = random() < 0.6 ? facePatch(model, anyFace(), 1 + Math.floor(random() * 20)) : new Set();
  const damaged = faces.flatMap((face, t) => {
    if (removed.has(t)) return [];
    return [flipped.has(t) ? [face[0], face[2], face[1]] : face];
  });
  if (random() < 0.5) {
    for (let k = 1 + Math.floor(random() * 5); k > 0; --k) {
      const [a, b, c] = faces[anyFace()];
      damaged.push(random() < 0.5 ? [b, c, a] : [a, c, b]);
    }
  }
  if (random() < 0.5) {
    for (let k = 1 + Math.floor(random() * 3); k > 0; --k) {
      const [a, b] = faces[anyFace()];
      positions.push(...[0, 1, 2].map((axis) => positions[3 * a + axis] + 5 * (random() - 0.5)));
      damaged.push([b, a, positions.length / 3 - 1]);
    }
  }
  if (random() < 0.3) damaged.push([faces[0][0], faces[0][0], faces[1][1]]);
  return typed(positions, damaged.flat());
}

function randomSettings(random) {
  return {
    deleteIsolatedSurfaces: random() < 0.5,
    isolatedSurfaceThreshold: 0.5 + 2.5 * random(),
    reverseMisorientedSurfaces: random() < 0.75,
    deleteInvisibleSurfaces: random() < 0.75,
    nmaxPass: Math.floor(random() * 9),
  };
}

test('the counts fillHole leaves are those of a fresh analysis of the mesh it returns', async () => {
  const random = randomSource(1130);
  const models = [['bunny', typed(bunny.positions.flat(), bunny.cells.flat())],
    ['sphere', rippledSphere(sanitized ? 500 : 4000)], ['cylinder', cylinderMesh(48)]];
  const cases = [['the damaged bunny', damagedBunny().mesh, randomSettings(random)]];
  for (let k = 0; k < (sanitized ? 3 : 12); ++k) {
    const [name, model] = models[k % models.length];
    cases.push([`${name}, random damage ${k}`, randomlyDamaged(model, random), randomSettings(random)]);
  }
  for (const [name, mesh, settings] of cases) {
    for (const fillHoles of [true, false]) {
      for (const analysedFirst of [false, true]) {
        await expectCountsOfReturnedMesh(name, mesh, { ...settings, fillHoles }, analysedFirst);
      }
    }
  }
});

// The bunny without one face, and without a second one beside a patch of 5
// faces that is turned over: the second hole's rim meets the patch's
// non-orientable edges, so it counts as no hole until the repair turns the
// patch back. Left open, both holes count then.
test('a hole that the repair uncovers is counted, whatever analyze counted before', async () => {
  const faces = bunny.cells;
  const patch = facePatch(typed(bunny.positions.flat(), faces.flat()), 2000, 5);
  const sharesEdge = (s, t) => faces[s].filter((v) => faces[t].includes(v)).length === 2;
  const beside = faces.findIndex((_, t) => !patch.has(t) && [...patch].some((p) => sharesEdge(p, t)));
  const mesh = typed(bunny.positions.flat(), faces.flatMap((face, t) => {
    if (t === 10 || t === beside) return [];
    return [patch.has(t) ? [face[0], face[2], face[1]] : face];
  }).flat());
  assert.equal((await analyze(new volcore.Geometry(), mesh)).analyzeStats.numHoles, 1);
  for (const analysedFirst of [true, false]) {
    const counts = await expectCountsOfReturnedMesh('two holes, one beside a flipped patch', mesh,
      { fillHoles: false }, analysedFirst);
    assert.equal(counts.numHoles, 2);
    assert.equal(counts.nonOrientablesCount, 0);
  }
});
