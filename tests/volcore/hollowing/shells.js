'use strict';
// Oracles over the shells the hollowing returns ({positions, indices} typed
// arrays): topology by index, the nearest distance to a model by brute force,
// and the smoothing step solved directly in double precision.

// Faces that repeat a vertex, directed edges used more than once or without
// their reverse, and the pieces (faces joined through shared vertices): a
// closed 2-manifold shell in one piece has { collapsed: 0, repeated: 0,
// unpaired: 0, pieces: 1 }.
function topologyOf({ positions, indices }) {
  const vertices = positions.length / 3;
  const keys = new Float64Array(indices.length);
  let collapsed = 0;
  for (let t = 0; 3 * t < indices.length; ++t) {
    const face = indices.subarray(3 * t, 3 * t + 3);
    if (face[0] === face[1] || face[1] === face[2] || face[2] === face[0]) ++collapsed;
    for (let k = 0; k < 3; ++k) keys[3 * t + k] = face[k] * vertices + face[(k + 1) % 3];
  }
  keys.sort();
  let repeated = 0;
  let unpaired = 0;
  const has = (key) => {
    let low = 0;
    let high = keys.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (keys[middle] < key) low = middle + 1;
      else high = middle;
    }
    return low < keys.length && keys[low] === key;
  };
  for (let i = 0; i < keys.length; ++i) {
    if (i > 0 && keys[i] === keys[i - 1]) ++repeated;
    const from = Math.floor(keys[i] / vertices);
    if (!has((keys[i] - from * vertices) * vertices + from)) ++unpaired;
  }
  const parent = Int32Array.from({ length: vertices }, (_, i) => i);
  const root = (i) => {
    while (parent[i] !== i) i = parent[i] = parent[parent[i]];
    return i;
  };
  for (let t = 0; 3 * t < indices.length; ++t) {
    for (let k = 1; k < 3; ++k) parent[root(indices[3 * t + k])] = root(indices[3 * t]);
  }
  const roots = new Set();
  for (let t = 0; 3 * t < indices.length; ++t) roots.add(root(indices[3 * t]));
  return { collapsed, repeated, unpaired, pieces: roots.size };
}

// The squared distance from p to the triangle of the nine corner numbers
// t[9 f] .. t[9 f + 8], by the region of the triangle p projects into
// (vertex, edge or face), in double precision.
function squaredDistanceToTriangle(p, t, f) {
  const o = 9 * f;
  const ax = t[o], ay = t[o + 1], az = t[o + 2], bx = t[o + 3], by = t[o + 4], bz = t[o + 5];
  const cx = t[o + 6], cy = t[o + 7], cz = t[o + 8];
  const abx = bx - ax, aby = by - ay, abz = bz - az, acx = cx - ax, acy = cy - ay, acz = cz - az;
  const dot = (ux, uy, uz, vx, vy, vz) => ux * vx + uy * vy + uz * vz;
  const apx = p[0] - ax, apy = p[1] - ay, apz = p[2] - az, bpx = p[0] - bx, bpy = p[1] - by, bpz = p[2] - bz;
  const cpx = p[0] - cx, cpy = p[1] - cy, cpz = p[2] - cz;
  const d1 = dot(abx, aby, abz, apx, apy, apz), d2 = dot(acx, acy, acz, apx, apy, apz);
  const d3 = dot(abx, aby, abz, bpx, bpy, bpz), d4 = dot(acx, acy, acz, bpx, bpy, bpz);
  const d5 = dot(abx, aby, abz, cpx, cpy, cpz), d6 = dot(acx, acy, acz, cpx, cpy, cpz);
  const va = d3 * d6 - d5 * d4, vb = d5 * d2 - d1 * d6, vc = d1 * d4 - d3 * d2;
  // The closest point a + v (b - a) + w (c - a).
  let v = vb / (va + vb + vc), w = vc / (va + vb + vc);
  if (d1 <= 0 && d2 <= 0) [v, w] = [0, 0];
  else if (d3 >= 0 && d4 <= d3) [v, w] = [1, 0];
  else if (vc <= 0 && d1 >= 0 && d3 <= 0) [v, w] = [d1 / (d1 - d3), 0];
  else if (d6 >= 0 && d5 <= d6) [v, w] = [0, 1];
  else if (vb <= 0 && d2 >= 0 && d6 <= 0) [v, w] = [0, d2 / (d2 - d6)];
  else if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0) {
    w = (d4 - d3) / (d4 - d3 + d5 - d6);
    v = 1 - w;
  }
  const ex = ax + v * abx + w * acx - p[0], ey = ay + v * aby + w * acy - p[1], ez = az + v * abz + w * acz - p[2];
  return ex * ex + ey * ey + ez * ez;
}

// The corners of a model's triangles ({positions, indices} typed arrays),
// nine numbers per triangle, for squaredDistanceToTriangle.
function trianglesOf({ positions, indices }) {
  return Float64Array.from({ length: 3 * indices.length },
    (_, k) => positions[3 * indices[Math.floor(k / 3)] + (k % 3)]);
}

// The distance from p to the nearest of the triangles, by brute force.
function nearestDistance(p, triangles) {
  let nearest = Infinity;
  for (let f = 0; 9 * f < triangles.length; ++f) {
    nearest = Math.min(nearest, squaredDistanceToTriangle(p, triangles, f));
  }
  return Math.sqrt(nearest);
}

// The implicit smoothing step of a shell solved directly in double
// precision: (M - strength L) U = M V with the cotangent Laplacian L and the
// Voronoi mass matrix M of the shell, by conjugate gradients (preconditioned
// by the diagonal) to a residual
// of 1e-9 of the right side. Returns U as a Float64Array of x y z rows.
function smoothedDirectly({ positions, indices }, strength) {
  const n = positions.length / 3;
  const rows = Array.from({ length: n }, () => new Map());
  const mass = new Float64Array(n);
  const add = (i, j, value) => rows[i].set(j, (rows[i].get(j) ?? 0) + value);
  for (let t = 0; 3 * t < indices.length; ++t) {
    const corner = [0, 1, 2].map((k) => indices[3 * t + k]);
    const p = corner.map((v) => [0, 1, 2].map((axis) => positions[3 * v + axis]));
    const sub = (a, b) => [0, 1, 2].map((axis) => a[axis] - b[axis]);
    const dot = (a, b) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    const e = [0, 1, 2].map((k) => sub(p[(k + 2) % 3], p[(k + 1) % 3]));
    const u = sub(p[1], p[0]);
    const w = sub(p[2], p[0]);
    const area = Math.hypot(u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]) / 2;
    if (!(area > 0)) continue;
    const l2 = e.map((edge) => dot(edge, edge));
    // Half the cotangent of each corner weighs the opposite edge.
    const cot = [0, 1, 2].map((k) => (l2[(k + 1) % 3] + l2[(k + 2) % 3] - l2[k]) / (8 * area));
    for (let k = 0; k < 3; ++k) {
      const i = corner[(k + 1) % 3];
      const j = corner[(k + 2) % 3];
      add(i, j, cot[k]);
      add(j, i, cot[k]);
      add(i, i, -cot[k]);
      add(j, j, -cot[k]);
    }
    // Voronoi shares; an obtuse corner takes half the area, the others a quarter.
    const obtuse = [0, 1, 2].findIndex((k) => l2[k] > l2[(k + 1) % 3] + l2[(k + 2) % 3]);
    for (let k = 0; k < 3; ++k) {
      if (obtuse >= 0) mass[corner[k]] += k === obtuse ? area / 2 : area / 4;
      else mass[corner[k]] += (l2[(k + 1) % 3] * cot[(k + 1) % 3] + l2[(k + 2) % 3] * cot[(k + 2) % 3]) / 4;
    }
  }
  const entries = rows.map((row) => [Int32Array.from(row.keys()), Float64Array.from(row.values())]);
  const diagonal = Float64Array.from({ length: n }, (_, i) => mass[i] - strength * (rows[i].get(i) ?? 0));
  const apply = (x, out) => {
    for (let i = 0; i < n; ++i) {
      const [columns, values] = entries[i];
      let sum = mass[i] * x[i];
      for (let k = 0; k < columns.length; ++k) sum -= strength * values[k] * x[columns[k]];
      out[i] = sum;
    }
  };
  const dot = (u, v) => {
    let sum = 0;
    for (let i = 0; i < n; ++i) sum += u[i] * v[i];
    return sum;
  };
  // Conjugate gradients preconditioned by the diagonal.
  const result = new Float64Array(3 * n);
  for (let axis = 0; axis < 3; ++axis) {
    const b = Float64Array.from({ length: n }, (_, i) => mass[i] * positions[3 * i + axis]);
    const x = Float64Array.from({ length: n }, (_, i) => positions[3 * i + axis]);
    const r = new Float64Array(n);
    const q = new Float64Array(n);
    apply(x, q);
    for (let i = 0; i < n; ++i) r[i] = b[i] - q[i];
    const z = Float64Array.from(r, (c, i) => c / diagonal[i]);
    const d = Float64Array.from(z);
    const goal = 1e-9 * Math.sqrt(dot(b, b));
    let rz = dot(r, z);
    for (let iteration = 0; iteration < n && Math.sqrt(dot(r, r)) > goal; ++iteration) {
      apply(d, q);
      const alpha = rz / dot(d, q);
      for (let i = 0; i < n; ++i) {
        x[i] += alpha * d[i];
        r[i] -= alpha * q[i];
        z[i] = r[i] / diagonal[i];
      }
      const next = dot(r, z);
      for (let i = 0; i < n; ++i) d[i] = z[i] + (next / rz) * d[i];
      rz = next;
    }
    for (let i = 0; i < n; ++i) result[3 * i + axis] = x[i];
  }
  return result;
}

module.exports = { topologyOf, squaredDistanceToTriangle, trianglesOf, nearestDistance, smoothedDirectly };
