'use strict';
// Checks of drain holes shared by the hole tests, computed from the meshes
// alone: the signed volume, closed and consistent orientation, the faces
// along a hole's axis and the hits of lines parallel to it, and what a hole
// changed along a grid of such lines over its section.
const assert = require('node:assert/strict');

const corner = ({ positions, indices }, t, k) => positions.subarray(3 * indices[3 * t + k], 3 * indices[3 * t + k] + 3);

// Signed volume: the tetrahedra of the faces with the origin. (Flat loops:
// the hollowed models hold hundreds of thousands of faces.)
function volumeOf({ positions: p, indices }) {
  let sum = 0;
  for (let i = 0; i < indices.length; i += 3) {
    const [a, b, c] = [3 * indices[i], 3 * indices[i + 1], 3 * indices[i + 2]];
    sum += p[a] * (p[b + 1] * p[c + 2] - p[b + 2] * p[c + 1]) - p[a + 1] * (p[b] * p[c + 2] - p[b + 2] * p[c])
      + p[a + 2] * (p[b] * p[c + 1] - p[b + 1] * p[c]);
  }
  return sum / 6;
}

// Closed and consistently oriented: every directed edge occurs once and so
// does its reverse, and no face repeats a vertex. Each directed edge a -> b
// is keyed by its undirected edge and its sense; sorted, the keys must come
// in pairs of both senses.
const directedKey = (a, b) => 2 * (Math.min(a, b) * 2 ** 26 + Math.max(a, b)) + (a < b ? 0 : 1);

function assertClosedAndOriented({ indices }, what) {
  const keys = new Float64Array(indices.length);
  for (let t = 0; 3 * t < indices.length; ++t) {
    const [i, j, k] = [indices[3 * t], indices[3 * t + 1], indices[3 * t + 2]];
    if (i === j || j === k || k === i) assert.fail(`${what}: face ${t} repeats a vertex`);
    [keys[3 * t], keys[3 * t + 1], keys[3 * t + 2]] = [directedKey(i, j), directedKey(j, k), directedKey(k, i)];
  }
  keys.sort();
  const edge = (key) => {
    const pair = Math.floor(key / 2);
    const [low, high] = [Math.floor(pair / 2 ** 26), pair % 2 ** 26];
    return key % 2 ? `${high}->${low}` : `${low}->${high}`;
  };
  for (let i = 0; i < keys.length; i += 2) {
    if (keys[i] % 2 !== 0 || keys[i + 1] !== keys[i] + 1) {
      assert.fail(`${what}: edge ${edge(keys[i])} occurs more than once or has no reverse`);
    }
  }
}

// The faces of the mesh near the axis (seen along it, within the square of
// half side `reach` around it), ready for rays parallel to it: a corner, both
// edges from it, p = axis x e2 and the determinant e1 . p (faces seen edge-on
// left out), and the box [low0, high0, low1, high1] that holds it seen along
// the axis; the list also holds where it sees from (position, across) and
// the faces by the cells of a grid over the square that their boxes reach.
function facesAlongAxis(mesh, position, axis, reach) {
  const up = perpendicularUp(axis);
  const across = [up, [axis[1] * up[2] - axis[2] * up[1], axis[2] * up[0] - axis[0] * up[2],
    axis[0] * up[1] - axis[1] * up[0]]].map((v) => v.map((c) => c / Math.hypot(...v)));
  // Each vertex seen along the axis, once (the hollowed models hold hundreds
  // of thousands of faces).
  const { positions: q, indices } = mesh;
  const [seen0, seen1] = across.map((d) => {
    const seen = new Float64Array(q.length / 3);
    for (let v = 0; v < seen.length; ++v) {
      seen[v] = (q[3 * v] - position[0]) * d[0] + (q[3 * v + 1] - position[1]) * d[1] + (q[3 * v + 2] - position[2]) * d[2];
    }
    return seen;
  });
  const faces = Object.assign([], { position, across, grid: axisGrid(reach) });
  for (let t = 0; 3 * t < indices.length; ++t) {
    const i = indices[3 * t], j = indices[3 * t + 1], k = indices[3 * t + 2];
    const low0 = Math.min(seen0[i], seen0[j], seen0[k]), high0 = Math.max(seen0[i], seen0[j], seen0[k]);
    if (low0 > reach || high0 < -reach) continue;
    const low1 = Math.min(seen1[i], seen1[j], seen1[k]), high1 = Math.max(seen1[i], seen1[j], seen1[k]);
    if (low1 > reach || high1 < -reach) continue;
    const box = [low0, high0, low1, high1];
    const [a, b, c] = [0, 1, 2].map((k) => corner(mesh, t, k));
    const e1 = [0, 1, 2].map((i) => b[i] - a[i]);
    const e2 = [0, 1, 2].map((i) => c[i] - a[i]);
    const p = [axis[1] * e2[2] - axis[2] * e2[1], axis[2] * e2[0] - axis[0] * e2[2], axis[0] * e2[1] - axis[1] * e2[0]];
    const det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
    if (Math.abs(det) < 1e-12) continue;
    faces.grid.add(faces.length, box);
    faces.push({ a, e1, e2, p, det, box });
  }
  return faces;
}

// Rays are tested against the faces whose boxes, widened by the slack of
// rayHits, reach their cell of a grid of CELLS x CELLS over the square of
// half side `reach`; each cell lists its faces in their order. A ray off the
// grid is tested against every face.
const CELLS = 32;
const SLACK = 1e-3;

function axisGrid(reach) {
  const size = (2 * reach) / CELLS;
  const cells = Array.from({ length: CELLS * CELLS }, () => []);
  const cellOf = (c) => Math.floor((c + reach) / size);
  const range = (low, high) => [Math.max(0, cellOf(low - SLACK)), Math.min(CELLS - 1, cellOf(high + SLACK))];
  return {
    add(face, [low0, high0, low1, high1]) {
      const [first0, last0] = range(low0, high0);
      const [first1, last1] = range(low1, high1);
      for (let i = first0; i <= last0; ++i) {
        for (let j = first1; j <= last1; ++j) cells[i * CELLS + j].push(face);
      }
    },
    // The faces a ray at (x, y) may hit, or null off the grid.
    facesAt(x, y) {
      const [i, j] = [cellOf(x), cellOf(y)];
      return i >= 0 && j >= 0 && i < CELLS && j < CELLS ? cells[i * CELLS + j] : null;
    },
  };
}

// The hits of the ray origin + s * axis (s > 0) with those faces, nearest
// first, each with the sign of the face normal along the axis (< 0 enters).
// Faces whose box seen along the axis lies off the ray by more than a
// micrometre are not tested.
function rayHits(faces, origin, axis) {
  const [x, y] = faces.across.map((d) => [0, 1, 2].reduce((sum, i) => sum + (origin[i] - faces.position[i]) * d[i], 0));
  const hits = [];
  const candidates = faces.grid.facesAt(x, y);
  const count = candidates ? candidates.length : faces.length;
  for (let n = 0; n < count; ++n) {
    const { a, e1, e2, p, det, box } = faces[candidates ? candidates[n] : n];
    if (box[0] > x + SLACK || box[1] < x - SLACK || box[2] > y + SLACK || box[3] < y - SLACK) continue;
    const w = [0, 1, 2].map((i) => origin[i] - a[i]);
    const u = (w[0] * p[0] + w[1] * p[1] + w[2] * p[2]) / det;
    if (u < 0 || u > 1) continue;
    const q = [w[1] * e1[2] - w[2] * e1[1], w[2] * e1[0] - w[0] * e1[2], w[0] * e1[1] - w[1] * e1[0]];
    const v = (axis[0] * q[0] + axis[1] * q[1] + axis[2] * q[2]) / det;
    const s = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / det;
    if (v < 0 || u + v > 1 || s <= 0) continue;
    hits.push({ s, entering: det > 0 });
  }
  return hits.sort((x, y) => x.s - y.s);
}

// The stretches of the line origin + s * axis inside the closed mesh whose
// faces along the axis are `faces` (rayHits), by the parity of its crossings.
// A line through an edge or a vertex meets every face there: crossings of
// one sense at the same place count once.
function solidStretches(faces, origin, axis) {
  const hits = rayHits(faces, origin, axis)
    .filter((hit, i, all) => i === 0 || hit.entering !== all[i - 1].entering || hit.s - all[i - 1].s > 1e-9);
  const stretches = [];
  for (let i = 0; i + 1 < hits.length; i += 2) stretches.push([hits[i].s, hits[i + 1].s]);
  return stretches;
}

// The length of the stretches of `a` outside those of `b`.
const lengthOutside = (a, b) => a.reduce((sum, [a0, a1]) =>
  sum + (a1 - a0) - b.reduce((inB, [b0, b1]) => inB + Math.max(0, Math.min(a1, b1) - Math.max(a0, b0)), 0), 0);

// What a hole changed, along a grid of lines parallel to its axis over its
// section and a margin around it, each from 100 mm before the hole's
// position: per line its place across the axis, the material removed, the
// air turned solid, and the wall (the first solid stretch before the hole
// that ends beyond its position). `before` is the closed mesh before the
// hole, or a function giving the solid stretches of a line (origin, axis)
// before it; `after` is the closed mesh after it.
function holeChanges(before, after, { position, axis, radius }) {
  const up = perpendicularUp(axis);
  const e1 = up.map((c) => c / Math.hypot(...up));
  const e0 = [axis[1] * e1[2] - axis[2] * e1[1], axis[2] * e1[0] - axis[0] * e1[2], axis[0] * e1[1] - axis[1] * e1[0]];
  const reach = 1.25 * radius;
  const stretchesOf = (mesh) => {
    const near = facesAlongAxis(mesh, position, axis, reach);
    return (origin) => solidStretches(near, origin, axis);
  };
  const [was, is] = [typeof before === 'function' ? before : stretchesOf(before), stretchesOf(after)];
  const steps = 30;
  const cell = (2 * reach) / steps;
  const lines = [];
  for (let i = 0; i < steps; ++i) {
    for (let j = 0; j < steps; ++j) {
      const [x, y] = [-reach + (i + 0.5) * cell, -reach + (j + 0.5) * cell];
      const origin = [0, 1, 2].map((k) => position[k] - 100 * axis[k] + x * e0[k] + y * e1[k]);
      const [wasSolid, isSolid] = [was(origin, axis), is(origin)];
      const wall = wasSolid.find(([, exit]) => exit > 100);
      lines.push({ x, y, removed: lengthOutside(wasSolid, isSolid) * cell * cell,
        added: lengthOutside(isSolid, wasSolid) * cell * cell, wall: wall ? (wall[1] - wall[0]) * cell * cell : 0 });
    }
  }
  return lines;
}

// The sums over those lines: the material removed inside and outside the
// section of radius r (the regular 32-gon), the air turned solid, and the
// wall inside the section.
function changesFor(lines, r) {
  const inscribed = r * Math.cos(Math.PI / 32);
  const sums = { removed: 0, removedOutside: 0, added: 0, wall: 0 };
  for (const { x, y, removed, added, wall } of lines) {
    const angle = Math.atan2(y, x);
    const mid = (Math.floor(angle / ((2 * Math.PI) / 32)) + 0.5) * ((2 * Math.PI) / 32);
    const inside = Math.hypot(x, y) * Math.cos(angle - mid) <= inscribed;
    sums[inside ? 'removed' : 'removedOutside'] += removed;
    sums.added += added;
    if (inside) sums.wall += wall;
  }
  return sums;
}

// An up vector across the axis: z, or y for an axis near z, less its part
// along the axis.
function perpendicularUp(axis) {
  const up = Math.abs(axis[2]) < 0.9 ? [0, 0, 1] : [0, 1, 0];
  const along = up[0] * axis[0] + up[1] * axis[1] + up[2] * axis[2];
  return up.map((u, i) => u - along * axis[i]);
}

const vector = ([x, y, z]) => ({ x, y, z });

// Holes of radius `radius` along the inward normal at the points that the ray pick
// finds from a grid of rays along each axis, both ways, and straight up at
// the points picked from below (where drain holes usually go).
function pickedHoles(geometry, model, perSide, radius) {
  const positions = new Float32Array(model.position);
  const low = [0, 1, 2].map((k) => Math.min(...positions.filter((_, i) => i % 3 === k)));
  const high = [0, 1, 2].map((k) => Math.max(...positions.filter((_, i) => i % 3 === k)));
  const holes = [];
  for (const along of [0, 1, 2]) {
    const [a, b] = [0, 1, 2].filter((k) => k !== along);
    for (const sense of [1, -1]) {
      for (let i = 0; i < perSide; ++i) {
        for (let j = 0; j < perSide; ++j) {
          const origin = [0, 0, 0];
          origin[a] = low[a] + ((i + 0.5) / perSide) * (high[a] - low[a]);
          origin[b] = low[b] + ((j + 0.5) / perSide) * (high[b] - low[b]);
          origin[along] = sense > 0 ? low[along] - 10 : high[along] + 10;
          const direction = [0, 0, 0].toSpliced(along, 1, sense);
          const pick = geometry.rayIntersectFirst(model.position, model.index, false, vector(origin), vector(direction), 0);
          if (!pick.intersected || pick.backface) continue;
          const position = Array.from(pick.position);
          holes.push({ position, axis: Array.from(pick.normal, (c) => -c), radius });
          if (along === 2 && sense > 0) holes.push({ position, axis: [0, 0, 1], radius });
        }
      }
    }
  }
  return holes;
}

// The mesh a queued call answered (vertices and indices as Node buffers), as
// typed arrays of its own.
const typedCopy = (buffer, Type) =>
  new Type(buffer.buffer.slice(buffer.byteOffset, buffer.byteOffset + buffer.byteLength));
const meshOf = (result) => ({
  positions: typedCopy(result.vertices, Float32Array),
  indices: typedCopy(result.indices, Int32Array),
});

module.exports = {
  assertClosedAndOriented, changesFor, corner, facesAlongAxis, holeChanges, lengthOutside, meshOf, perpendicularUp,
  pickedHoles, rayHits, solidStretches, volumeOf,
};
