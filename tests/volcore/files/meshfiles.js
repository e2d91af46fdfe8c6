'use strict';
// Helpers of the mesh file tests from JS: running the queued operations,
// reading the JS mesh object, sample meshes and mesh file bytes.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { runQueued } = require('../../support/addons.js');

// The positions and indices of a JS mesh object, as typed arrays.
function meshOf(result) {
  const view = (buffer, Type) => new Type(buffer.buffer, buffer.byteOffset, buffer.byteLength / Type.BYTES_PER_ELEMENT);
  return { positions: view(result.vertices, Float32Array), indices: view(result.indices, Int32Array) };
}

// Each triangle as the nine coordinates of its corners, in order.
function trianglePositions({ positions, indices }) {
  const triangles = [];
  for (let t = 0; t < indices.length; t += 3) {
    const corners = [];
    for (let k = 0; k < 3; ++k) corners.push(...positions.subarray(3 * indices[t + k], 3 * indices[t + k] + 3));
    triangles.push(corners);
  }
  return triangles;
}

// The two ArrayBuffers that import and export take.
function buffersOf({ positions, indices }) {
  return [Float32Array.from(positions).buffer, Int32Array.from(indices).buffer];
}

// A box from (0, 0, 0) to the given size, twelve outward triangles.
function box(x = 1, y = 1, z = 1) {
  const positions = [0, 0, 0, x, 0, 0, x, y, 0, 0, y, 0, 0, 0, z, x, 0, z, x, y, z, 0, y, z];
  const indices = [0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
    1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7];
  return { positions: Float32Array.from(positions), indices: Int32Array.from(indices) };
}

// The Stanford bunny of the bunny package.
function bunny() {
  const { positions, cells } = require('bunny');
  return { positions: Float32Array.from(positions.flat()), indices: Int32Array.from(cells.flat()) };
}

// Little-endian file content from a list of [type, values] parts.
function bytesOf(...parts) {
  const chunks = parts.map(([Type, values]) => Buffer.from(Type.from(values).buffer));
  return Buffer.concat(chunks);
}

// The binary mesh format, version 2.
function version2({ positions, indices }, value = 0) {
  return bytesOf([Int32Array, [2, 12, indices.length, positions.length]], [Uint32Array, [value]],
    [Int32Array, indices], [Float32Array, positions]);
}

// A TRV scene file: 12 unused bytes, the section length, the section padded
// to a multiple of 4, `gap` unused bytes, then the blob.
function trvScene(sectionLength, gap, blob) {
  const padded = sectionLength > 0 ? Math.ceil(sectionLength / 4) * 4 : 0;
  return Buffer.concat([Buffer.alloc(12), bytesOf([Int32Array, [sectionLength]]), Buffer.alloc(padded + gap), blob]);
}

// A fresh directory for the files of one test file.
function scratchDirectory() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'volcore-files-'));
}

module.exports = { run: runQueued, meshOf, trianglePositions, buffersOf, box, bunny, bytesOf, version2, trvScene, scratchDirectory };
