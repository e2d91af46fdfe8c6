'use strict';
// Generated test meshes as the JS side hands them to the addons: positions as
// an ArrayBuffer of x y z floats, indices as an ArrayBuffer of int32 triples.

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
    positions.push(...new Float32Array(mesh.position));
    const triangles = Array.from(new Int32Array(mesh.index), (v) => v + base);
    if (flip.includes(m)) {
      for (let t = 0; t < triangles.length; t += 3) triangles.splice(t, 2, triangles[t + 1], triangles[t]);
    }
    indices.push(...triangles);
  });
  return toBuffers(positions, indices);
}

module.exports = { box, sphere, torus, walls, square, merged, translation, toBuffers };
