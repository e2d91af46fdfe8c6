'use strict';
// Bodies of the models that the layer tests slice and hollow: moved and
// placed copies of meshes, seeded kitbashed figures, the npm bunny standing
// on the plate, and the defects downloaded files have (meshes as buffers).
const { box, icosphere, lathe, toBuffers } = require('./meshes.js');
const { randomSource } = require('./random.js');
const { typed } = require('./sections.js');

// A figure kitbashed from `count` bodies at random (seeded): a torso box
// on a base, and limbs pushed through the torso's wall, each reaching from
// within the torso to outside it, some through both walls: boxes, cylinders
// (tilted by up to 17°) and spheres half sunk in. With them, a ball of
// radius 3 in the middle of the torso, to stand free in the cavity of the
// hollowed figure. Meshes as buffers.
function kitbashedFigure(seed, count) {
  const random = randomSource(seed);
  const between = (a, b) => a + (b - a) * random();
  const baseTop = between(5, 8);
  const half = [between(8, 12), between(8, 12)];
  const torsoTop = baseTop + between(34, 44);
  const bodies = [
    box([0, 0, 0], [60, 60, baseTop]),
    box([30 - half[0], 30 - half[1], baseTop - 1], [30 + half[0], 30 + half[1], torsoTop]),
  ];
  while (bodies.length < count) {
    // A side of the torso (axis a, outward sign), a point on it, and how far
    // the limb reaches in from it and out of it.
    const a = random() < 0.5 ? 0 : 1;
    const sign = random() < 0.5 ? -1 : 1;
    const wallAt = 30 + sign * half[a];
    const across = 30 + between(-0.7, 0.7) * half[1 - a];
    const z = between(baseTop + 9, torsoTop - 7);
    const through = random() < 0.3;
    const inward = through ? 2 * half[a] + between(1, 6) : between(3, 9);
    const outward = between(2, 14);
    const kind = Math.floor(3 * random());
    if (kind === 0) {
      const [w, h] = [between(2, 7), between(2, 7)];
      const lo = [0, 0, z - h / 2];
      const hi = [0, 0, z + h / 2];
      [lo[1 - a], hi[1 - a]] = [across - w / 2, across + w / 2];
      const ends = [wallAt - sign * inward, wallAt + sign * outward];
      [lo[a], hi[a]] = [Math.min(...ends), Math.max(...ends)];
      bodies.push(box(lo, hi));
    } else if (kind === 1) {
      // A cylinder along Z, laid along the limb's axis, its foot at the
      // limb's inner end.
      const length = inward + outward;
      const r = between(1.5, 3.5);
      const cylinder = typed(lathe([[0, 0], [r, 0], [r, length], [0, length]], 24));
      const tilt = between(-0.3, 0.3);
      const direction = [0, 0, Math.sin(tilt)];
      direction[a] = sign * Math.cos(tilt);
      const start = [0, 0, z - direction[2] * inward];
      start[a] = wallAt - direction[a] * inward;
      start[1 - a] = across;
      bodies.push(alongAxis(cylinder, direction, start));
    } else {
      const centre = [0, 0, z];
      const r = between(2.5, 5);
      centre[a] = wallAt + sign * between(-0.6, 0.6) * r;
      centre[1 - a] = across;
      bodies.push(moved(icosphere(r, 2), centre));
    }
  }
  return { bodies, ball: moved(icosphere(3, 2), [30, 30, (baseTop + torsoTop) / 2]) };
}

// The mesh (buffers) moved by `shift`.
const moved = (mesh, shift) => shifted(mesh, shift)[0];

// The mesh (typed arrays), its Z axis turned onto the unit `direction` and
// its origin moved to `start`.
function alongAxis({ positions, indices }, direction, start) {
  // An orthonormal frame (u, v, direction), right-handed.
  const helper = Math.abs(direction[2]) < 0.9 ? [0, 0, 1] : [1, 0, 0];
  const cross = (p, q) => [p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2], p[0] * q[1] - p[1] * q[0]];
  const unit = (p) => p.map((c) => c / Math.hypot(...p));
  const u = unit(cross(helper, direction));
  const v = cross(direction, u);
  const placed = new Float32Array(positions.length);
  for (let i = 0; i < positions.length; i += 3) {
    const [x, y, z] = positions.subarray(i, i + 3);
    for (let axis = 0; axis < 3; ++axis) {
      placed[i + axis] = start[axis] + x * u[axis] + y * v[axis] + z * direction[axis];
    }
  }
  return toBuffers(placed, indices);
}

// A body as downloaded files have it when one of its parts is cracked:
// triangle t of the mesh missing, turned over, or split at the middle of its
// edge from its 2nd to its 3rd corner while the triangle across that edge
// stays whole (a T-junction: the surface is closed, but its edges do not
// match); or, as a body of several parts saved unwelded or with a facet of
// two equal corners leaves it, the faces around the 1st corner of triangle
// t given their own copies of their corners (a seam around them, its two
// sides at the same positions in different vertex rows), or a face added
// on the edge from its 1st to its 2nd corner, that corner twice ((a, b, b),
// what the STL load makes of such a facet).
const defects = {
  open: (mesh, t) => withTriangles(mesh, (triangles) => triangles.splice(t, 1)),
  turned: (mesh, t) => withTriangles(mesh, (triangles) => triangles[t].reverse()),
  tJunction: (mesh, t) => {
    const positions = Array.from(new Float32Array(mesh.position));
    const middle = positions.length / 3;
    const [a, b, c] = new Int32Array(mesh.index).subarray(3 * t, 3 * t + 3);
    for (let axis = 0; axis < 3; ++axis) positions.push((positions[3 * b + axis] + positions[3 * c + axis]) / 2);
    return withTriangles({ ...mesh, position: Float32Array.from(positions).buffer },
      (triangles) => triangles.splice(t, 1, [a, b, middle], [a, middle, c]));
  },
  unwelded: (mesh, t) => withTriangles(mesh, (triangles, positions) => {
    const corner = triangles[t][0];
    const copies = new Map();
    const copy = (v) => {
      if (!copies.has(v)) copies.set(v, positions.push(...positions.slice(3 * v, 3 * v + 3)) / 3 - 1);
      return copies.get(v);
    };
    for (const triangle of triangles.filter((corners) => corners.includes(corner))) {
      triangle.splice(0, 3, ...triangle.map(copy));
    }
  }),
  equalCorners: (mesh, t) => withTriangles(mesh, (triangles) => {
    const [a, b] = triangles[t];
    triangles.push([a, b, b]);
  }),
};

// The mesh with its list of triangles (corner triples) changed by `change`,
// which may add vertices to the list of positions (x, y, z after one
// another) it is given with them.
function withTriangles({ position, index }, change) {
  const corners = new Int32Array(index);
  const triangles = Array.from({ length: corners.length / 3 }, (_, t) => [...corners.subarray(3 * t, 3 * t + 3)]);
  const positions = Array.from(new Float32Array(position));
  change(triangles, positions);
  return toBuffers(positions, triangles.flat());
}

// The npm bunny, 4 times its size, turned to stand on its feet on z = 0.
function standingBunny() {
  const bunny = require('bunny');
  const positions = bunny.positions.flatMap(([x, y, z]) => [4 * x, -4 * z, 4 * y]);
  const lowest = Math.min(...positions.filter((_, i) => i % 3 === 2));
  return toBuffers(positions.map((v, i) => (i % 3 === 2 ? v - lowest : v)), bunny.cells.flat());
}

// Shifted copies of a mesh: each one moved by its own [dx, dy, dz].
function shifted(mesh, ...shifts) {
  return shifts.map((shift) => {
    const positions = new Float32Array(mesh.position.slice(0));
    for (let v = 0; v < positions.length; ++v) positions[v] += shift[v % 3];
    return { position: positions.buffer, index: mesh.index };
  });
}

module.exports = { kitbashedFigure, moved, shifted, alongAxis, defects, withTriangles, standingBunny };
