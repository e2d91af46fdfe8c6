'use strict';
// Model shapes and file writers shared by the benchmarks.
const fs = require('node:fs');

// The rings and segments of a rippled sphere of about `triangleCount`
// triangles: m - 1 rings of 2 m segments give 4 m (m - 1) triangles.
function sphereGrid(triangleCount) {
  const m = Math.max(3, Math.round((1 + Math.sqrt(1 + triangleCount)) / 2));
  return { rings: m - 1, segments: 2 * m, bands: m };
}

// A closed UV sphere whose radius R (30 unless given) carries small ripples,
// r = R (1 + 0.02 sin(12 u) sin(9 v)) at azimuth u and polar angle v, as an
// indexed mesh of about `triangleCount` triangles, every triangle facing
// outwards. The poles, at heights -R and R, are single vertices closed by
// triangle fans; every other vertex is shared by six triangles, as in real
// scanned or modelled parts. The ripples lift the rings near the poles a
// little beyond them: the model is about 2.02 R high.
function rippledSphere(triangleCount, radius = 30) {
  const { rings, segments, bands } = sphereGrid(triangleCount);
  const positions = new Float32Array(3 * (2 + rings * segments));
  const put = (vertex, r, polar, azimuth) => {
    positions[3 * vertex] = r * Math.sin(polar) * Math.cos(azimuth);
    positions[3 * vertex + 1] = r * Math.sin(polar) * Math.sin(azimuth);
    positions[3 * vertex + 2] = r * Math.cos(polar);
  };
  const north = 0;
  const south = 1;
  put(north, radius, 0, 0);
  put(south, radius, Math.PI, 0);
  for (let j = 1; j <= rings; ++j) {
    const v = (Math.PI * j) / bands;
    for (let i = 0; i < segments; ++i) {
      const u = (2 * Math.PI * i) / segments;
      put(2 + (j - 1) * segments + i, radius * (1 + 0.02 * Math.sin(12 * u) * Math.sin(9 * v)), v, u);
    }
  }
  // Ring 0 is the north pole and ring `bands` the south pole.
  const at = (i, j) => {
    if (j === 0) return north;
    if (j === bands) return south;
    return 2 + (j - 1) * segments + (i % segments);
  };
  const indices = new Int32Array(6 * segments * rings);
  let t = 0;
  for (let j = 0; j < bands; ++j) {
    for (let i = 0; i < segments; ++i) {
      // Going down a ring, then along it, turns outwards. At the poles one
      // triangle of each quad collapses and the other is a fan's.
      if (j !== 0) indices.set([at(i, j), at(i, j + 1), at(i + 1, j)], 3 * t++);
      if (j !== bands - 1) indices.set([at(i + 1, j), at(i, j + 1), at(i + 1, j + 1)], 3 * t++);
    }
  }
  return { positions, indices };
}

// A closed prism standing on the regular polygon of `sides` corners and
// radius r around (x, y), from height z0 to z1, as positions and indices
// appended to `mesh` (arrays), every triangle facing outwards.
function appendPrism(mesh, [x, y], r, [z0, z1], sides = 8) {
  const first = mesh.positions.length / 3;
  for (const z of [z0, z1]) {
    for (let k = 0; k < sides; ++k) {
      const angle = (2 * Math.PI * k) / sides;
      mesh.positions.push(x + r * Math.cos(angle), y + r * Math.sin(angle), z);
    }
  }
  const bottom = (k) => first + (k % sides);
  const top = (k) => first + sides + (k % sides);
  for (let k = 0; k < sides; ++k) {
    mesh.indices.push(bottom(k), bottom(k + 1), top(k + 1), bottom(k), top(k + 1), top(k));
  }
  for (let k = 1; k + 1 < sides; ++k) {
    mesh.indices.push(bottom(0), bottom(k + 1), bottom(k), top(0), top(k), top(k + 1));
  }
}

// A small deterministic generator of numbers in [0, 1) (mulberry32).
function randomNumbers(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = Math.imul(state ^ (state >>> 15), 1 | state);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// A model as it comes out of support generation, one file of many bodies
// that overlap: a rippled sphere of `triangleCount` triangles and radius R
// held 4 mm above a 1 mm raft by `strutCount` struts. Each strut is two
// bodies, an octagonal shaft of radius 0.35 from inside the raft to 1 mm
// under a point of the sphere's lower half and a thinner head from there
// 0.8 mm into the sphere; the struts stand at random (seeded) points and
// many overlap one another. About 2 strutCount + 2 bodies, 8 R + 5 high.
function presupportedModel(strutCount, triangleCount = 40000, radius = 18) {
  const sphere = rippledSphere(triangleCount, radius);
  const lift = 5 + radius;
  const mesh = { positions: Array.from(sphere.positions, (c, i) => (i % 3 === 2 ? c + lift : c)), indices: [...sphere.indices] };
  const span = radius + 3;
  appendPrism(mesh, [0, 0], Math.SQRT2 * span, [0, 1], 4);
  const random = randomNumbers(strutCount);
  for (let s = 0; s < strutCount; ++s) {
    // A point of the lower half whose surface slopes at least 30° from upright.
    const polar = Math.PI * (0.6 + 0.4 * random());
    const azimuth = 2 * Math.PI * random();
    const x = radius * Math.sin(polar) * Math.cos(azimuth);
    const y = radius * Math.sin(polar) * Math.sin(azimuth);
    const surface = lift + radius * Math.cos(polar);
    appendPrism(mesh, [x, y], 0.35, [0.5, surface - 1]);
    appendPrism(mesh, [x, y], 0.2, [surface - 1.3, surface + 0.8]);
  }
  return { positions: Float32Array.from(mesh.positions), indices: Int32Array.from(mesh.indices) };
}

// A figure on a base, the most common file of several bodies: a rippled
// sphere of `triangleCount` triangles and radius 25 sunk 3 mm into a prism
// base of 65 sides (256 triangles), 6 mm high.
function figureOnBase(triangleCount) {
  const sphere = rippledSphere(triangleCount, 25);
  const mesh = { positions: Array.from(sphere.positions, (c, i) => (i % 3 === 2 ? c + 28 : c)), indices: [...sphere.indices] };
  appendPrism(mesh, [0, 0], 32, [0, 6], 65);
  return { positions: Float32Array.from(mesh.positions), indices: Int32Array.from(mesh.indices) };
}

// Rippled spheres of radius 25 around the given centres, sharing
// `triangleCount` triangles.
function spheresAround(triangleCount, centres) {
  const sphere = rippledSphere(triangleCount / centres.length, 25);
  const count = sphere.positions.length / 3;
  const positions = new Float32Array(centres.length * sphere.positions.length);
  const indices = new Int32Array(centres.length * sphere.indices.length);
  centres.forEach((centre, b) => {
    positions.set(sphere.positions.map((c, i) => c + centre[i % 3]), b * sphere.positions.length);
    indices.set(sphere.indices.map((v) => v + b * count), b * sphere.indices.length);
  });
  return { positions, indices };
}

// Two rippled spheres of radius 25, each of half of `triangleCount`
// triangles, their centres 30 mm apart.
const overlappingSpheres = (triangleCount) => spheresAround(triangleCount, [[0, 0, 0], [30, 0, 0]]);

// Six subtools of a sculpt, each a rippled sphere of radius 25 and a sixth of
// `triangleCount` triangles, their centres 20 mm round a ring, each 3 mm
// above the last: every two of them overlap.
const overlappingSubtools = (triangleCount) => spheresAround(triangleCount, Array.from({ length: 6 }, (_, b) =>
  [20 * Math.cos((b * Math.PI) / 3), 20 * Math.sin((b * Math.PI) / 3), 3 * b]));

// The unit normal of triangle t, or zeros for a degenerate one.
function faceNormal({ positions, indices }, t) {
  const p = [0, 1, 2].map((k) => positions.subarray(3 * indices[3 * t + k], 3 * indices[3 * t + k] + 3));
  const a = [0, 1, 2].map((c) => p[1][c] - p[0][c]);
  const b = [0, 1, 2].map((c) => p[2][c] - p[0][c]);
  const n = [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
  const length = Math.hypot(...n);
  return length > 0 ? n.map((c) => c / length) : [0, 0, 0];
}

// Writes an indexed mesh as a binary STL: a triangle soup in which every
// triangle repeats the coordinates of its corners.
function writeBinaryStl(file, mesh) {
  const { positions, indices } = mesh;
  const triangles = indices.length / 3;
  const bytes = Buffer.alloc(84 + 50 * triangles);
  bytes.writeUInt32LE(triangles, 80);
  for (let t = 0; t < triangles; ++t) {
    let at = 84 + 50 * t;
    for (const c of faceNormal(mesh, t)) at = bytes.writeFloatLE(c, at);
    for (let k = 0; k < 3; ++k) {
      const v = 3 * indices[3 * t + k];
      for (let c = 0; c < 3; ++c) at = bytes.writeFloatLE(positions[v + c], at);
    }
  }
  fs.writeFileSync(file, bytes);
}

module.exports = { rippledSphere, presupportedModel, figureOnBase, overlappingSpheres, overlappingSubtools, writeBinaryStl };
