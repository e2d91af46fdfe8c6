'use strict';
// applyMatrix, toNonIndexed and decimate from JS: the transform against a
// single-precision oracle written here, the index offset and winding, the
// triangle soup, the matrices refused before anything is queued, the indices
// refused by toNonIndexed, the step markers and the argument checks.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadAddon, stdoutOfScript } = require('../../support/addons.js');
const { run, meshOf, bunny } = require('../files/meshfiles.js');

const volcore = loadAddon('volcore');
const IDENTITY = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];
const TRANSLATION = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1];
const DIVIDE_BY_X = [1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0];

const buffers = (positions, indices = []) => [Float32Array.from(positions).buffer, Int32Array.from(indices).buffer];

// The transform of one vertex in single precision, every operation rounded
// as the native code rounds it: each row summed left to right, then
// multiplied by 1 / w.
function transformOracle(matrix, [x, y, z]) {
  const f = Math.fround;
  const m = matrix.map(f);
  const row = (r) => f(f(f(f(m[r] * x) + f(m[r + 4] * y)) + f(m[r + 8] * z)) + m[r + 12]);
  const inverseW = f(1 / row(3));
  return [0, 1, 2].map((r) => f(row(r) * inverseW));
}

function vertexOf(positions, v) {
  return Array.from(positions.subarray(3 * v, 3 * v + 3));
}

function applyMatrix(positions, indices, matrix, offset = 0, swap = false) {
  return run(new volcore.Geometry(), 'applyMatrix', ...buffers(positions, indices), matrix, offset, swap);
}

function toNonIndexed(positions, indices, matrix) {
  return run(new volcore.Geometry(), 'toNonIndexed', ...buffers(positions, indices), matrix);
}

const floatsOf = (buffer) => Array.from(new Float32Array(buffer.buffer, buffer.byteOffset, buffer.byteLength / 4));

test('applyMatrix transforms the vertices and shifts the indices, winding them back on request', async () => {
  const positions = [2, 4, 6, -1, 0.5, 3, 0, 0, 1, 7, -8, 9];
  const triangles = [0, 1, 2, 2, 1, 3];
  const cases = [
    ['identity', IDENTITY, 0, false, positions, triangles],
    ['translation', TRANSLATION, 0, false, [12, 24, 36, 9, 20.5, 33, 10, 20, 31, 17, 12, 39], triangles],
    // x = 0 gives w = 0: infinities and NaN, no failure. 9 times 1/7 in
    // single precision is one step above 9/7.
    ['division by x', DIVIDE_BY_X, 0, false,
      [1, 2, 3, 1, -0.5, -3, NaN, NaN, Infinity, 1, Math.fround(-8 / 7), 1.2857143878936768], triangles],
    ['offset 100, swapped', IDENTITY, 100, true, positions, [100, 102, 101, 102, 103, 101]],
    ['offset -1 is read as 2^32 - 1', IDENTITY, -1, false, positions, [-1, 0, 1, 1, 0, 2]],
    ['offset 2^32 + 5 keeps its low 32 bits', IDENTITY, 2 ** 32 + 5, false, positions, [5, 6, 7, 7, 6, 8]],
  ];
  for (const [name, matrix, offset, swap, vertices, indices] of cases) {
    const { result, progress } = await applyMatrix(positions, triangles, matrix, offset, swap);
    assert.deepEqual(Object.keys(result), ['vertices', 'indices', 'success'], name);
    assert.equal(result.success, true, name);
    assert.ok(Buffer.isBuffer(result.vertices) && Buffer.isBuffer(result.indices), name);
    assert.deepEqual(floatsOf(result.vertices), vertices.map(Math.fround), name);
    assert.deepEqual(Array.from(meshOf(result).indices), indices, name);
    assert.deepEqual(progress, [], name);
  }
});

test('applyMatrix copies index values without reading vertices through them', async () => {
  const { result } = await applyMatrix([0, 0, 0], [0, 5, -7], IDENTITY, 1, false);
  assert.deepEqual(Array.from(meshOf(result).indices), [1, 6, -6]);
});

test('applyMatrix and toNonIndexed of the bunny under a projective matrix equal the single-precision oracle', async () => {
  const { positions, indices } = bunny();
  const matrix = [0.9, 0.1, -0.2, 0.01, -0.3, 1.1, 0.05, -0.02, 0.2, -0.1, 0.8, 0.015, 3.5, -2.25, 7, 1.3];
  const transformed = (v) => transformOracle(matrix, vertexOf(positions, v));
  const { result: applied } = await applyMatrix(positions, indices, matrix, 3, true);
  const expectedVertices = [];
  for (let v = 0; v < positions.length / 3; ++v) expectedVertices.push(...transformed(v));
  const expectedIndices = Array.from(indices, (value, k) => indices[k - (k % 3) + [0, 2, 1][k % 3]] + 3);
  assert.deepEqual(meshOf(applied), {
    positions: Float32Array.from(expectedVertices), indices: Int32Array.from(expectedIndices) });
  const { result: soup } = await toNonIndexed(positions, indices, matrix);
  assert.deepEqual(floatsOf(soup.vertices), Array.from(indices, (v) => transformed(v)).flat());
});

test('toNonIndexed lists each triangle\'s corners in order, or the vertices when there is no triangle', async () => {
  const positions = [0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0];
  const moved = (vertices) => vertices.flatMap((v) => vertexOf(Float32Array.from(positions), v).map((c, k) =>
    c + [10, 20, 30][k]));
  const cases = [
    ['two triangles', positions, [0, 1, 2, 2, 1, 3], moved([0, 1, 2, 2, 1, 3])],
    ['no triangle', positions, [], moved([0, 1, 2, 3])],
    ['an incomplete last vertex and triangle are left out', [...positions, 5], [0, 1, 2, 3], moved([0, 1, 2])],
  ];
  for (const [name, vertices, indices, expected] of cases) {
    const { result, progress } = await toNonIndexed(vertices, indices, TRANSLATION);
    assert.deepEqual(Object.keys(result), ['vertices', 'success'], name);
    assert.deepEqual(floatsOf(result.vertices), expected, name);
    assert.deepEqual(progress, [], name);
  }
});

test('applyMatrix of vertices without triangles answers an empty indices buffer', async () => {
  const { result } = await applyMatrix([1, 2, 3, 4, 5, 6, 7], [], TRANSLATION);
  assert.deepEqual(floatsOf(result.vertices), [11, 22, 33, 14, 25, 36]);
  assert.equal(result.indices.length, 0);
});

test('toNonIndexed refuses triangle indices outside the vertices', async () => {
  for (const indices of [[0, 1, 3], [0, -1, 2], [0, 1, 2, 2, 1, 1 << 30]]) {
    const { result } = await toNonIndexed([0, 0, 0, 1, 0, 0, 0, 1, 0], indices, IDENTITY);
    assert.deepEqual(result, { success: false, error: 'ToNonIndexedAsyncWorker error : triangle index out of range' });
  }
});

test('a matrix element that is not a number throws and queues nothing', () => {
  const geometry = new volcore.Geometry();
  const neverCalled = () => assert.fail('a refused call must not call back');
  const [positions, indices] = buffers([0, 0, 0], [0, 0, 0]);
  for (const matrix of [IDENTITY.slice(0, 15), [...IDENTITY.slice(0, 15), '1'], {}]) {
    assert.throws(() => geometry.applyMatrix(positions, indices, matrix, 0, false, neverCalled, neverCalled),
      /number/i);
    assert.throws(() => geometry.toNonIndexed(positions, indices, matrix, neverCalled, neverCalled), /number/i);
  }
});

test('decimate answers success and nothing else, whatever the count', async () => {
  for (const count of [5, 0]) {
    const { result, progress } = await run(new volcore.Geometry(), 'decimate', count);
    assert.deepEqual(result, { success: true });
    assert.deepEqual(progress, []);
  }
});

test('the transforms check their arguments and start nothing on a mismatch', () => {
  const geometry = new volcore.Geometry();
  const neverCalled = () => assert.fail('a rejected call must not call back');
  const buffer = new ArrayBuffer(0);
  const cases = [
    [() => geometry.applyMatrix(buffer, buffer, IDENTITY, '0', false, neverCalled, neverCalled),
      "Geometry3D.export : Expected a 'number' as 4 arguments, but got a 'string'"],
    [() => geometry.toNonIndexed(buffer, buffer, IDENTITY, neverCalled),
      'Geometry3D.export : Expected 5 arguments, but got 4'],
    [() => geometry.decimate('5', neverCalled, neverCalled),
      "Geometry3D.check : Expected a 'number' as 1 arguments, but got a 'string'"],
  ];
  for (const [call, message] of cases) assert.equal(call(), message);
});

test('the transforms read copies: buffers changed or transferred after the call do not change the answer', async () => {
  const positions = [1, 2, 3, 4, 5, 6, 7, 8, 9];
  const calls = [['applyMatrix', 0, false], ['toNonIndexed']].map(([method, ...rest]) => {
    const [p, i] = buffers(positions, [0, 1, 2]);
    const answer = run(new volcore.Geometry(), method, p, i, TRANSLATION, ...rest);
    new Float32Array(p).fill(0);
    structuredClone([p, i], { transfer: [p, i] });
    return answer;
  });
  if (global.gc) global.gc();
  const moved = [11, 22, 33, 14, 25, 36, 17, 28, 39];
  assert.deepEqual(meshOf((await calls[0]).result), { positions: Float32Array.from(moved), indices: Int32Array.of(0, 1, 2) });
  assert.deepEqual(floatsOf((await calls[1]).result.vertices), moved);
});

test('the step markers of applyMatrix and toNonIndexed print while logging', () => {
  const script = (switches) => `
    const volcore = loadAddon('volcore');
    volcore.setDebug(${switches});
    const geometry = new volcore.Geometry();
    const [positions, indices] = [Float32Array.of(0, 0, 0, 1, 0, 0, 0, 1, 0).buffer, Int32Array.of(0, 1, 2).buffer];
    const identity = ${JSON.stringify(IDENTITY)};
    geometry.applyMatrix(positions, indices, identity, 0, false,
      () => geometry.toNonIndexed(positions, indices, identity, () => {}, () => {}), () => {});`;
  assert.equal(stdoutOfScript(script('false, true')),
    'Apply Matrix ---->\n<---- Apply Matrix\nExport File ---->\n<---- Export File\n');
  assert.equal(stdoutOfScript(script('true, false')), '');
});
