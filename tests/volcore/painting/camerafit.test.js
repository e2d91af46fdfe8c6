'use strict';
// orthographicCameraFitToGeometry from JS: small point sets with known
// frames, the bunny under a shifted first and a scaled and shifted second
// matrix against a double-precision oracle written here, the result's keys
// and progress, and the JS errors that bad arguments throw.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadAddon } = require('../../support/addons.js');
const { bunny } = require('../files/meshfiles.js');

const volcore = loadAddon('volcore');
const IDENTITY = Float32Array.of(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
const ALONG_Z = { x: 0, y: 0, z: 1 };

// Calls the fit and resolves with the callback's result and the progress
// values reported.
function fit(positions, flags, { first = IDENTITY, second = IDENTITY, normal = ALONG_Z, offset = 0, mask = 1 } = {}) {
  return new Promise((resolve) => {
    const progress = [];
    const started = new volcore.Geometry().orthographicCameraFitToGeometry(positions, new Int32Array(0), flags, first,
      second, normal, offset, mask, (result) => resolve({ result, progress }), (p) => progress.push(p));
    assert.equal(started, null);
  });
}

const frameOf = ({ position, minima, maxima }) => [[...position], [...minima], [...maxima]];
const THREE_POINTS = Float32Array.of(1, 2, 3, 3, 6, -1, 5, 1, 7);

test('the frame of small point sets: mask bits, one vertex, a normal of any length, no flagged vertex', async () => {
  const cases = [
    // [what, positions, flags, settings, [position, minima, maxima]]
    ['along z, the mean lies in the plane and the depth is z', THREE_POINTS, Uint8Array.of(1, 1, 1), {},
      [[3, 3, 0], [-2, -2, -1], [2, 3, 7]]],
    ['only vertices with a mask bit count', THREE_POINTS, Uint8Array.of(0x01, 0x02, 0x84), { mask: 0x106 },
      [[4, 3.5, 0], [-1, -2.5, -1], [1, 2.5, 7]]],
    ['mask 0 gives zeros', THREE_POINTS, Uint8Array.of(1, 1, 1), { mask: 0 }, [[0, 0, 0], [0, 0, 0], [0, 0, 0]]],
    ['no byte with a mask bit gives zeros', THREE_POINTS, Uint8Array.of(0xf0, 0, 0x20), { mask: 0x0f },
      [[0, 0, 0], [0, 0, 0], [0, 0, 0]]],
    // The second matrix shifts s.z by 10, which the depth u = 3 does not follow.
    ['one vertex: its own point, and u - s.z in z', Float32Array.of(1, 2, 3), Uint8Array.of(1),
      { second: Float32Array.of(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1) }, [[1, 2, 10], [0, 0, -7], [0, 0, -7]]],
    // u = 2 z + 1 = 3 and r = q - u n = (0, 0, -5).
    ['the normal is used as given', Float32Array.of(0, 0, 1), Uint8Array.of(1), { normal: { x: 0, y: 0, z: 2 }, offset: 1 },
      [[0, 0, -5], [0, 0, 8], [0, 0, 8]]],
  ];
  for (const [what, positions, flags, settings, frame] of cases) {
    const { result, progress } = await fit(positions, flags, settings);
    assert.deepEqual(Object.keys(result), ['position', 'minima', 'maxima', 'success'], what);
    assert.equal(result.success, true, what);
    for (const key of ['position', 'minima', 'maxima']) assert.ok(result[key] instanceof Float32Array, what);
    assert.deepEqual(frameOf(result), frame, what);
    assert.deepEqual(progress, [100], what);
  }
});

test('a Float64Array of positions is read as twice as many floats; fewer than 3 floats fail', async () => {
  const floats = Float32Array.of(1, 2, 3, 5, 4, -3);
  const { result } = await fit(new Float64Array(floats.buffer), Uint8Array.of(1, 1));
  assert.deepEqual(frameOf(result), [[3, 3, 0], [-2, -1, -3], [2, 1, 3]]);
  for (const positions of [new Float32Array(0), Float32Array.of(1, 2)]) {
    const answer = await fit(positions, Uint8Array.of(1));
    assert.deepEqual(answer.result, { success: false, error: 'OrthographicCameraFitToGeometry error : Cpp exception' });
  }
});

// The fit in double precision: q = first (p, 1) / w, u = n . q + d,
// r = q - u n, s = second (r, 1) / w over the flagged vertices.
function fitOracle(positions, flags, { first, second, normal, offset, mask }) {
  const apply = (m, [x, y, z]) => {
    const w = m[3] * x + m[7] * y + m[11] * z + m[15];
    return [0, 1, 2].map((k) => (m[k] * x + m[4 + k] * y + m[8 + k] * z + m[12 + k]) / w);
  };
  const n = [normal.x, normal.y, normal.z];
  const sum = [0, 0, 0];
  const minima = [Infinity, Infinity, Infinity];
  const maxima = [-Infinity, -Infinity, -Infinity];
  let count = 0;
  for (let v = 0; v < positions.length / 3; ++v) {
    if ((flags[v] & mask) === 0) continue;
    const q = apply(first, positions.subarray(3 * v, 3 * v + 3));
    const u = n[0] * q[0] + n[1] * q[1] + n[2] * q[2] + offset;
    const s = apply(second, q.map((c, k) => c - u * n[k]));
    const depth = [s[0], s[1], u];
    for (let k = 0; k < 3; ++k) {
      sum[k] += s[k];
      minima[k] = Math.min(minima[k], depth[k]);
      maxima[k] = Math.max(maxima[k], depth[k]);
    }
    ++count;
  }
  const position = sum.map((c) => c / count);
  return [position, minima.map((c, k) => c - position[k]), maxima.map((c, k) => c - position[k])];
}

test('the bunny, given as subarrays, under a shifted first and a scaled and shifted second matrix', async () => {
  const { positions } = bunny();
  const vertexCount = positions.length / 3;
  // Both arrays start inside larger ones, so the views' byte offsets count.
  const paddedPositions = new Float32Array(5 + positions.length).fill(1e6);
  paddedPositions.set(positions, 5);
  const paddedFlags = new Uint8Array(3 + vertexCount).fill(0xff);
  for (let v = 0; v < vertexCount; ++v) paddedFlags[3 + v] = (1 << (v % 4)) | (v % 7 === 0 ? 0x80 : 0);
  const settings = {
    first: Float32Array.of(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, -2, 5, 1),
    second: Float32Array.of(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1),
    normal: { x: 2 / 3, y: 1 / 3, z: 2 / 3 },
    offset: 1.5,
    mask: 0x82,
  };
  const flags = paddedFlags.subarray(3);
  const { result } = await fit(paddedPositions.subarray(5, 5 + positions.length), flags, settings);
  assert.equal(result.success, true);
  const expected = fitOracle(positions, flags, settings);
  // Relative to the size of the frame: the extents around a mean near 0.
  const size = Math.max(...expected[2].map((c, k) => c - expected[1][k]));
  const got = frameOf(result);
  for (let i = 0; i < 3; ++i) {
    for (let k = 0; k < 3; ++k) {
      assert.ok(Math.abs(got[i][k] - expected[i][k]) <= 1e-4 * size, `${got[i]} against ${expected[i]}`);
    }
  }
});

test('the arrays stay alive until the callback although JS drops them at once', async () => {
  const { positions } = bunny();
  const expected = (await fit(positions, new Uint8Array(positions.length / 3).fill(1))).result;
  const answer = new Promise((resolve) => {
    new volcore.Geometry().orthographicCameraFitToGeometry(Float32Array.from(positions), new Int32Array(6),
      new Uint8Array(positions.length / 3).fill(1), Float32Array.from(IDENTITY), Float32Array.from(IDENTITY),
      { ...ALONG_Z }, 0, 1, resolve, () => {});
  });
  for (let k = 0; k < 3; ++k) global.gc();
  assert.deepEqual(await answer, expected);
});

test('bad arguments throw the checker message or a fixed text; a short flag array throws', () => {
  const geometry = new volcore.Geometry();
  const args = [THREE_POINTS, new Int32Array(3), Uint8Array.of(1, 1, 1), IDENTITY, IDENTITY, ALONG_Z, 0, 1, () => {},
    () => {}];
  const withArgument = (index, value) => args.map((arg, i) => (i === index ? value : arg));
  const cases = [
    [args.slice(0, 9), 'Geometry3D.OrthographicCameraFitToGeometry : Expected 10 arguments, but got 9'],
    [withArgument(6, '0'),
      "Geometry3D.OrthographicCameraFitToGeometry : Expected a 'number' as 7 arguments, but got a 'string'"],
    [withArgument(0, [1, 2, 3]), "The 'positions' parameter must be a Float32Array !"],
    [withArgument(1, new ArrayBuffer(12)), "The 'indices' parameter must be a Int32Array !"],
    [withArgument(2, {}), "The 'vertexData' parameter must be a Uint8Array !"],
    [withArgument(3, [...IDENTITY]), 'The points parameter must be a Float32Array !'],
    [withArgument(4, new Float32Array(15)), 'The matrix must be a Float32Array of 16 floats !'],
    [withArgument(4, new Float32Array(17)), 'The matrix must be a Float32Array of 16 floats !'],
    [withArgument(2, Uint8Array.of(1, 1)), "The 'vertexData' parameter must hold a byte for every vertex !"],
  ];
  for (const [call, message] of cases) {
    assert.throws(() => geometry.orthographicCameraFitToGeometry(...call), { message }, message);
  }
  assert.throws(() => geometry.orthographicCameraFitToGeometry(...withArgument(5, { x: 0, y: 'a', z: 1 })));
});
