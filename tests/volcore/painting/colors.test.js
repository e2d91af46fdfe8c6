'use strict';
// The colour buffer from JS: colorsClear's keep and value rule and vertex
// count, colorsPrepare and colorsDisable, the argument checks and the
// failures of short buffers and bad meshes.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadAddon } = require('../../support/addons.js');
const { box, sphere, toBuffers } = require('../../support/meshes.js');
const { queued, colorsPrepare } = require('./painting.js');

const volcore = loadAddon('volcore');

const cube = box([0, 0, 0], [1, 1, 1]);
const noIndices = new ArrayBuffer(0);

// A colour buffer of `length` bytes, each `byte`.
function colorBuffer(length, byte) {
  return new Uint8Array(length).fill(byte).buffer;
}

// A positions buffer of `floatCount` floats.
const positionsOf = (floatCount) => new Float32Array(floatCount).buffer;

test('colorsClear keeps the bits of keep and takes the low byte of value elsewhere', () => {
  const geometry = new volcore.Geometry();
  for (const [keep, value, before, after] of [
    [0x0f, 0xab, 0x35, 0xa5],
    [0xff, 0x00, 0x5a, 0x5a],
    [0x00, 0x3c, 0xff, 0x3c],
    [0x1f0, 0x1ff, 0x12, 0x1f],
    [0xf0, 0xff, 0x12, 0x1f],
  ]) {
    const colors = colorBuffer(8, before);
    assert.deepEqual(geometry.colorsClear(cube.position, cube.index, false, colors, keep, value), { success: true });
    assert.deepEqual([...new Uint8Array(colors)], new Array(8).fill(after), `keep ${keep} value ${value}`);
  }
});

test('colorsClear paints one byte per whole vertex, on meshes smaller and larger than the thread count', () => {
  const geometry = new volcore.Geometry();
  for (const floatCount of [0, 2, 3, 3 * 7 + 1, 3 * 7 + 2, 3 * 1001 + 2, 3 * 100003]) {
    const vertices = Math.floor(floatCount / 3);
    const colors = colorBuffer(vertices + 4, 0x11);
    const result = geometry.colorsClear(positionsOf(floatCount), noIndices, false, colors, 0xf0, 0x0c);
    assert.deepEqual(result, { success: true });
    const bytes = new Uint8Array(colors);
    assert.equal(bytes.subarray(0, vertices).every((b) => b === 0x1c), true, `${floatCount} floats`);
    assert.deepEqual([...bytes.subarray(vertices)], [0x11, 0x11, 0x11, 0x11], `${floatCount} floats: past the end`);
  }
});

test('colorsClear fails on a colour buffer shorter than the vertex count and paints nothing', () => {
  const geometry = new volcore.Geometry();
  for (const length of [0, 1, 7]) {
    const colors = colorBuffer(length, 0x35);
    const result = geometry.colorsClear(cube.position, cube.index, false, colors, 0, 0xff);
    assert.deepEqual(result, { success: false, error: 'SetColors error' });
    assert.equal(new Uint8Array(colors).every((b) => b === 0x35), true);
  }
});

test('the colour entries return the checker message on wrong arguments and do nothing', () => {
  const geometry = new volcore.Geometry();
  const colors = colorBuffer(8, 0x35);
  const callback = () => assert.fail('no callback expected');
  const cases = [
    [() => geometry.colorsClear(cube.position, cube.index, false, colors, '1', 0),
      "Geometry3D.setColors : Expected a 'number' as 5 arguments, but got a 'string'"],
    [() => geometry.colorsClear(cube.position, cube.index, false, colors, 1),
      'Geometry3D.setColors : Expected 6 arguments, but got 5'],
    [() => geometry.colorsPrepare(cube.position, cube.index, 1, callback, callback),
      "Geometry3D.getArray : Expected a 'boolean' as 3 arguments, but got a 'number'"],
    [() => geometry.colorsPrepare(cube.position, cube.index, false, callback),
      'Geometry3D.getArray : Expected 5 arguments, but got 4'],
    [() => geometry.colorsDisable(false, callback, null),
      "Geometry3D.getArray : Expected a 'function' as 3 arguments, but got a 'null'"],
  ];
  for (const [call, message] of cases) assert.equal(call(), message);
  assert.equal(new Uint8Array(colors).every((b) => b === 0x35), true);
});

test('a colour buffer or mesh buffer that is no ArrayBuffer throws out of colorsClear', () => {
  const geometry = new volcore.Geometry();
  assert.throws(() => geometry.colorsClear(cube.position, cube.index, false, {}, 0, 0));
  assert.throws(() => geometry.colorsClear({}, cube.index, false, colorBuffer(8, 0), 0, 0));
});

test('colorsPrepare succeeds, keeps the cache of its first mesh and refuses indices outside the vertices',
  async () => {
  const geometry = new volcore.Geometry();
  assert.deepEqual(await colorsPrepare(geometry, cube), { success: true });
  const other = box([0, 0, 0], [2, 2, 2]);
  other.index = Int32Array.from([0, 1, 2]).buffer;
  assert.deepEqual(await colorsPrepare(geometry, other), { success: true });
  // The kept cache still serves the first mesh and not the second.
  const paintAround = (mesh, colors) => geometry.colorsSetArroundPoint(mesh.position, mesh.index, false, colors, 0,
    [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1], { x: 0, y: 0, z: 0 }, 10, 1, 0, 1);
  assert.equal(paintAround(cube, colorBuffer(8, 0)).success, true);
  assert.deepEqual(paintAround(other, colorBuffer(8, 0)), { success: false, error: 'SetColors errror ' });

  const broken = toBuffers([0, 0, 0, 1, 0, 0, 0, 1, 0], [0, 1, 3]);
  assert.deepEqual(await colorsPrepare(new volcore.Geometry(), broken),
    { success: false, error: 'PrepareColorsAsyncWorker error : triangle index out of range' });
});

test('colorsPrepare builds from its own copies: the buffers may be transferred away and freed at once', async () => {
  const geometry = new volcore.Geometry();
  const mesh = sphere(5, 256, 128);
  const kept = { position: mesh.position.slice(0), index: mesh.index.slice(0) };
  const done = new Promise((resolve) => geometry.colorsPrepare(mesh.position, mesh.index, false, resolve, () => {}));
  for (const buffer of [mesh.position, mesh.index]) structuredClone(buffer, { transfer: [buffer] });
  global.gc();
  assert.deepEqual(await done, { success: true });
  // The cache is that of the mesh: painting the whole connected sphere reaches every vertex.
  const colors = colorBuffer(kept.position.byteLength / 12, 0);
  const result = geometry.colorsSetArroundPoint(kept.position, kept.index, false, colors, 0,
    [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1], { x: 0, y: 0, z: 0 }, 100, 1, 0, 1);
  assert.equal(result.success, true);
  assert.ok(new Uint8Array(colors).every((byte) => byte === 1));
});

test('colorsDisable succeeds and leaves colorEnabled false', async () => {
  const geometry = new volcore.Geometry();
  for (let call = 0; call < 2; ++call) {
    assert.deepEqual(await queued(geometry, 'colorsDisable', true), { success: true });
    assert.equal(geometry.colorEnabled, false);
  }
});
