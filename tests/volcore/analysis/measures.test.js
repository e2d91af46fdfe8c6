'use strict';
// getVolume, getHash and getBoundingBox from JS: the digest against an MD5
// oracle of node:crypto over the bytes the hash is defined on, volume and box
// against admesh, the box's coercions and its NaN and infinity handling, the
// progress and step markers, the refused indices and the argument checks.
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const { loadAddon, stdoutOfScript } = require('../../support/addons.js');
const { admesh } = require('../../support/admesh.js');
const { run, box, bunny } = require('../files/meshfiles.js');

const volcore = loadAddon('volcore');
const MD5_OF_NOTHING = 'd41d8cd98f00b204e9800998ecf8427e';
const IDENTITY = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];

const md5 = (bytes) => crypto.createHash('md5').update(bytes).digest('hex');

// The digest input as the hash defines it: per vertex, trunc(10000 c) of x,
// y and z in single precision as int32 little-endian, INT32_MIN for NaN or a
// product outside the int32 range.
function hashOracle(positions) {
  const vertexCount = Math.floor(positions.length / 3);
  const bytes = Buffer.alloc(12 * vertexCount);
  for (let k = 0; k < 3 * vertexCount; ++k) {
    const product = Math.fround(Math.fround(positions[k]) * 10000);
    const inRange = product >= -(2 ** 31) && product < 2 ** 31;
    bytes.writeInt32LE(inRange ? Math.trunc(product) : -(2 ** 31), 4 * k);
  }
  return md5(bytes);
}

const buffers = (positions, indices = []) => [Float32Array.from(positions).buffer, Int32Array.from(indices).buffer];

function getHash(geometry, positions, indices, flag = false) {
  return run(geometry, 'getHash', ...buffers(positions, indices), flag);
}

function getVolume(positions, indices, flag = false) {
  return run(new volcore.Geometry(), 'getVolume', ...buffers(positions, indices), flag);
}

function getBoundingBox(positions, matrix, flag = false) {
  return new volcore.Geometry().getBoundingBox(...buffers(positions), flag, matrix);
}

const boxResult = (min, max) => ({
  min: { x: min[0], y: min[1], z: min[2] },
  max: { x: max[0], y: max[1], z: max[2] },
  success: true,
});

// |actual - expected| within `relative` of the expected value, or of 1 for
// values nearer to 0 (admesh prints six decimals).
function assertClose(actual, expected, relative, what) {
  assert.ok(Math.abs(actual - expected) <= relative * Math.max(1, Math.abs(expected)),
    `${what}: ${actual} against ${expected}`);
}

test('getHash digests the bytes of each coordinate as the hash defines them', async () => {
  const int32s = (...values) => Buffer.from(Int32Array.from(values).buffer);
  const cases = [
    ['(0.5, -0.25, 1)', [0.5, -0.25, 1], Buffer.from('88130000' + '3CF6FFFF' + '10270000', 'hex')],
    ['halves truncated toward zero, 0.1 read as a float', [0.00015, -0.00015, 0.1], int32s(1, -1, 1000)],
    ['out of range or NaN', [300000, NaN, -300000], int32s(-(2 ** 31), -(2 ** 31), -(2 ** 31))],
    ['infinities', [Infinity, -Infinity, 0], int32s(-(2 ** 31), -(2 ** 31), 0)],
    ['an incomplete last vertex is left out', [0.5, -0.25, 1, 7], int32s(5000, -2500, 10000)],
  ];
  for (const [name, positions, bytes] of cases) {
    for (const flag of [false, true]) {
      const { result } = await getHash(new volcore.Geometry(), positions, [], flag);
      assert.deepEqual(result, { hash: md5(bytes), success: true }, name);
      assert.deepEqual(Object.keys(result), ['hash', 'success'], name);
    }
  }
});

test('getHash of positions without a whole vertex is the MD5 of nothing, without progress', async () => {
  for (const floats of [0, 1, 2]) {
    const positions = new ArrayBuffer(4 * floats + (floats === 2 ? 3 : 0));
    const { result, progress } = await run(new volcore.Geometry(), 'getHash', positions, new ArrayBuffer(0), false);
    assert.deepEqual(result, { hash: MD5_OF_NOTHING, success: true }, `${positions.byteLength} bytes`);
    assert.deepEqual(progress, []);
  }
});

test('getHash of the bunny equals the oracle, with progress in steps of 5 from 5 to 95', async () => {
  const { positions, indices } = bunny();
  const { result, progress } = await getHash(new volcore.Geometry(), positions, indices);
  assert.deepEqual(result, { hash: hashOracle(positions), success: true });
  assert.ok(progress.length > 0);
  for (const value of progress) assert.ok(value % 5 === 0 && value >= 5 && value <= 95, `${value}`);
  for (let k = 1; k < progress.length; ++k) assert.ok(progress[k] > progress[k - 1], progress.join(' '));
});

test('getHash follows the vertex positions in order and ignores the indices', async () => {
  const geometry = new volcore.Geometry();
  const positions = [0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1];
  const hashOf = async (p, i) => (await getHash(geometry, p, i)).result.hash;
  const original = await hashOf(positions, [0, 1, 2]);
  assert.equal(original, hashOracle(positions));
  const swapped = [...positions.slice(3, 6), ...positions.slice(0, 3), ...positions.slice(6)];
  assert.notEqual(await hashOf(swapped, [1, 0, 2]), original, 'two vertices swapped');
  assert.equal(await hashOf(positions, [3, 2, 1, 0, 1, 3]), original, 'other triangles');
  assert.equal(await hashOf(positions, [0, 1, 99]), original, 'an index past the vertices is not read');
});

test('getVolume of a unit cube is 1, inside out -1, without triangles 0, whatever the flag', async () => {
  const { positions, indices } = box();
  const insideOut = Array.from(indices);
  for (let t = 0; t < insideOut.length; t += 3) [insideOut[t + 1], insideOut[t + 2]] = [insideOut[t + 2], insideOut[t + 1]];
  const cases = [['outward', indices, 1], ['inside out', insideOut, -1], ['no triangle', [], 0],
    ['an incomplete last triangle is left out', [...indices, 0, 1], 1]];
  for (const [name, triangles, volume] of cases) {
    for (const flag of [false, true]) {
      const { result, progress } = await getVolume(positions, triangles, flag);
      assert.deepEqual(result, { success: true, volume }, name);
      assert.deepEqual(Object.keys(result), ['success', 'volume']);
      assert.deepEqual(progress, []);
    }
  }
});

test('getVolume refuses triangle indices outside the vertices', async () => {
  const { positions } = box();
  for (const indices of [[0, 1, 8], [0, -1, 2], [0, 1, 2, 2, 1, 1 << 30]]) {
    const { result } = await getVolume(positions, indices);
    assert.deepEqual(result, { success: false, error: 'GetVolumeAsyncWorker error : triangle index out of range' });
  }
});

test('the bunny: volume and box under the identity and a scale and translation agree with admesh', async () => {
  const mesh = bunny();
  const plain = admesh(mesh, ['-e']);
  const { result } = await getVolume(mesh.positions, mesh.indices);
  assertClose(result.volume, plain.number('Volume'), 1e-4, 'volume');

  const boxAgrees = (got, report, what) => {
    for (const [axis, key] of [['X', 'x'], ['Y', 'y'], ['Z', 'z']]) {
      assertClose(got.min[key], report.number(`Min ${axis}`), 1e-5, `${what} min ${axis}`);
      assertClose(got.max[key], report.number(`Max ${axis}`), 1e-5, `${what} max ${axis}`);
    }
  };
  const identityBox = getBoundingBox(mesh.positions, IDENTITY);
  boxAgrees(identityBox, plain, 'identity');
  // admesh scales, then moves the box's minimum to the given point.
  const scale = 2.5;
  const target = [100, -50, 20];
  const moved = admesh(mesh, ['-e', `--scale=${scale}`, `--translate=${target.join(',')}`]);
  const [x, y, z] = target.map((t, axis) => t - scale * identityBox.min['xyz'[axis]]);
  const scaled = getBoundingBox(mesh.positions, [scale, 0, 0, 0, 0, scale, 0, 0, 0, 0, scale, 0, x, y, z, 1]);
  boxAgrees(scaled, moved, 'scaled and moved');
});

test('getBoundingBox transforms the vertices, coerces the matrix, keeps NaN out and refuses a NaN element', () => {
  const points = [1, 2, 3, -4, 5, -6, 0.5, -7, 8];
  const translated = [...IDENTITY.slice(0, 12), 10, 0, 0, 1];
  const divideByX = [...IDENTITY.slice(0, 3), 1, ...IDENTITY.slice(4, 15), 0];
  const cases = [
    ['identity', points, IDENTITY, [-4, -7, -6], [1, 5, 8]],
    ['m[12] = 10 moves the box by 10 in x', points, translated, [6, -7, -6], [11, 5, 8]],
    ['a numeric string counts', points, translated.map(String), [6, -7, -6], [11, 5, 8]],
    ['any object with elements 0 to 15', points, Float64Array.from(translated), [6, -7, -6], [11, 5, 8]],
    ['one vertex, fewer than the threads', [1, 2, 3], IDENTITY, [1, 2, 3], [1, 2, 3]],
    // w = x: (2, 4, 6) -> (1, 2, 3), (-2, 4, 6) -> (1, -2, -3), and (0, 1, 1)
    // -> (NaN, Infinity, Infinity), whose infinities enter and NaN does not.
    ['w = 0', [2, 4, 6, 0, 1, 1, -2, 4, 6], divideByX, [1, -2, -3], [1, Infinity, Infinity]],
    ['no vertex', [], IDENTITY, [Infinity, Infinity, Infinity], [-Infinity, -Infinity, -Infinity]],
    // A matrix element that coerces to NaN would make every vertex NaN and
    // answer the empty box: refused.
    ['15 elements: m[15] is NaN', points, IDENTITY.slice(0, 15)],
    ['a string that is no number is NaN', points, [...IDENTITY.slice(0, 15), 'one']],
    ['an empty object', points, {}],
    ['a sparse array', points, Object.assign([], { 0: 1, 5: 1, 10: 1, 15: 1 })],
  ];
  for (const [name, positions, matrix, min, max] of cases) {
    for (const flag of [false, true]) {
      const result = getBoundingBox(positions, matrix, flag);
      if (!min) {
        assert.deepEqual(result, { success: false, error: 'GetBoundingBoxAsyncWorker error' }, name);
        continue;
      }
      assert.deepEqual(result, boxResult(min, max), name);
      assert.deepEqual(Object.keys(result), ['min', 'max', 'success']);
    }
  }
});

test('getBoundingBox reads no index and takes the indices as an ArrayBuffer only', () => {
  const geometry = new volcore.Geometry();
  const positions = Float32Array.from([1, 2, 3]).buffer;
  assert.deepEqual(geometry.getBoundingBox(positions, Int32Array.from([5, -1, 9]).buffer, false, IDENTITY),
    boxResult([1, 2, 3], [1, 2, 3]));
  assert.throws(() => geometry.getBoundingBox(positions, new Int32Array(3), false, IDENTITY));
  assert.throws(() => geometry.getBoundingBox(positions, new ArrayBuffer(0), false, [Symbol('m0')]), TypeError);
});

test('the measures check their arguments and start nothing on a mismatch', () => {
  const geometry = new volcore.Geometry();
  const neverCalled = () => assert.fail('a rejected call must not call back');
  const buffer = new ArrayBuffer(0);
  const cases = [
    [() => geometry.getVolume(buffer, buffer, false, neverCalled),
      'Geometry3D.getVolume : Expected 5 arguments, but got 4'],
    [() => geometry.getHash(buffer, buffer, 0, neverCalled, neverCalled),
      "Geometry3D.getHash : Expected a 'boolean' as 3 arguments, but got a 'number'"],
    [() => geometry.getBoundingBox(buffer, buffer, false),
      'Geometry3D.GetBoundingBox : Expected 4 arguments, but got 3'],
    [() => geometry.getBoundingBox(buffer, buffer, false, 'matrix'),
      "Geometry3D.GetBoundingBox : Expected a 'object' as 4 arguments, but got a 'string'"],
  ];
  for (const [call, message] of cases) assert.equal(call(), message);
});

test('the measures read copies: buffers changed or transferred after the call do not change the answer', async () => {
  const { positions, indices } = bunny();
  const expectedHash = hashOracle(positions);
  const expectedVolume = (await getVolume(positions, indices)).result.volume;
  const calls = ['getHash', 'getVolume'].map((method) => {
    const [p, i] = buffers(positions, indices);
    const answer = run(new volcore.Geometry(), method, p, i, false);
    new Float32Array(p).fill(0);
    structuredClone([p, i], { transfer: [p, i] });
    return answer;
  });
  if (global.gc) global.gc();
  assert.deepEqual((await calls[0]).result, { hash: expectedHash, success: true });
  assert.deepEqual((await calls[1]).result, { success: true, volume: expectedVolume });
});

test('the step markers of getVolume and getHash print while debug output is on', () => {
  const script = (switches) => `
    const volcore = loadAddon('volcore');
    volcore.setDebug(${switches});
    const geometry = new volcore.Geometry();
    const [positions, indices] = [Float32Array.of(0, 0, 0, 1, 0, 0, 0, 1, 0).buffer, Int32Array.of(0, 1, 2).buffer];
    geometry.getVolume(positions, indices, false, () => geometry.getHash(positions, indices, false, () => {}, () => {}),
      () => {});`;
  assert.equal(stdoutOfScript(script('true, true')),
    'Get Volume ---->\n<---- Get Volume\nGet Hash ---->\n<---- Get Hash\n');
  assert.equal(stdoutOfScript(script('false, true')), '');
});
