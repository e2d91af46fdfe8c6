'use strict';
// holeExportFinalize of a model of many overlapping bodies: before any hole
// it answers the model as loaded at once, its bodies not united; after a
// hole (here one that misses the model) it answers the bodies' union, which
// that hole worked out.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadAddon, runQueued } = require('../../support/addons.js');
const { box, merged } = require('../../support/meshes.js');
const { randomSource } = require('../../support/random.js');
const { treePrepare } = require('../painting/painting.js');
const { assertClosedAndOriented, meshOf, volumeOf } = require('./holeChecks.js');

const volcore = loadAddon('volcore');
volcore.setDebug(false, false);

const IDENTITY = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];
// Mirrored in x and moved: finalize maps the mesh back into input space.
const MIRRORED = [-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, -3, 2, 1];
const vector = ([x, y, z]) => ({ x, y, z });

// A 20 x 20 x 1 raft with 42 posts apart from one another, 0.5 or 1 across,
// each sunk 0.5 into it.
const random = randomSource(7);
const RAFT = [[0, 0, 0], [20, 20, 1]];
const POSTS = Array.from({ length: 42 }, (_, k) => {
  const [x, y, width] = [1 + 2.8 * (k % 7) + random(), 1 + 3 * Math.floor(k / 7) + random(), random() < 0.5 ? 1 : 0.5];
  return [[x, y, 0.5], [x + width, y + width, 2 + 2 * random()]];
});
const model = merged([RAFT, ...POSTS].map(([low, high]) => box(low, high)));
const boxVolume = ([low, high]) => (high[0] - low[0]) * (high[1] - low[1]) * (high[2] - low[2]);
const SUM_OF_BODIES = [RAFT, ...POSTS].reduce((sum, b) => sum + boxVolume(b), 0);

// The model loaded into the hole tool under the matrix, then finalized,
// after a hole that misses it when `missedHole`; the finalize's answer and
// progress.
async function finalized(matrix, missedHole) {
  const geometry = new volcore.Geometry();
  await treePrepare(geometry, model);
  const { result: init } = await runQueued(geometry, 'holeExportInitialisation', model.position, model.index, matrix,
    false, null, null, null);
  assert.equal(init.success, true, init.error);
  if (missedHole) {
    const { result: hole } = await runQueued(geometry, 'holeExportDoHole', vector([1e5, 1e5, 0]), vector([0, 0, 1]),
      vector([1.5, 1.5, 1]), vector([0, 1, 0]), 0, 32, false, 0.5);
    assert.deepEqual([hole.success, hole.result], [true, 0], hole.error);
  }
  const { result, progress } = await runQueued(geometry, 'holeExportFinalize');
  assert.equal(result.success, true, result.error);
  const again = await runQueued(geometry, 'holeExportFinalize');
  assert.deepEqual(meshOf(again.result), meshOf(result), 'finalized twice');
  return { result, progress };
}

test('finalize before any hole answers the many-body model as loaded, without uniting its bodies', async (t) => {
  const given = { positions: new Float32Array(model.position), indices: new Int32Array(model.index) };
  for (const [name, matrix] of [['as given', IDENTITY], ['mirrored and moved', MIRRORED]]) {
    await t.test(name, async () => {
      const { result, progress } = await finalized(matrix, false);
      assert.deepEqual(Object.keys(result).sort(),
        ['boundingBox', 'formerCenter', 'indices', 'success', 'vertices', 'volume']);
      const mesh = meshOf(result);
      assert.deepEqual(mesh.indices, given.indices);
      assert.equal(mesh.positions.length, given.positions.length);
      mesh.positions.forEach((v, i) => assert.ok(Math.abs(v - given.positions[i]) <= 1e-5, `coordinate ${i}`));
      assert.ok(Math.abs(volumeOf(mesh) - SUM_OF_BODIES) <= 1e-5 * SUM_OF_BODIES);
      // The union reports its percentages; nothing ran to report any.
      assert.deepEqual(progress, []);
    });
  }
});

test('finalize after a hole answers the union that hole worked out', async () => {
  const { result, progress } = await finalized(IDENTITY, true);
  const mesh = meshOf(result);
  assertClosedAndOriented(mesh, 'raft and posts');
  // The posts' parts sunk into the raft are counted once.
  const aboveRaft = ([[x, y], high]) => boxVolume([[x, y, RAFT[1][2]], high]);
  const union = boxVolume(RAFT) + POSTS.reduce((sum, post) => sum + aboveRaft(post), 0);
  assert.ok(SUM_OF_BODIES - union > 1, 'the posts overlap the raft');
  assert.ok(Math.abs(volumeOf(mesh) - union) <= 1e-5 * union, `${volumeOf(mesh)} for ${union}`);
  assert.deepEqual(progress, [], 'the union was worked out by the hole');
});
