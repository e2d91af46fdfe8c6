'use strict';
// The JS mesh view, the JS mesh object (weld, box, volume, export) and the
// JS value conversions, driven through a test-only addon built on the real
// sources.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadTestAddon } = require('../../support/addons.js');

const model = loadTestAddon('volcoremodeltest');

function buffers(positions, indices) {
  return [new Float32Array(positions).buffer, new Int32Array(indices).buffer];
}

// Two triangles of a unit square given as a soup (corners repeated).
const SQUARE_SOUP = buffers(
  [0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0],
  [0, 1, 2, 3, 4, 5],
);

test('a view reads whole 4-byte units of its buffers and checks the indices once', () => {
  const cases = [
    { name: 'odd byte ignored', positions: new ArrayBuffer(13), indices: new Int32Array([0, 0, 0]).buffer,
      expected: { floatCount: 3, intCount: 3, indicesInRange: true } },
    { name: 'index past the vertices', positions: new ArrayBuffer(36), indices: new Int32Array([0, 1, 3]).buffer,
      expected: { floatCount: 9, intCount: 3, indicesInRange: false } },
    { name: 'negative index', positions: new ArrayBuffer(36), indices: new Int32Array([0, -1, 2]).buffer,
      expected: { floatCount: 9, intCount: 3, indicesInRange: false } },
    { name: 'indices without positions', positions: new ArrayBuffer(0), indices: new Int32Array([0, 0, 0]).buffer,
      expected: { floatCount: 0, intCount: 3, indicesInRange: false } },
  ];
  for (const c of cases) assert.deepEqual({ ...model.view(c.positions, c.indices) }, c.expected, c.name);
});

test('a value that is not an ArrayBuffer throws the Node-API error', () => {
  assert.throws(() => model.view(new Float32Array(3), new ArrayBuffer(12)), Error);
  assert.throws(() => model.view({}, new ArrayBuffer(12)), Error);
});

test('the mesh object has its keys in order, welded, with box and volume', () => {
  const mesh = model.weldAndExport(...SQUARE_SOUP, 0);
  assert.deepEqual(Object.keys(mesh), ['vertices', 'indices', 'formerCenter', 'boundingBox', 'volume']);
  assert.deepEqual(Object.keys(mesh.boundingBox), ['min', 'max']);
  assert.ok(Buffer.isBuffer(mesh.vertices) && Buffer.isBuffer(mesh.indices));
  const vertices = new Float32Array(mesh.vertices.buffer, mesh.vertices.byteOffset, mesh.vertices.length / 4);
  const indices = new Int32Array(mesh.indices.buffer, mesh.indices.byteOffset, mesh.indices.length / 4);
  assert.deepEqual([...vertices], [0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0]);
  assert.deepEqual([...indices], [0, 2, 3, 0, 3, 1]);
  assert.deepEqual([...mesh.formerCenter], [1, 2, 3]);
  assert.deepEqual([...mesh.boundingBox.min], [0, 0, 0]);
  assert.deepEqual([...mesh.boundingBox.max], [1, 1, 0]);
  assert.equal(mesh.volume, 0);
});

test('every array of the mesh object is a copy of its own', () => {
  const mesh = model.weldAndExport(...SQUARE_SOUP, 0);
  for (const array of [mesh.formerCenter, mesh.boundingBox.min, mesh.boundingBox.max]) {
    assert.ok(array instanceof Float32Array);
    assert.equal(array.length, 3);
    assert.equal(array.buffer.byteLength, 12);
  }
  mesh.boundingBox.min[0] = 42;
  assert.equal(mesh.boundingBox.max[0], 1);
});

test('welding with an epsilon snaps to cells of ten times epsilon', () => {
  const mesh = model.weldAndExport(...buffers(
    [0.001, 0, 0, 0.004, 0, 0, 0.006, 0, 0, -0.004, 0, 0], [0, 1, 2, 3, 2, 1]), 0.001);
  assert.equal(mesh.vertices.length, 2 * 12);
  assert.equal(mesh.indices.length, 2 * 12, 'the triangle count never changes');
});

test('a triangle index outside the vertices fails instead of being read', () => {
  for (const bad of [-1, 6, 0x7fffffff]) {
    const [positions] = SQUARE_SOUP;
    assert.throws(() => model.weldAndExport(positions, new Int32Array([0, 1, 2, 3, bad, 5]).buffer, 0),
      /triangle index out of range/);
  }
});

test('a NaN vertex never merges and does not crash the weld', () => {
  const nan = Number.NaN;
  const mesh = model.weldAndExport(...buffers(
    [nan, 0, 0, nan, 0, 0, 0, nan, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0], [0, 1, 2, 3, 4, 5]), 0);
  assert.equal(mesh.vertices.length, 5 * 12);
});

test('exporting a mesh without vertices and triangles gives two empty Buffers', () => {
  const mesh = model.exportEmpty();
  assert.equal(mesh.vertices.length, 0);
  assert.equal(mesh.indices.length, 0);
  assert.ok(Buffer.isBuffer(mesh.vertices) && Buffer.isBuffer(mesh.indices));
  assert.equal(mesh.volume, 0);
});

test('matrices: 16 floats row by row, anything else throws', () => {
  const counting = Float32Array.from({ length: 16 }, (_, i) => i);
  assert.deepEqual([model.readMatrixElement(counting, 0, 1), model.readMatrixElement(counting, 3, 0)], [1, 12]);
  const copy = model.matrixRoundTrip(counting);
  assert.ok(copy instanceof Float32Array);
  assert.deepEqual([...copy], [...counting]);
  assert.notEqual(copy.buffer, counting.buffer);
  for (const length of [15, 17, 0]) {
    assert.throws(() => model.matrixRoundTrip(new Float32Array(length)),
      { message: 'The matrix must be a Float32Array of 16 floats !' });
  }
  assert.throws(() => model.matrixRoundTrip(42), Error);
  // A view at an odd byte offset is read without a misaligned access.
  const bytes = new Uint8Array(65);
  bytes.set(new Uint8Array(counting.buffer), 1);
  assert.deepEqual([...model.matrixRoundTrip(new Uint8Array(bytes.buffer, 1, 64))], [...counting]);
});

test('vectors: x, y, z numbers in; Float32Arrays of 3 or 4 out', () => {
  assert.deepEqual([...model.vectorRoundTrip({ x: 1, y: 2, z: 3 })], [1, 2, 3]);
  assert.throws(() => model.vectorRoundTrip({ x: 1, y: 2 }), Error);
  assert.throws(() => model.vectorRoundTrip({ x: 1, y: '2', z: 3 }), Error);
  assert.throws(() => model.vectorRoundTrip(undefined), Error);
  const four = model.writeVector4(1, 2, 3, 4);
  assert.ok(four instanceof Float32Array);
  assert.deepEqual([...four], [1, 2, 3, 4]);
  assert.equal(four.buffer.byteLength, 16);
});

test('2D points: pairs of floats, an odd count throws', () => {
  assert.deepEqual([...model.pointsRoundTrip(new Float32Array([1, 2, 3, 4]))], [1, 2, 3, 4]);
  const empty = model.pointsRoundTrip(new Float32Array(0));
  assert.ok(empty instanceof Float32Array);
  assert.equal(empty.length, 0);
  assert.throws(() => model.pointsRoundTrip(new Float32Array(5)),
    { message: 'The number of element in array must be pair !' });
});
