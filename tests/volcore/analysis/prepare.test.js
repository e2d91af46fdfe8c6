'use strict';
// prepare from JS: the query tree on request with its progress, the face
// components always, the prepared flag, and the failures.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadAddon } = require('../../support/addons.js');

const volcore = loadAddon('volcore');

// Runs prepare and resolves with its result and the progress values it reported.
function prepare(geometry, positions, indices, buildTree, flag = false) {
  return new Promise((resolve, reject) => {
    const progress = [];
    const started = geometry.prepare(positions, indices, buildTree, flag, (result) => resolve({ result, progress }),
      (value) => progress.push(value));
    if (started !== null) reject(new Error(`prepare did not start: ${started}`));
    // The borrowed buffers and the Geometry must survive a collection while the job runs.
    if (global.gc) global.gc();
  });
}

function bunny() {
  const { positions, cells } = require('bunny');
  return [Float32Array.from(positions.flat()).buffer, Int32Array.from(cells.flat()).buffer];
}

test('prepare builds the tree of a real model with progress in multiples of 4, each at most once', async () => {
  const geometry = new volcore.Geometry();
  const { result, progress } = await prepare(geometry, ...bunny(), true);
  assert.deepEqual(result, { success: true });
  assert.equal(geometry.prepared, true);
  assert.ok(progress.length > 0);
  for (const value of progress) {
    assert.equal(typeof value, 'number');
    assert.equal(value % 4, 0, `${value}`);
    assert.ok(value > 0 && value < 100, `${value}`);
  }
  for (let k = 1; k < progress.length; ++k) assert.ok(progress[k] > progress[k - 1], progress.join(' '));
});

test('prepare without the tree, or of a mesh without triangles, reports no progress', async () => {
  const cases = [
    ['no tree requested', bunny(), false],
    ['no triangles', [new Float32Array([0, 0, 0, 1, 0, 0, 0, 1, 0]).buffer, new ArrayBuffer(0)], true],
    ['one triangle', [new Float32Array([0, 0, 0, 1, 0, 0, 0, 1, 0]).buffer, new Int32Array([0, 1, 2]).buffer], true],
    ['nothing at all', [new ArrayBuffer(0), new ArrayBuffer(0)], true],
  ];
  for (const [name, buffers, buildTree] of cases) {
    for (const flag of [false, true]) {
      const geometry = new volcore.Geometry();
      const { result, progress } = await prepare(geometry, ...buffers, buildTree, flag);
      assert.deepEqual(result, { success: true }, name);
      assert.deepEqual(progress, [], name);
      assert.equal(geometry.prepared, true, name);
    }
  }
});

test('prepare twice on one Geometry, with another mesh the second time', async () => {
  const geometry = new volcore.Geometry();
  assert.deepEqual((await prepare(geometry, ...bunny(), true)).result, { success: true });
  const square = [new Float32Array([0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0]).buffer, new Int32Array([0, 1, 2, 0, 2, 3]).buffer];
  assert.deepEqual((await prepare(geometry, ...square, true)).result, { success: true });
  assert.deepEqual((await prepare(geometry, ...square, false)).result, { success: true });
});

test('prepare refuses triangle indices outside the vertices', async () => {
  const positions = new Float32Array([0, 0, 0, 1, 0, 0, 0, 1, 0]).buffer;
  for (const indices of [[0, 1, 3], [0, -1, 2], [0, 1, 2, 2, 1, 1 << 30]]) {
    const geometry = new volcore.Geometry();
    const { result } = await prepare(geometry, positions, Int32Array.from(indices).buffer, true);
    assert.deepEqual(result, { success: false, error: 'PrepareAsyncWorker error : triangle index out of range' });
    assert.equal(geometry.prepared, false);
  }
});

test('prepare checks its arguments and starts nothing on a mismatch', () => {
  const geometry = new volcore.Geometry();
  const neverCalled = () => assert.fail('a rejected call must not call back');
  const [positions, indices] = bunny();
  assert.equal(geometry.prepare(positions, indices, true, false, neverCalled),
    'Geometry3D.prepare : Expected 6 arguments, but got 5');
  assert.equal(geometry.prepare(positions, indices, 1, false, neverCalled, neverCalled),
    "Geometry3D.prepare : Expected a 'boolean' as 3 arguments, but got a 'number'");
  assert.equal(geometry.prepared, false);
});
