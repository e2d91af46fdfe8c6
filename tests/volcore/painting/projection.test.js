'use strict';
// colorsSetFromProjection from JS: where a vertex lands in the mask and which
// pixels select, a grid under a perspective against a single-precision oracle
// written here, and the answers to bad arguments, short buffers and empty
// images.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadAddon, stdoutOfScript } = require('../../support/addons.js');

const volcore = loadAddon('volcore');
const IDENTITY = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];
const FAILURE = { success: false, error: 'SetColors errror ' };
const JUST_BELOW_ONE = 1 - 2 ** -24;
const JUST_ABOVE_MINUS_ONE = -1 + 2 ** -24;

// A width × height mask whose pixel (row, column) is pixel(row, column).
function maskOf(width, height, pixel) {
  const pixels = new Uint32Array(width * height);
  for (let row = 0; row < height; ++row) for (let col = 0; col < width; ++col) pixels[row * width + col] = pixel(row, col);
  return pixels.buffer;
}

// Paints the vertices (x, y, z triples) from the mask, with keep 0 and value
// 0xAB over bytes of 0x11; answers the result and the bytes.
function project(points, mask, width, height, matrices = [IDENTITY, IDENTITY, IDENTITY], colorCount) {
  const positions = Float32Array.from(points.flat());
  const colors = new Uint8Array(colorCount ?? points.length).fill(0x11);
  const result = new volcore.Geometry().colorsSetFromProjection(positions.buffer, new ArrayBuffer(0), colors.buffer,
    ...matrices, 0, 0xab, mask, width, height);
  return { result, colors: [...colors] };
}

test('a vertex selects through the pixel it lands on, borders and rounding included', () => {
  const ONLY = (r, c) => (row, col) => (row === r && col === c ? 0xffffffff : 0);
  const ALL = () => 0xffffffff;
  const cases = [
    // [what, vertex, mask pixel of a 4 × 4 image, painted]
    ['(0, 0) reads column 2, row 1', [0, 0, 7], ONLY(1, 2), true],
    ['(0, 0) reads no other pixel', [0, 0, 7], (row, col) => (row === 1 && col === 2 ? 0 : 0xffffffff), false],
    ['x = -1 is outside', [-1, 0, 0], ALL, false],
    ['x = 1 is outside', [1, 0, 0], ALL, false],
    ['y = -1 is outside', [0, -1, 0], ALL, false],
    ['y = 1 is outside', [0, 1, 0], ALL, false],
    ['y just above -1 reads the bottom row', [0, JUST_ABOVE_MINUS_ONE, 0], ONLY(3, 2), true],
    ['y just below 1 reads the top row', [0, JUST_BELOW_ONE, 0], ONLY(0, 2), true],
    ['x just above -1 reads column 0', [JUST_ABOVE_MINUS_ONE, 0, 0], ONLY(1, 0), true],
    ['x just below 1 reads the last column', [JUST_BELOW_ONE, 0, 0], ONLY(1, 3), true],
    ['the top right corner reads pixel (0, 3)', [JUST_BELOW_ONE, JUST_BELOW_ONE, 0], ONLY(0, 3), true],
    ['opaque black does not select', [0, 0, 0], () => 0xff000000, false],
    ['opaque almost black selects', [0, 0, 0], () => 0xff000001, true],
    ['an alpha of 0xFE does not select', [0, 0, 0], () => 0xfeffffff, false],
  ];
  for (const [what, vertex, pixel, painted] of cases) {
    const { result, colors } = project([vertex], maskOf(4, 4, pixel), 4, 4);
    assert.deepEqual(result, { success: true }, what);
    assert.deepEqual(colors, [painted ? 0xab : 0x11], what);
  }
});

test('a vertex behind the eye (w < 0) is painted where it lands; keep and value combine', () => {
  // The third matrix sets w = -z: (1, 1, 2) lands at (-0.5, -0.5), column 1 and row 2.
  const perspective = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -1, 0, 0, 0, 0];
  const mask = maskOf(4, 4, (row, col) => (row === 2 && col === 1 ? 0xff00ff00 : 0));
  const colors = Uint8Array.of(0x35, 0x35);
  const positions = Float32Array.of(1, 1, 2, -1, -1, 2);
  const result = new volcore.Geometry().colorsSetFromProjection(positions.buffer, new ArrayBuffer(0), colors.buffer,
    IDENTITY, IDENTITY, perspective, 0x1f0f, 0x1ab, mask, 4, 4);
  assert.deepEqual(result, { success: true });
  assert.deepEqual([...colors], [0xa5, 0x35]);
});

// The projection as the operation defines it, in single precision step by
// step: M = third × (second × first), then x and y of M (p, 1) over w.
function projectionOracle(positions, [first, second, third], pixels, width, height) {
  const f = Math.fround;
  const product = (a, b) => {
    const c = new Array(16);
    for (let column = 0; column < 4; ++column) {
      for (let row = 0; row < 4; ++row) {
        let sum = 0;
        for (let k = 0; k < 4; ++k) sum = f(sum + f(f(a[4 * k + row]) * f(b[4 * column + k])));
        c[4 * column + row] = sum;
      }
    }
    return c;
  };
  const m = product(third, product(second, first));
  const row = (x, y, z, k) => f(f(f(f(m[k] * x) + f(m[4 + k] * y)) + f(m[8 + k] * z)) + m[12 + k]);
  const painted = [];
  for (let v = 0; v < positions.length / 3; ++v) {
    const [x, y, z] = positions.subarray(3 * v, 3 * v + 3);
    const r = f(1 / row(x, y, z, 3));
    const xn = f(row(x, y, z, 0) * r);
    const yn = f(row(x, y, z, 1) * r);
    if (!(xn > -1 && xn < 1 && yn > -1 && yn < 1)) continue;
    const col = Math.trunc(f(f(f(xn + 1) * 0.5) * width));
    const t = Math.trunc(f(f(f(yn + 1) * 0.5) * height));
    if (pixels[(height - 1 - t) * width + col] > 0xff000000) painted.push(v);
  }
  return painted;
}

test('a grid under model, view and perspective matrices paints what a single-precision oracle paints', () => {
  const positions = [];
  for (let i = 0; i < 80; ++i) for (let j = 0; j < 60; ++j) positions.push(i * 0.25 - 10, j * 0.25 - 7.5, (i * j) % 7);
  const points = Float32Array.from(positions);
  // Model: scale 1.5 and shift; view: a quarter turn about z and a step back;
  // projection: a perspective with near 1 and far 100.
  const model = [1.5, 0, 0, 0, 0, 1.5, 0, 0, 0, 0, 1.5, 0, 0.3, -0.2, 0.1, 1];
  const view = [0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, -40, 1];
  const perspective = [1.2, 0, 0, 0, 0, 1.6, 0, 0, 0, 0, -1.0202, -1, 0, 0, -2.0202, 0];
  const [width, height] = [97, 61];
  const mask = maskOf(width, height, (row, col) => ((row * 31 + col * 17) % 5 < 2 ? 0xff102030 : 0xff000000));
  const colors = new Uint8Array(points.length / 3);
  const result = new volcore.Geometry().colorsSetFromProjection(points.buffer, new ArrayBuffer(0), colors.buffer,
    model, view, perspective, 0, 1, mask, width, height);
  assert.deepEqual(result, { success: true });
  const expected = projectionOracle(points, [model, view, perspective], new Uint32Array(mask), width, height);
  assert.ok(expected.length > 500 && expected.length < points.length / 3 - 500, `${expected.length} painted`);
  assert.deepEqual(colors.reduce((painted, byte, v) => (byte ? [...painted, v] : painted), []), expected);
});

test('short colour buffers and masks answer the failure and paint nothing; an empty image selects nothing', () => {
  const ALL = () => 0xffffffff;
  const cases = [
    // [what, colour bytes, mask, width, height, result]
    ['a colour buffer one byte short', 2, maskOf(4, 4, ALL), 4, 4, FAILURE],
    ['a mask one byte short', 3, maskOf(4, 4, ALL).slice(0, 63), 4, 4, FAILURE],
    ['65536 × 65536 pixels, a size that wraps to 0 in 32 bits', 3, new ArrayBuffer(0), 65536, 65536, FAILURE],
    ['width 0', 3, maskOf(4, 4, ALL), 0, 4, { success: true }],
    ['height 0', 3, maskOf(4, 4, ALL), 4, 0, { success: true }],
  ];
  for (const [what, colorCount, mask, width, height, answer] of cases) {
    const { result, colors } = project([[0, 0, 0], [0.5, 0.5, 0], [-0.5, 0, 1]], mask, width, height, undefined,
      colorCount);
    assert.deepEqual(result, answer, what);
    assert.deepEqual(colors, new Array(colorCount).fill(0x11), what);
  }
  assert.deepEqual(project([], maskOf(4, 4, ALL), 4, 4).result, { success: true }, 'no vertex');
  assert.deepEqual(project([[0, 0, 0]], new ArrayBuffer(64), 4, 4).colors, [0x11], 'an all-zero mask');
});

test('argument checks return the message, logged first as "checkResult"; unreadable arguments throw', () => {
  const geometry = new volcore.Geometry();
  const b = () => new ArrayBuffer(12);
  const args = [b(), b(), b(), IDENTITY, IDENTITY, IDENTITY, 0, 1, b(), 1, 1];
  const withArgument = (index, value) => args.map((arg, i) => (i === index ? value : arg));
  const cases = [
    [args.slice(0, 10), 'Geometry3D.setColors : Expected 11 arguments, but got 10'],
    [withArgument(6, '0'), "Geometry3D.setColors : Expected a 'number' as 7 arguments, but got a 'string'"],
    [withArgument(8, null), "Geometry3D.setColors : Expected a 'object' as 9 arguments, but got a 'null'"],
  ];
  for (const [call, message] of cases) assert.equal(geometry.colorsSetFromProjection(...call), message);

  const printed = stdoutOfScript(`
    const geometry = new (loadAddon('volcore').Geometry)();
    geometry.colorsSetFromProjection(new ArrayBuffer(12));`);
  assert.equal(printed, 'checkResult Geometry3D.setColors : Expected 11 arguments, but got 1\n');

  assert.throws(() => geometry.colorsSetFromProjection(...withArgument(0, new Float32Array(3))));
  assert.throws(() => geometry.colorsSetFromProjection(...withArgument(4, [...IDENTITY.slice(0, 15), 'x'])));
  assert.throws(() => geometry.colorsSetFromProjection(...withArgument(8, new Uint32Array(4))));
});
