'use strict';
// Models and placements for the support tests, and the checks every support
// must pass whatever the model: generated solids (a one-shell T, an E-shaped
// shelf, an arch, each one closed shell), the `bunny` dev dependency and, when
// PrusaSlicer is installed, its low-poly bunny; column-major placement
// matrices; and a brute-force oracle over every triangle along each support's
// own vertical line.
const fs = require('node:fs');
const { box, toBuffers } = require('../../support/meshes.js');

const f32 = Math.fround;

// ---- Placements (column-major 4 x 4, as the calls take them) --------------

// a · b: applying the product applies b first.
function multiply(a, b) {
  const product = new Array(16).fill(0);
  for (let c = 0; c < 4; ++c) {
    for (let r = 0; r < 4; ++r) {
      for (let k = 0; k < 4; ++k) product[4 * c + r] += a[4 * k + r] * b[4 * c + k];
    }
  }
  return product;
}

const radians = (degrees) => (degrees * Math.PI) / 180;
const translate = ([x, y, z]) => [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1];
const scale = ([x, y, z]) => [x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1];

function rotateX(degrees) {
  const [c, s] = [Math.cos(radians(degrees)), Math.sin(radians(degrees))];
  return [1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1];
}

function rotateY(degrees) {
  const [c, s] = [Math.cos(radians(degrees)), Math.sin(radians(degrees))];
  return [c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1];
}

// Several matrices applied right to left: chain(a, b, c) applies c first.
const chain = (...matrices) => matrices.reduce((product, m) => multiply(product, m));

// The vertices of a mesh as the engine places them: m × (p, 1) in float32.
function placedVertices(mesh, matrix) {
  const positions = new Float32Array(mesh.position);
  const m = matrix.map(f32);
  const rows = [];
  for (let v = 0; v < positions.length / 3; ++v) {
    const [x, y, z] = positions.subarray(3 * v, 3 * v + 3);
    rows.push([0, 1, 2].map((r) => f32(f32(f32(f32(m[r] * x) + f32(m[4 + r] * y)) + f32(m[8 + r] * z)) + m[12 + r])));
  }
  return rows;
}

// The matrix followed by the lift that puts the placed model's lowest point
// at `height` (0: standing on the plate).
function liftedTo(mesh, matrix, height) {
  const lowest = Math.min(...placedVertices(mesh, matrix).map((p) => p[2]));
  return multiply(translate([0, 0, height - lowest]), matrix);
}

// ---- Generated solids -----------------------------------------------------

// Triangles (index triples, counter-clockwise) of a simple polygon given
// counter-clockwise, by ear clipping.
function triangulate(points) {
  const cross = (o, a, b) => (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
  const left = points.map((_, k) => k);
  const triangles = [];
  while (left.length > 3) {
    const ear = left.findIndex((_, k) => {
      const [a, b, c] = [-1, 0, 1].map((d) => left[(k + d + left.length) % left.length]);
      if (cross(points[a], points[b], points[c]) <= 0) return false;
      return left.every((v) => [a, b, c].includes(v) || cross(points[a], points[b], points[v]) < 0 ||
        cross(points[b], points[c], points[v]) < 0 || cross(points[c], points[a], points[v]) < 0);
    });
    if (ear < 0) throw new Error('no ear: the polygon is not simple and counter-clockwise');
    triangles.push([-1, 0, 1].map((d) => left[(ear + d + left.length) % left.length]));
    left.splice(ear, 1);
  }
  triangles.push(left);
  return triangles;
}

// One closed shell: a profile of (x, z) points, counter-clockwise with z up,
// swept along y from 0 to `depth`; every triangle looks outward.
function extruded(profile, depth) {
  const n = profile.length;
  const positions = [...profile.flatMap(([x, z]) => [x, 0, z]), ...profile.flatMap(([x, z]) => [x, depth, z])];
  const indices = [];
  for (let k = 0; k < n; ++k) {
    const [a, b] = [k, (k + 1) % n];
    indices.push(a, n + a, n + b, a, n + b, b);
  }
  for (const [a, b, c] of triangulate(profile)) indices.push(a, b, c, n + a, n + c, n + b);
  return toBuffers(positions, indices);
}

// A 40 × 10 × 4 beam on a 10 × 10 × 20 stem, one shell.
const oneShellT = () =>
  extruded([[15, 0], [25, 0], [25, 20], [40, 20], [40, 24], [0, 24], [0, 20], [15, 20]], 10);

// A 30 high, 5 thick wall with three 4 thick shelves reaching 25 out, 20 deep.
const eShelf = () => extruded([[0, 0], [25, 0], [25, 4], [5, 4], [5, 13], [25, 13], [25, 17], [5, 17], [5, 26],
  [25, 26], [25, 30], [0, 30]], 20);

// A 30 × 20 block with a half-round opening of radius 10 through its foot.
function arch() {
  const arc = Array.from({ length: 25 }, (_, k) => {
    const angle = Math.PI - (Math.PI * k) / 24;
    return [15 + 10 * Math.cos(angle), 10 * Math.sin(angle)];
  });
  return extruded([[0, 0], ...arc, [30, 0], [30, 20], [0, 20]], 10);
}

// A UV sphere of radius r with single-vertex poles, every triangle looking out.
function uvSphere(r, segments = 32, rings = 16) {
  const positions = [0, 0, r, 0, 0, -r];
  for (let j = 1; j < rings; ++j) {
    const polar = (Math.PI * j) / rings;
    for (let i = 0; i < segments; ++i) {
      const azimuth = (2 * Math.PI * i) / segments;
      positions.push(r * Math.sin(polar) * Math.cos(azimuth), r * Math.sin(polar) * Math.sin(azimuth),
        r * Math.cos(polar));
    }
  }
  const at = (i, j) => {
    if (j === 0) return 0;
    if (j === rings) return 1;
    return 2 + (j - 1) * segments + (i % segments);
  };
  const indices = [];
  for (let j = 0; j < rings; ++j) {
    for (let i = 0; i < segments; ++i) {
      if (j !== 0) indices.push(at(i, j), at(i, j + 1), at(i + 1, j));
      if (j !== rings - 1) indices.push(at(i + 1, j), at(i, j + 1), at(i + 1, j + 1));
    }
  }
  return toBuffers(positions, indices);
}

// The `bunny` dev dependency (about 10 units tall, +Y up), scaled.
function npmBunny(factor = 1) {
  const { positions, cells } = require('bunny');
  return toBuffers(positions.flat().map((c) => factor * c), cells.flat());
}

const PRUSA_BUNNY = '/usr/share/PrusaSlicer/shapes/bunny.stl';

// PrusaSlicer's low-poly bunny, its binary STL welded on equal corners; null
// when PrusaSlicer's shapes are not installed.
function prusaBunny() {
  if (!fs.existsSync(PRUSA_BUNNY)) return null;
  const bytes = fs.readFileSync(PRUSA_BUNNY);
  const count = bytes.readUInt32LE(80);
  const ids = new Map();
  const positions = [];
  const indices = [];
  for (let t = 0; t < count; ++t) {
    for (let k = 0; k < 3; ++k) {
      const at = 84 + 50 * t + 12 + 12 * k;
      const corner = [0, 4, 8].map((o) => bytes.readFloatLE(at + o));
      const key = corner.join(',');
      if (!ids.has(key)) {
        ids.set(key, positions.length / 3);
        positions.push(...corner);
      }
      indices.push(ids.get(key));
    }
  }
  return toBuffers(positions, indices);
}

// ---- The oracle -------------------------------------------------------------

const TOLERANCE = 0.0025;

// The placed triangles of a mesh: corners and the z of their normal's
// direction, twice the signed area seen from above (> 0: looking up).
function placedTriangles(mesh, matrix) {
  const rows = placedVertices(mesh, matrix);
  const indices = new Int32Array(mesh.index);
  const triangles = [];
  for (let t = 0; t < indices.length; t += 3) {
    const [a, b, c] = [0, 1, 2].map((k) => rows[indices[t + k]]);
    const area = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
    triangles.push({ a, b, c, area, corners: [indices[t], indices[t + 1], indices[t + 2]] });
  }
  return triangles;
}

// Where the vertical line through (x, y) crosses the triangles: every
// crossing with its height and whether the face looks up, and whether the
// line passes strictly inside the face (not along an edge or a corner).
function crossings(triangles, x, y) {
  const found = [];
  for (const { a, b, c, area } of triangles) {
    if (Math.abs(area) < 1e-12) continue;  // seen edge-on
    const u = ((b[0] - x) * (c[1] - y) - (b[1] - y) * (c[0] - x)) / area;
    const v = ((c[0] - x) * (a[1] - y) - (c[1] - y) * (a[0] - x)) / area;
    const w = 1 - u - v;
    const margin = 1e-6;
    if (u < -margin || v < -margin || w < -margin) continue;
    found.push({ z: u * a[2] + v * b[2] + w * c[2], up: area > 0, strict: u > margin && v > margin && w > margin });
  }
  return found;
}

// What is wrong with one support, or null: the tip above the base, on a face
// looking down; the base on the plate or on a face looking up; no face
// crossed between them.
function supportFault(triangles, tip, base) {
  if (base.x !== tip.x || base.y !== tip.y) return 'the base is not under the tip';
  if (!(tip.z > base.z)) return 'the tip is not above the base';
  const line = crossings(triangles, tip.x, tip.y);
  if (!line.some(({ z, up }) => !up && Math.abs(z - tip.z) <= TOLERANCE)) return 'the tip is on no face looking down';
  if (base.z !== 0 && !line.some(({ z, up }) => up && Math.abs(z - base.z) <= TOLERANCE)) {
    return 'the base is on no face looking up';
  }
  const through = line.find(({ z, strict }) => strict && z > base.z + TOLERANCE && z < tip.z - TOLERANCE);
  return through ? `it crosses the model at ${through.z}` : null;
}

// The overhang regions of the placed triangles: faces whose normal lies
// within 90 - angle degrees of straight down, joined through shared edges.
function overhangRegions(triangles, angle) {
  const limit = Math.cos(radians(90 - angle)) - 1e-6;
  const areas = triangles.map(({ a, b, c }) => {
    const u = [b[0] - a[0], b[1] - a[1], b[2] - a[2]];
    const v = [c[0] - a[0], c[1] - a[1], c[2] - a[2]];
    const n = [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]];
    const length = Math.hypot(...n);
    return length > 0 && -n[2] / length >= limit ? length / 2 : 0;
  });
  const parent = triangles.map((_, t) => t);
  const find = (t) => (parent[t] === t ? t : (parent[t] = find(parent[t])));
  const edges = new Map();
  triangles.forEach(({ corners }, t) => {
    if (areas[t] === 0) return;
    for (let k = 0; k < 3; ++k) {
      const [p, q] = [corners[k], corners[(k + 1) % 3]];
      const key = p < q ? `${p},${q}` : `${q},${p}`;
      if (edges.has(key)) parent[find(t)] = find(edges.get(key));
      else edges.set(key, t);
    }
  });
  const regions = new Map();
  triangles.forEach((triangle, t) => {
    if (areas[t] === 0) return;
    if (!regions.has(find(t))) regions.set(find(t), { area: 0, triangles: [] });
    const region = regions.get(find(t));
    region.area += areas[t];
    region.triangles.push(triangle);
  });
  return [...regions.values()];
}

const sub = (a, b) => [a[0] - b[0], a[1] - b[1], a[2] - b[2]];
const dot = (a, b) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const distance = (a, b) => Math.hypot(...sub(a, b));

// The closest point of triangle (a, b, c) to p.
function closestOnTriangle(p, a, b, c) {
  const ab = sub(b, a);
  const ac = sub(c, a);
  const ap = sub(p, a);
  const d1 = dot(ab, ap);
  const d2 = dot(ac, ap);
  if (d1 <= 0 && d2 <= 0) return a;
  const bp = sub(p, b);
  const d3 = dot(ab, bp);
  const d4 = dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return b;
  const vc = d1 * d4 - d3 * d2;
  const along = (from, dir, t) => [from[0] + t * dir[0], from[1] + t * dir[1], from[2] + t * dir[2]];
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return along(a, ab, d1 / (d1 - d3));
  const cp = sub(p, c);
  const d5 = dot(ab, cp);
  const d6 = dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return c;
  const vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return along(a, ac, d2 / (d2 - d6));
  const va = d3 * d6 - d5 * d4;
  if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0) return along(b, sub(c, b), (d4 - d3) / (d4 - d3 + (d5 - d6)));
  const denominator = va + vb + vc;
  return along(along(a, ab, vb / denominator), ac, vc / denominator);
}

// The distance from p to the nearest of the given triangles (each [a, b, c]
// of rows), skipping those whose box lies farther than `reach`.
function distanceToTriangles(p, triangles, reach) {
  let best = Infinity;
  for (const corners of triangles) {
    const far = [0, 1, 2].some((k) =>
      Math.min(...corners.map((q) => q[k])) - reach > p[k] || Math.max(...corners.map((q) => q[k])) + reach < p[k]);
    if (!far) best = Math.min(best, distance(p, closestOnTriangle(p, ...corners)));
  }
  return best;
}

// Checks a grid-support result against the placed mesh: every support sound,
// every face of every overhang region of area 2 or more off the plate within
// 1.5 cells of a tip. Returns the faults found, as text.
function gridSupportFaults(mesh, matrix, result, { cell = 5, angle = 45 } = {}) {
  const faults = [];
  if (result.success !== true) return [`the call failed: ${result.error}`];
  if (result.supportPointsTip.length !== result.supportPointsBase.length) return ['tips and bases differ in number'];
  const triangles = placedTriangles(mesh, matrix);
  result.supportPointsTip.forEach((tip, k) => {
    const base = result.supportPointsBase[k];
    const fault = supportFault(triangles, tip, base);
    if (fault) faults.push(`support ${k} from (${tip.x}, ${tip.y}, ${tip.z}) down to ${base.z}: ${fault}`);
  });
  const tips = result.supportPointsTip;
  for (const region of overhangRegions(triangles, angle)) {
    const lowest = Math.min(...region.triangles.flatMap(({ a, b, c }) => [a[2], b[2], c[2]]));
    if (region.area < 2 || lowest <= 1e-3) continue;
    for (const { a, b, c } of region.triangles) {
      const centroid = [0, 1, 2].map((k) => (a[k] + b[k] + c[k]) / 3);
      const nearest = Math.min(...tips.map((t) => Math.hypot(t.x - centroid[0], t.y - centroid[1], t.z - centroid[2])));
      if (!(nearest <= 1.5 * cell)) {
        faults.push(`a face at (${centroid.map((v) => v.toFixed(2))}) of a region of area ${region.area.toFixed(1)} ` +
          `is ${nearest.toFixed(2)} from the nearest tip`);
      }
    }
  }
  return faults;
}

module.exports = {
  multiply, translate, scale, rotateX, rotateY, chain, placedVertices, liftedTo,
  extruded, oneShellT, eShelf, arch, uvSphere, box, npmBunny, prusaBunny,
  placedTriangles, crossings, supportFault, overhangRegions, gridSupportFaults, distanceToTriangles,
};
