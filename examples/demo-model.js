'use strict';
// Writes the demo model of the README: a torus around a sphere, as a binary
// STL file. Usage: node examples/demo-model.js out/demo.stl
const fs = require('node:fs');
const path = require('node:path');

function surface(nu, nv, point) {
  const triangles = [];
  for (let j = 0; j < nv; ++j) {
    for (let i = 0; i < nu; ++i) {
      const [a, b, c, d] = [point(i, j), point(i + 1, j), point(i + 1, j + 1), point(i, j + 1)];
      triangles.push([a, b, c], [a, c, d]);
    }
  }
  return triangles;
}

const torus = (R, r) => surface(96, 48, (i, j) => {
  const u = (2 * Math.PI * i) / 96;
  const v = (2 * Math.PI * j) / 48;
  return [(R + r * Math.cos(v)) * Math.cos(u), (R + r * Math.cos(v)) * Math.sin(u), r * Math.sin(v)];
});

const sphere = (r) => surface(96, 48, (i, j) => {
  const u = (2 * Math.PI * i) / 96;
  const v = Math.PI * (j / 48 - 0.5);
  return [r * Math.cos(v) * Math.cos(u), r * Math.cos(v) * Math.sin(u), r * Math.sin(v)];
});

function binaryStl(triangles) {
  const out = Buffer.alloc(84 + 50 * triangles.length);
  out.writeUInt32LE(triangles.length, 80);
  triangles.forEach((triangle, t) => {
    triangle.forEach((vertex, k) => vertex.forEach((value, axis) => {
      out.writeFloatLE(value, 84 + 50 * t + 12 + 12 * k + 4 * axis);
    }));
  });
  return out;
}

const file = process.argv[2] || 'out/demo.stl';
fs.mkdirSync(path.dirname(file), { recursive: true });
fs.writeFileSync(file, binaryStl([...torus(8, 2.5), ...sphere(4)]));
console.log(`wrote ${file}`);
