'use strict';
// Generated test meshes as the JS side hands them to the addons: positions as
// an ArrayBuffer of x y z floats, indices as an ArrayBuffer of int32 triples.
const fs = require('node:fs');
const { binaryStl } = require('./admesh.js');

function toBuffers(positions, indices) {
  return {
    position: Float32Array.from(positions).buffer,
    index: Int32Array.from(indices).buffer,
  };
}

// Closed axis-aligned box between the two corners, faces pointing outward.
function box([x0, y0, z0], [x1, y1, z1]) {
  const positions = [];
  for (const z of [z0, z1]) for (const y of [y0, y1]) for (const x of [x0, x1]) positions.push(x, y, z);
  const quads = [[0, 2, 3, 1], [4, 5, 7, 6], [0, 1, 5, 4], [2, 6, 7, 3], [0, 4, 6, 2], [1, 3, 7, 5]];
  const indices = quads.flatMap(([a, b, c, d]) => [a, b, c, a, c, d]);
  return toBuffers(positions, indices);
}

// A closed surface from a grid of u, v samples that wraps in u and, when
// wrapV, in v. point(i, j) gives the sample of column i and row j.
function gridSurface(nu, nv, wrapV, point) {
  const rows = wrapV ? nv : nv + 1;
  const positions = [];
  for (let j = 0; j < rows; ++j) for (let i = 0; i < nu; ++i) positions.push(...point(i, j));
  const indices = [];
  const at = (i, j) => (j % rows) * nu + (i % nu);
  for (let j = 0; j < nv; ++j) {
    for (let i = 0; i < nu; ++i) {
      indices.push(at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j), at(i + 1, j + 1), at(i, j + 1));
    }
  }
  return toBuffers(positions, indices);
}

// Sphere of radius r around the origin (poles as rings of coincident points).
function sphere(r, nu = 256, nv = 128) {
  return gridSurface(nu, nv, false, (i, j) => {
    const theta = (2 * Math.PI * i) / nu;
    const phi = Math.PI * (j / nv - 0.5);
    return [r * Math.cos(phi) * Math.cos(theta), r * Math.cos(phi) * Math.sin(theta), r * Math.sin(phi)];
  });
}

// Torus around the Z axis: ring radius R, tube radius r.
function torus(R, r, nu = 256, nv = 128) {
  return gridSurface(nu, nv, true, (i, j) => {
    const theta = (2 * Math.PI * i) / nu;
    const phi = (2 * Math.PI * j) / nv;
    const d = R + r * Math.cos(phi);
    return [d * Math.cos(theta), d * Math.sin(theta), r * Math.sin(phi)];
  });
}

// The side walls, from z0 to z1, of closed 2D contours (lists of [x, y]):
// enough for cuts strictly between z0 and z1.
function walls(contours, z0, z1) {
  const positions = [];
  const indices = [];
  for (const contour of contours) {
    const base = positions.length / 3;
    const n = contour.length;
    for (const [x, y] of contour) positions.push(x, y, z0, x, y, z1);
    for (let k = 0; k < n; ++k) {
      const a = base + 2 * k;
      const b = base + 2 * ((k + 1) % n);
      indices.push(a, b, b + 1, a, b + 1, a + 1);
    }
  }
  return toBuffers(positions, indices);
}

// Square contour of half side s around the origin, starting at `start`.
function square(s, start = 0) {
  const corners = [[-s, -s], [s, -s], [s, s], [-s, s]];
  return corners.slice(start).concat(corners.slice(0, start));
}

// Placement matrix (column-major) translating by t.
function translation([x, y, z] = [0, 0, 0]) {
  return [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1];
}

// One mesh made of several, in order; `flip` lists the ones to turn inside
// out (each triangle's first two corners swapped).
function merged(meshes, flip = []) {
  const positions = [];
  const indices = [];
  meshes.forEach((mesh, m) => {
    const base = positions.length / 3;
    // One value at a time: spreading a large mesh into push would overflow the stack.
    for (const value of new Float32Array(mesh.position)) positions.push(value);
    const triangles = Array.from(new Int32Array(mesh.index), (v) => v + base);
    if (flip.includes(m)) {
      for (let t = 0; t < triangles.length; t += 3) triangles.splice(t, 2, triangles[t + 1], triangles[t]);
    }
    for (const value of triangles) indices.push(value);
  });
  return toBuffers(positions, indices);
}

// Closed box between the corners lo and hi whose faces are grids of
// rectangles, counts[a] of them along axis a, two triangles each, vertices
// shared, faces outward: a CAD-like model whose vertices and edges lie on
// round coordinates.
function gridBox(lo, hi, counts) {
  const positions = [];
  const ids = new Map();
  const vertex = (c) => {
    const key = c.join();
    if (!ids.has(key)) {
      ids.set(key, positions.length / 3);
      positions.push(...c.map((k, a) => lo[a] + ((hi[a] - lo[a]) * k) / counts[a]));
    }
    return ids.get(key);
  };
  const indices = [];
  for (const a of [0, 1, 2]) {
    for (const high of [false, true]) {
      // e_u x e_v points out of the face.
      const [u, v] = high ? [(a + 1) % 3, (a + 2) % 3] : [(a + 2) % 3, (a + 1) % 3];
      const at = (p, q) => {
        const c = [0, 0, 0];
        [c[a], c[u], c[v]] = [high ? counts[a] : 0, p, q];
        return vertex(c);
      };
      for (let p = 0; p < counts[u]; ++p) {
        for (let q = 0; q < counts[v]; ++q) {
          const [i, j, k, l] = [at(p, q), at(p + 1, q), at(p + 1, q + 1), at(p, q + 1)];
          indices.push(i, j, k, i, k, l);
        }
      }
    }
  }
  return toBuffers(positions, indices);
}

// The cube between -half and half on each axis, each face an n x n grid.
const gridCube = (half, n) => gridBox([-half, -half, -half], [half, half, half], [n, n, n]);

// Sphere of radius r from an icosahedron standing on a vertex (one at each
// pole, the others on two rings of five, a vertex of the upper ring in the
// plane y = 0) whose triangles are split in four `subdivisions` times, faces
// outward.
function icosphere(r, subdivisions) {
  const ring = (z, turn) => Array.from({ length: 5 }, (_, k) => {
    const angle = (2 * Math.PI * (k + turn)) / 5;
    return [(2 / Math.sqrt(5)) * Math.cos(angle), (2 / Math.sqrt(5)) * Math.sin(angle), z];
  });
  const points = [[0, 0, 1], ...ring(1 / Math.sqrt(5), 0), ...ring(-1 / Math.sqrt(5), 0.5), [0, 0, -1]];
  const unit = (p) => p.map((c) => c / Math.hypot(...p));
  let faces = [];
  for (let k = 0; k < 5; ++k) {
    const [u0, u1, l0, l1] = [1 + k, 1 + ((k + 1) % 5), 6 + k, 6 + ((k + 1) % 5)];
    faces.push([0, u0, u1], [u0, l0, u1], [u1, l0, l1], [11, l1, l0]);
  }
  for (let s = 0; s < subdivisions; ++s) {
    const middles = new Map();
    const middle = (a, b) => {
      const key = `${Math.min(a, b)},${Math.max(a, b)}`;
      if (!middles.has(key)) {
        middles.set(key, points.length);
        points.push(unit(points[a].map((c, i) => c + points[b][i])));
      }
      return middles.get(key);
    };
    faces = faces.flatMap(([a, b, c]) => {
      const [ab, bc, ca] = [middle(a, b), middle(b, c), middle(c, a)];
      return [[a, ab, ca], [b, bc, ab], [c, ca, bc], [ab, bc, ca]];
    });
  }
  return toBuffers(points.flatMap((p) => p.map((c) => r * c)), faces.flat());
}

// A surface of revolution about z of the profile [[r, z], ...], which starts
// and ends on the axis (r = 0) and runs outward first; n steps around.
function lathe(profile, n) {
  const positions = [0, 0, profile[0][1]];
  for (let j = 1; j + 1 < profile.length; ++j) {
    const [r, z] = profile[j];
    for (let i = 0; i < n; ++i) positions.push(r * Math.cos((2 * Math.PI * i) / n), r * Math.sin((2 * Math.PI * i) / n), z);
  }
  positions.push(0, 0, profile[profile.length - 1][1]);
  const top = positions.length / 3 - 1;
  const ring = (j, i) => 1 + (j - 1) * n + (i % n);
  const rings = profile.length - 2;
  const indices = [];
  for (let i = 0; i < n; ++i) {
    indices.push(0, ring(1, i + 1), ring(1, i), top, ring(rings, i), ring(rings, i + 1));
    for (let j = 1; j < rings; ++j) {
      indices.push(ring(j, i), ring(j, i + 1), ring(j + 1, i + 1), ring(j, i), ring(j + 1, i + 1), ring(j + 1, i));
    }
  }
  return toBuffers(positions, indices);
}

// A screw of radius 1.5 whose thread rings run 0.3 deep every 0.5 up to 6,
// under a head of radius 2.75, 24 steps around.
function threadedScrew() {
  const profile = [[0, 0], [1.2, 0]];
  for (let z = 0.25; z < 6; z += 0.25) profile.push([Math.round(z * 4) % 2 === 1 ? 1.5 : 1.2, z]);
  profile.push([1.2, 6], [2.75, 6], [2.75, 8], [0, 8]);
  return lathe(profile, 24);
}

// Writes the meshes, one after another, as the triangles of a binary STL file.
function writeBinaryStl(file, meshes) {
  const { position, index } = merged(meshes);
  fs.writeFileSync(file, binaryStl({ positions: new Float32Array(position), indices: new Int32Array(index) }));
}

module.exports = {
  box, sphere, torus, walls, square, merged, translation, toBuffers, gridBox, gridCube, icosphere, lathe, threadedScrew,
  writeBinaryStl,
};
