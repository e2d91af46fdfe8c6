'use strict';
// fillHole as the tests and benchmarks call it: the settings object JS passes
// by default, one call as a promise, and what the repair tests check of the
// meshes they hand in and get back ({positions, indices} typed arrays):
// oracles written here (directed edges, volume, face areas) and builders of
// damaged meshes.
const bunny = require('bunny');

const repairSettings = {
  deleteIsolatedSurfaces: false,
  isolatedSurfaceThreshold: 1.5,
  reverseMisorientedSurfaces: true,
  deleteInvisibleSurfaces: true,
  fillHoles: true,
  nmaxPass: 8,
  maxGroupsCount: 100,
};

// Queues fillHole on the Geometry for a mesh ({positions, indices} typed
// arrays, handed over as their buffers) with the default settings changed by
// `settings`; resolves with the result, rejects when the call starts nothing.
function queueFillHole(geometry, { positions, indices }, settings = {}, onProgress = () => {}) {
  return new Promise((resolve, reject) => {
    const started = geometry.fillHole(positions.buffer, indices.buffer, { ...repairSettings, ...settings }, false,
      resolve, onProgress);
    if (started !== null) reject(new Error(`fillHole did not start: ${started}`));
  });
}

// Runs fillHole on a copy of a mesh and resolves with its result, the
// progress it reported and the repaired mesh as typed arrays.
async function fillHole(geometry, mesh, settings = {}) {
  const progress = [];
  const copy = { positions: mesh.positions.slice(), indices: mesh.indices.slice() };
  const pending = queueFillHole(geometry, copy, settings, (value) => progress.push(value));
  if (global.gc) global.gc();
  const result = await pending;
  const typedCopy = (buffer, Type) => (buffer ? new Type(Uint8Array.from(buffer).buffer) : undefined);
  return { result, progress, mesh: { positions: typedCopy(result.vertices, Float32Array),
    indices: typedCopy(result.indices, Int32Array) } };
}

// analyze of a copy of a mesh on the Geometry; resolves with its result.
function analyze(geometry, { positions, indices }) {
  return new Promise((resolve) => geometry.analyze(positions.slice().buffer, indices.slice().buffer, false, resolve,
    () => {}));
}

// An indexed mesh as typed arrays.
function typed(positions, indices) {
  return { positions: Float32Array.from(positions), indices: Int32Array.from(indices) };
}

// The directed edges of a mesh: closed and consistently oriented when each
// appears once and so does its reverse. Returns the number of directed edges
// that break this.
function orientationDefects({ indices }) {
  const directed = new Map();
  for (let t = 0; 3 * t < indices.length; ++t) {
    for (let k = 0; k < 3; ++k) {
      const key = `${indices[3 * t + k]},${indices[3 * t + (k + 1) % 3]}`;
      directed.set(key, (directed.get(key) ?? 0) + 1);
    }
  }
  let defects = 0;
  for (const [key, count] of directed) {
    const [a, b] = key.split(',');
    if (count !== 1 || directed.get(`${b},${a}`) !== 1) ++defects;
  }
  return defects;
}

function corner({ positions, indices }, t, k) {
  const v = indices[3 * t + k];
  return [positions[3 * v], positions[3 * v + 1], positions[3 * v + 2]];
}

// (b - a) x (c - a) of face t.
function faceCross(mesh, t) {
  const [a, b, c] = [0, 1, 2].map((k) => corner(mesh, t, k));
  const u = [0, 1, 2].map((i) => b[i] - a[i]);
  const v = [0, 1, 2].map((i) => c[i] - a[i]);
  return [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]];
}

function faceArea(mesh, t) {
  return Math.hypot(...faceCross(mesh, t)) / 2;
}

function volumeOf(mesh) {
  let volume = 0;
  for (let t = 0; 3 * t < mesh.indices.length; ++t) {
    const [a, b, c] = [0, 1, 2].map((k) => corner(mesh, t, k));
    volume += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
      a[2] * (b[0] * c[1] - b[1] * c[0])) / 6;
  }
  return volume;
}

// Faces as [a, b, c] triples.
function triples(indices) {
  return Array.from({ length: indices.length / 3 }, (_, t) => Array.from(indices.subarray(3 * t, 3 * t + 3)));
}

// Meshes side by side in one, vertices renumbered.
function joined(...meshes) {
  const positions = [];
  const indices = [];
  for (const mesh of meshes) {
    const offset = positions.length / 3;
    positions.push(...mesh.positions);
    indices.push(...Array.from(mesh.indices, (v) => v + offset));
  }
  return typed(positions, indices);
}

function withoutFaces(mesh, drop) {
  const kept = triples(mesh.indices).filter((_, t) => !drop(t));
  return { positions: mesh.positions, indices: Int32Array.from(kept.flat()) };
}

function withFacesReversed(mesh, reverse) {
  return { positions: mesh.positions,
    indices: Int32Array.from(triples(mesh.indices).flatMap((f, t) => (reverse(t) ? [f[0], f[2], f[1]] : f))) };
}

// A closed cylinder of `segments` side quads (two faces each, faces 0 to
// 2 segments - 1) round the z axis, radius 10, height 20, its caps fans round
// a centre vertex; faces outwards.
function cylinderMesh(segments) {
  const positions = [];
  for (const z of [0, 20]) {
    for (let i = 0; i < segments; ++i) {
      const angle = (2 * Math.PI * i) / segments;
      positions.push(10 * Math.cos(angle), 10 * Math.sin(angle), z);
    }
  }
  positions.push(0, 0, 0, 0, 0, 20);
  const indices = [];
  for (let i = 0; i < segments; ++i) {
    const j = (i + 1) % segments;
    indices.push(i, j, segments + j, i, segments + j, segments + i);
  }
  for (let i = 0; i < segments; ++i) {
    const j = (i + 1) % segments;
    indices.push(2 * segments, j, i, 2 * segments + 1, segments + i, segments + j);
  }
  return typed(positions, indices);
}

// A patch of `size` faces joined through shared edges, grown breadth first
// from face `seed`, as a set of face indices.
function facePatch({ indices }, seed, size) {
  const facesOfEdge = new Map();
  const edgeKey = (a, b) => (a < b ? `${a},${b}` : `${b},${a}`);
  for (let t = 0; 3 * t < indices.length; ++t) {
    for (let k = 0; k < 3; ++k) {
      const key = edgeKey(indices[3 * t + k], indices[3 * t + (k + 1) % 3]);
      if (!facesOfEdge.has(key)) facesOfEdge.set(key, []);
      facesOfEdge.get(key).push(t);
    }
  }
  const patch = new Set([seed]);
  const queue = [seed];
  for (let next = 0; next < queue.length && patch.size < size; ++next) {
    const t = queue[next];
    for (let k = 0; k < 3 && patch.size < size; ++k) {
      for (const neighbour of facesOfEdge.get(edgeKey(indices[3 * t + k], indices[3 * t + (k + 1) % 3]))) {
        if (patch.has(neighbour) || patch.size >= size) continue;
        patch.add(neighbour);
        queue.push(neighbour);
      }
    }
  }
  return patch;
}

// The bunny with every fault at once, kept apart from each other: 12 holes of
// one face (two of them touching at a vertex), a patch of 30 faces turned
// over, 50 faces doubled (as rotated copies), 10 collapsed faces and a copy
// shrunk to 0.15 deep inside its body. The holes and the patch lie where no
// axis looks at the inner copy, and the holes where none looks at the patch,
// so that what the repair sees through a hole is the rest of the bunny.
function damagedBunny() {
  const positions = bunny.positions;
  const cells = bunny.cells;
  const boxOf = (points) => [0, 1, 2].map((axis) => [Math.min(...points.map((p) => p[axis])),
    Math.max(...points.map((p) => p[axis]))]);
  const faceBox = (t) => boxOf(cells[t].map((v) => positions[v]));
  const overlap = (a, b, axis) => a[axis][0] <= b[axis][1] && b[axis][0] <= a[axis][1];
  const shadows = (a, b) => [[0, 1], [1, 2], [0, 2]].some(([u, v]) => overlap(a, b, u) && overlap(a, b, v));
  const shrink = (p) => p.map((c, axis) => [0, 3.5, 0][axis] + 0.15 * (c - [0, 3.5, 0][axis]));
  const innerBox = boxOf(positions.map(shrink));

  // Faces of a chosen fault take their vertices and those of their
  // neighbours out of play, so that the faults stay apart.
  const used = new Set();
  const free = (t) => cells[t].every((v) => !used.has(v));
  const claim = (faces) => {
    const vertices = new Set(faces.flatMap((t) => cells[t]));
    for (const cell of cells) if (cell.some((v) => vertices.has(v))) cell.forEach((v) => used.add(v));
  };
  const sharedVertices = (s, t) => cells[s].filter((v) => cells[t].includes(v)).length;

  const seed = cells.findIndex((cell) => cell.every((v) => positions[v][1] > 7 && positions[v][2] < -1));
  const patch = [seed];
  for (let k = 0; patch.length < 30; ++k) {
    for (let t = 0; t < cells.length && patch.length < 30; ++t) {
      if (!patch.includes(t) && sharedVertices(patch[k], t) === 2) patch.push(t);
    }
  }
  claim(patch);
  const patchBox = boxOf(patch.flatMap((t) => cells[t].map((v) => positions[v])));
  const hidden = (t) => !shadows(faceBox(t), innerBox) && !shadows(faceBox(t), patchBox);

  const holes = [];
  for (let t = 0; holes.length < 10; t = (t + 97) % cells.length) {
    if (free(t) && hidden(t)) {
      holes.push(t);
      claim([t]);
    }
  }
  for (let v = 0; holes.length < 12; ++v) {
    const fan = cells.flatMap((cell, t) => (cell.includes(v) ? [t] : []));
    const opposite = fan.find((t) => sharedVertices(fan[0], t) === 1);
    if (fan.length === 6 && opposite !== undefined && fan.every((t) => free(t) && hidden(t))) {
      holes.push(fan[0], opposite);
      claim(fan);
    }
  }
  const doubled = [];
  for (let t = 5; doubled.length < 50; t = (t + 31) % cells.length) {
    if (free(t)) {
      doubled.push(t);
      claim([t]);
    }
  }
  const collapsed = [];
  for (let v = 0; collapsed.length < 10; v += 13) {
    if (!used.has(v) && !used.has(v + 400)) collapsed.push([v, v, v + 400]);
  }

  const faces = cells.flatMap((cell, t) => {
    if (holes.includes(t)) return [];
    return [patch.includes(t) ? [cell[0], cell[2], cell[1]] : cell];
  });
  faces.push(...doubled.map((t) => [cells[t][1], cells[t][2], cells[t][0]]), ...collapsed);
  faces.push(...cells.map((cell) => cell.map((v) => v + positions.length)));
  const mesh = typed([...positions, ...positions.map(shrink)].flat(), faces.flat());
  // The patch's rim: its edges with one patch face.
  const patchEdges = new Map();
  for (const t of patch) {
    for (let k = 0; k < 3; ++k) {
      const key = [cells[t][k], cells[t][(k + 1) % 3]].sort((a, b) => a - b).join();
      patchEdges.set(key, (patchEdges.get(key) ?? 0) + 1);
    }
  }
  const patchRim = [...patchEdges.values()].filter((count) => count === 1).length;
  return { mesh, patchRim };
}

module.exports = {
  repairSettings, queueFillHole, fillHole, analyze, typed, orientationDefects, corner, faceCross, faceArea, volumeOf,
  triples, joined, withoutFaces, withFacesReversed, facePatch, cylinderMesh, damagedBunny,
};
