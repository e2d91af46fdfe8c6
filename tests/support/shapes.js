'use strict';
// PrusaSlicer's reference shapes (installed by the Debian package
// prusa-slicer, too large for the setup packages) as indexed meshes: each
// binary STL read and its corners welded where their positions are equal.
// Tests that use them skip with `shapesMissing` where they are absent.
const fs = require('node:fs');
const path = require('node:path');

const shapesDirectory = '/usr/share/PrusaSlicer/shapes';
const shapesMissing = `PrusaSlicer's reference shapes are not installed (${shapesDirectory}, Debian prusa-slicer)`;

// A binary STL as {positions, indices} typed arrays, facets in file order.
function readBinaryStl(file) {
  const bytes = fs.readFileSync(file);
  const facets = bytes.readUInt32LE(80);
  const positions = [];
  const indices = [];
  const vertexAt = new Map();
  for (let t = 0; t < facets; ++t) {
    for (let k = 0; k < 3; ++k) {
      const offset = 84 + 50 * t + 12 * (k + 1);
      const point = [0, 1, 2].map((axis) => bytes.readFloatLE(offset + 4 * axis));
      const key = point.join();
      if (!vertexAt.has(key)) {
        vertexAt.set(key, positions.length / 3);
        positions.push(...point);
      }
      indices.push(vertexAt.get(key));
    }
  }
  return { positions: Float32Array.from(positions), indices: Int32Array.from(indices) };
}

// The shapes by name (file name without ".stl"), in name order; null when
// they are not installed.
function prusaShapes() {
  if (!fs.existsSync(shapesDirectory)) return null;
  const files = fs.readdirSync(shapesDirectory).filter((file) => file.endsWith('.stl')).sort();
  return new Map(files.map((file) => [path.basename(file, '.stl'), readBinaryStl(path.join(shapesDirectory, file))]));
}

module.exports = { prusaShapes, shapesMissing, readBinaryStl };
