'use strict';
// Shared by the planar cut's JS tests: rigid model matrices, oracles computed
// from the input alone (the area of a section by a horizontal plane), the
// generated models, and the first calls of a cut.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { loadAddon, runQueued } = require('../../support/addons.js');
const { binaryStl } = require('../../support/admesh.js');
const { toBuffers } = require('../../support/meshes.js');

const volcore = loadAddon('volcore');

// The rigid motion of the unit quaternion (w, x, y, z) (normalised here)
// followed by the shift t, column-major.
function quaternionMotion([w, x, y, z], t) {
  const n = Math.hypot(w, x, y, z);
  [w, x, y, z] = [w / n, x / n, y / n, z / n];
  return [
    1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y), 0,
    2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x), 0,
    2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y), 0,
    ...t, 1,
  ];
}
// Positions (float32 buffer) placed by a matrix, in double precision.
function placed(position, m) {
  const p = new Float32Array(position);
  const out = new Float64Array(p.length);
  for (let i = 0; i < p.length; i += 3) {
    for (let r = 0; r < 3; ++r) out[i + r] = m[r] * p[i] + m[4 + r] * p[i + 1] + m[8 + r] * p[i + 2] + m[12 + r];
  }
  return out;
}

const corner = (p, i) => [p[3 * i], p[3 * i + 1], p[3 * i + 2]];
const sub = (a, b) => [a[0] - b[0], a[1] - b[1], a[2] - b[2]];
const cross = (a, b) => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
const dot = (a, b) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const lerp = (a, b, s) => a.map((x, i) => x + s * (b[i] - x));

// Area of the section of the closed surface (p, f) by the plane z = h.
function sectionArea(p, f, h) {
  let twice = 0;
  for (let t = 0; t < f.length; t += 3) {
    const points = [];
    for (let k = 0; k < 3; ++k) {
      const a = corner(p, f[t + k]);
      const b = corner(p, f[t + ((k + 1) % 3)]);
      if ((a[2] >= h) !== (b[2] >= h)) points.push(lerp(a, b, (h - a[2]) / (b[2] - a[2])));
    }
    if (points.length !== 2) continue;
    let [a, b] = points;
    const normal = cross(sub(corner(p, f[t + 1]), corner(p, f[t])), sub(corner(p, f[t + 2]), corner(p, f[t])));
    // Along z × normal.
    if (dot(sub(b, a), [-normal[1], normal[0], 0]) < 0) [a, b] = [b, a];
    twice += a[0] * b[1] - a[1] * b[0];
  }
  return twice / 2;
}

function signedVolume(p, f) {
  let volume = 0;
  for (let t = 0; t < f.length; t += 3) {
    volume += dot(corner(p, f[t]), cross(corner(p, f[t + 1]), corner(p, f[t + 2]))) / 6;
  }
  return volume;
}

// Each directed edge a -> b as the number a * EDGE_BASE + b (meshes hold
// fewer than 2^26 vertices), and the edge b -> a of such a number.
const EDGE_BASE = 2 ** 26;
const reversedEdge = (key) => (key % EDGE_BASE) * EDGE_BASE + Math.floor(key / EDGE_BASE);

// The directed edges of the faces f as numbers, sorted, so that the uses of
// one edge lie together. (Numbers sorted in a typed array: the cut parts hold
// hundreds of thousands of faces.)
function sortedDirectedEdges(f) {
  const keys = new Float64Array(f.length);
  for (let t = 0; t < f.length; t += 3) {
    keys[t] = f[t] * EDGE_BASE + f[t + 1];
    keys[t + 1] = f[t + 1] * EDGE_BASE + f[t + 2];
    keys[t + 2] = f[t + 2] * EDGE_BASE + f[t];
  }
  return keys.sort();
}

// How many times the edge `key` occurs in the sorted edges.
function usesOf(sorted, key) {
  let [low, high] = [0, sorted.length];
  while (low < high) {
    const middle = (low + high) >> 1;
    if (sorted[middle] < key) low = middle + 1;
    else high = middle;
  }
  let end = low;
  while (end < sorted.length && sorted[end] === key) ++end;
  return end - low;
}

// How many times each directed edge of the faces f is used, by its number.
function directedEdgeCounts(f) {
  const sorted = sortedDirectedEdges(f);
  const edges = new Map();
  for (let i = 0; i < sorted.length;) {
    let end = i + 1;
    while (end < sorted.length && sorted[end] === sorted[i]) ++end;
    edges.set(sorted[i], end - i);
    i = end;
  }
  return edges;
}

// Directed edges that are not met exactly once by the opposite edge (and
// edges used twice the same way): 0 for a closed, consistently oriented mesh.
function unpairedEdges(f) {
  const sorted = sortedDirectedEdges(f);
  let unpaired = 0;
  for (let i = 0; i < sorted.length;) {
    let end = i + 1;
    while (end < sorted.length && sorted[end] === sorted[i]) ++end;
    if (end - i !== 1 || usesOf(sorted, reversedEdge(sorted[i])) !== 1) ++unpaired;
    i = end;
  }
  return unpaired;
}

const floats = (buffer) => new Float32Array(buffer.buffer, buffer.byteOffset, buffer.length / 4);
const ints = (buffer) => new Int32Array(buffer.buffer, buffer.byteOffset, buffer.length / 4);

// A horizontal square plane mesh at height h, facing up, far beyond the models.
const horizontalPlane = (h) => toBuffers([-500, -500, h, 500, -500, h, 500, 500, h, -500, 500, h], [0, 1, 2, 0, 2, 3]);

async function succeed(geometry, method, ...args) {
  const { result, progress } = await runQueued(geometry, method, ...args);
  assert.equal(result.success, true, result.error);
  assert.deepEqual(progress, []);
  return result;
}

// Initialises a cut of the mesh under its model matrix and sets the plane
// z = h (world); returns the Geometry.
async function startCut(mesh, matrix, h) {
  const geometry = new volcore.Geometry();
  await succeed(geometry, 'planarCutInitialisation', mesh.position, mesh.index, matrix, false, null, null, null);
  const plane = horizontalPlane(h);
  await succeed(geometry, 'planarCutSetPlane', plane.position, plane.index);
  return geometry;
}

// The surface of a set of unit voxels (filled(x, y, z) on the grid [0, n)³),
// faces outward, vertices shared at the grid points: closed wherever no two
// voxels meet at an edge alone.
function voxelSurface(n, filled) {
  const positions = [];
  const indices = [];
  const vertexOf = new Map();
  const vertex = (x, y, z) => {
    const key = `${x},${y},${z}`;
    if (!vertexOf.has(key)) {
      vertexOf.set(key, positions.length / 3);
      positions.push(x, y, z);
    }
    return vertexOf.get(key);
  };
  const inside = (x, y, z) => x >= 0 && y >= 0 && z >= 0 && x < n && y < n && z < n && filled(x, y, z);
  for (let x = 0; x < n; ++x) {
    for (let y = 0; y < n; ++y) {
      for (let z = 0; z < n; ++z) {
        if (!inside(x, y, z)) continue;
        for (let axis = 0; axis < 3; ++axis) {
          for (const step of [-1, 1]) {
            const cell = [x, y, z];
            const next = cell.slice();
            next[axis] += step;
            if (inside(...next)) continue;
            // The face's corners counter-clockwise seen from outside.
            const u = (axis + 1) % 3;
            const v = (axis + 2) % 3;
            const base = cell.slice();
            if (step > 0) base[axis] += 1;
            const at = (du, dv) => {
              const q = base.slice();
              q[u] += du;
              q[v] += dv;
              return vertex(...q);
            };
            const quad = step > 0 ? [at(0, 0), at(1, 0), at(1, 1), at(0, 1)] : [at(0, 0), at(0, 1), at(1, 1), at(1, 0)];
            indices.push(quad[0], quad[1], quad[2], quad[0], quad[2], quad[3]);
          }
        }
      }
    }
  }
  return toBuffers(positions, indices);
}

// A UV sphere with one vertex at each pole.
function uvSphere(r, nu, nv) {
  const positions = [0, 0, -r];
  for (let j = 1; j < nv; ++j) {
    const phi = Math.PI * (j / nv - 0.5);
    for (let i = 0; i < nu; ++i) {
      const theta = (2 * Math.PI * i) / nu;
      positions.push(r * Math.cos(phi) * Math.cos(theta), r * Math.cos(phi) * Math.sin(theta), r * Math.sin(phi));
    }
  }
  positions.push(0, 0, r);
  const top = positions.length / 3 - 1;
  const ring = (j, i) => 1 + (j - 1) * nu + (i % nu);
  const indices = [];
  for (let i = 0; i < nu; ++i) {
    indices.push(0, ring(1, i + 1), ring(1, i), top, ring(nv - 1, i), ring(nv - 1, i + 1));
    for (let j = 1; j + 1 < nv; ++j) {
      indices.push(ring(j, i), ring(j, i + 1), ring(j + 1, i + 1), ring(j, i), ring(j + 1, i + 1), ring(j + 1, i));
    }
  }
  return toBuffers(positions, indices);
}

const unit = (a) => a.map((x) => x / Math.hypot(...a));
const add = (a, b) => a.map((x, i) => x + b[i]);
const scale = (a, s) => a.map((x) => x * s);

// A square plane mesh of half side `half` around `point`, facing `normal`.
function planeMesh(point, normal, half) {
  const n = unit(normal);
  const seed = Math.abs(n[0]) < 0.6 ? [1, 0, 0] : [0, 1, 0];
  const u = unit(cross(seed, n));
  const v = cross(n, u);
  const corners = [[-1, -1], [1, -1], [1, 1], [-1, 1]].map(([a, b]) => add(point, add(scale(u, a * half), scale(v, b * half))));
  return toBuffers(corners.flat(), [0, 1, 2, 0, 2, 3]);
}

// One queued call, answered with its result object, without the collection
// that runQueued forces after each start under --expose-gc (tables make
// thousands of calls).
function call(geometry, method, ...args) {
  return new Promise((resolve, reject) => {
    const started = geometry[method](...args, resolve, () => {});
    if (started !== null) reject(new Error(`${method} did not start: ${started}`));
  });
}

// The volume of the closed surface (p, f) on the side of the plane its
// normal n points to: the tetrahedra from a point of the plane to the pieces
// of the triangles on that side (the section closing them adds nothing).
function volumeAbove(p, f, point, n) {
  const distance = (q) => dot(sub(q, point), n);
  let volume = 0;
  for (let t = 0; t < f.length; t += 3) {
    const corners = [0, 1, 2].map((k) => corner(p, f[t + k]));
    const piece = [];
    for (let k = 0; k < 3; ++k) {
      const [a, b] = [corners[k], corners[(k + 1) % 3]];
      const [da, db] = [distance(a), distance(b)];
      if (da >= 0) piece.push(a);
      if ((da >= 0) !== (db >= 0)) piece.push(a.map((x, i) => x + (da / (da - db)) * (b[i] - x)));
    }
    for (let k = 1; k + 1 < piece.length; ++k) {
      const [a, b, c] = [piece[0], piece[k], piece[k + 1]].map((q) => sub(q, point));
      volume += dot(a, cross(b, c)) / 6;
    }
  }
  return volume;
}

// Cuts the mesh, placed by the matrix, by the plane on a new Geometry.
// Resolves with the caps count and the parts, or with the error of the first
// call that failed.
async function cutOnce(mesh, plane, matrix = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]) {
  const geometry = new volcore.Geometry();
  const init = await call(geometry, 'planarCutInitialisation', mesh.position, mesh.index, matrix, false, null, null, null);
  assert.equal(init.success, true, init.error);
  const set = await call(geometry, 'planarCutSetPlane', plane.position, plane.index);
  assert.equal(set.success, true, set.error);
  const caps = await call(geometry, 'planarCutUpdateMeshCaps');
  if (!caps.success) return { error: caps.error };
  const result = await call(geometry, 'planarCutGetResultingMeshes', false, false);
  if (!result.success) return { error: result.error };
  const parts = result.meshes.map((mesh) => ({ positions: floats(mesh.vertices), indices: ints(mesh.indices) }));
  return { count: caps.count, parts };
}

// The signed volumes of the parts on each side; every part closed by index
// and lying on one side.
function sideVolumes(where, parts, point, n) {
  const sides = { above: 0, below: 0 };
  for (const [k, part] of parts.entries()) {
    assert.equal(unpairedEdges(part.indices), 0, `${where}, part ${k}: not closed`);
    const heights = Array.from({ length: part.positions.length / 3 }, (_, v) => dot(sub(corner(part.positions, v), point), n));
    const [low, high] = [Math.min(...heights), Math.max(...heights)];
    assert.ok(low >= -1e-4 || high <= 1e-4, `${where}, part ${k}: across the plane (${low}, ${high})`);
    sides[high > -low ? 'above' : 'below'] += signedVolume(part.positions, part.indices);
  }
  return sides;
}

// The mesh load reads from a file, as ArrayBuffers.
async function loadFile(file) {
  const { result } = await runQueued(new volcore.Geometry(), 'load', file, false, 0);
  assert.equal(result.success, true, `${file}: ${result.error}`);
  const copy = (buffer) => buffer.buffer.slice(buffer.byteOffset, buffer.byteOffset + buffer.byteLength);
  return { position: copy(result.vertices), index: copy(result.indices) };
}

// The mesh as load reads it back from a binary STL: bodies sharing corners
// are welded there, and edges they share hold more than two triangles.
async function throughStl(mesh) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'volcore-bodies-'));
  try {
    const file = path.join(dir, 'bodies.stl');
    fs.writeFileSync(file, binaryStl({ positions: new Float32Array(mesh.position), indices: new Int32Array(mesh.index) }));
    return await loadFile(file);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

module.exports = {
  volcore, quaternionMotion, placed, corner, sub, cross, dot, lerp, sectionArea, floats, ints, horizontalPlane, succeed,
  startCut, voxelSurface, uvSphere, signedVolume, directedEdgeCounts, reversedEdge, unpairedEdges, unit, add, scale,
  planeMesh, call, volumeAbove, cutOnce, sideVolumes, loadFile, throughStl,
};
