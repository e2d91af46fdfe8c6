'use strict';
// colorsSetArroundPoint from JS against oracles written here: the sphere,
// connected-sphere and path floods on two unconnected grid sheets under a
// scale-and-shift matrix and on the bunny (seeded with face -1), the normal
// floods on a subdivided cube, the area normal, and the failures of short
// buffers, bad faces and unprepared meshes.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadAddon } = require('../../support/addons.js');
const { toBuffers } = require('../../support/meshes.js');
const { colorsPrepare, treePrepare, bunnyModel } = require('./painting.js');

const volcore = loadAddon('volcore');

// Painted bytes take 0x40 (keep 0x0F keeps the low nibble of 0x05).
const KEEP = 0x0f;
const VALUE = 0x40;
const UNPAINTED = 0x05;
const PAINTED = 0x45;
// Oracle distances within this of the radius may go either way in float32.
const SLACK = 1e-4;
// What every failed call answers.
const FAILURE = { success: false, error: 'SetColors errror ' };

// A mesh as rows: vertices [x, y, z] (float32 values) and triangles [a, b, c].
function model(vertices, triangles) {
  return { ...toBuffers(vertices.flat(), triangles.flat()), rows: vertices.map((v) => v.map(Math.fround)),
    cells: triangles };
}

// A flat n x n grid sheet of spacing h at height z, triangles facing +z,
// its vertex numbers starting at `first`.
function sheet(n, h, z, first) {
  const vertices = [];
  const triangles = [];
  for (let j = 0; j < n; ++j) for (let i = 0; i < n; ++i) vertices.push([i * h, j * h, z]);
  const at = (i, j) => first + j * n + i;
  for (let j = 0; j + 1 < n; ++j) {
    for (let i = 0; i + 1 < n; ++i) {
      triangles.push([at(i, j), at(i + 1, j), at(i + 1, j + 1)], [at(i, j), at(i + 1, j + 1), at(i, j + 1)]);
    }
  }
  return { vertices, triangles };
}

// Two sheets of 30 x 30 vertices, 0.3 apart, sharing no edge.
function twoSheets() {
  const a = sheet(30, 0.25, 0, 0);
  const b = sheet(30, 0.25, 0.3, 900);
  return model([...a.vertices, ...b.vertices], [...a.triangles, ...b.triangles]);
}

// A cube of side s cells with every side a grid of s x s cells, welded, faces
// facing out.
function subdividedCube(s) {
  const index = new Map();
  const vertices = [];
  const vertex = (p) => {
    const key = p.join();
    if (!index.has(key)) {
      index.set(key, vertices.length);
      vertices.push(p);
    }
    return index.get(key);
  };
  const triangles = [];
  for (let axis = 0; axis < 3; ++axis) {
    for (const side of [0, s]) {
      const u = (axis + 1) % 3;
      const v = (axis + 2) % 3;
      const point = (a, b) => {
        const p = [0, 0, 0];
        p[axis] = side;
        p[u] = a;
        p[v] = b;
        return vertex(p);
      };
      for (let a = 0; a < s; ++a) {
        for (let b = 0; b < s; ++b) {
          const quad = [point(a, b), point(a + 1, b), point(a + 1, b + 1), point(a, b + 1)];
          if (side === 0) quad.reverse();
          triangles.push([quad[0], quad[1], quad[2]], [quad[0], quad[2], quad[3]]);
        }
      }
    }
  }
  return model(vertices, triangles);
}

// Column-major elements of a scale by s about `fixed`, shifted by `shift`.
function scaleAndShift(s, fixed = [0, 0, 0], shift = [0, 0, 0]) {
  const t = fixed.map((f, k) => f * (1 - s) + shift[k]);
  return [s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, t[0], t[1], t[2], 1];
}

const apply = (m, [x, y, z]) => [m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
  m[2] * x + m[6] * y + m[10] * z + m[14]];
const distance = (a, b) => Math.hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);

function neighbours(mesh) {
  const around = mesh.rows.map(() => new Set());
  for (const t of mesh.cells) for (const a of t) for (const b of t) if (a !== b) around[a].add(b);
  return around;
}

// The oracles: each answers the set of vertices painted for a radius; the
// tests ask for every vertex painted at radius - SLACK and none unpainted at
// radius + SLACK.
function sphereOracle(mesh, m, point, seed) {
  const d = mesh.rows.map((v) => distance(point, apply(m, v)));
  return (radius) => new Set([...mesh.cells[seed], ...d.flatMap((dv, v) => (dv < radius ? [v] : []))]);
}

function connectedSphereOracle(mesh, m, point, seed) {
  const around = neighbours(mesh);
  const d = mesh.rows.map((v) => distance(point, apply(m, v)));
  return (radius) => {
    const found = new Set(mesh.cells[seed]);
    for (const v of found) for (const w of around[v]) if (d[w] < radius) found.add(w);
    return found;
  };
}

// Shortest paths along the edges from the point through a seed corner.
function pathOracle(mesh, m, point, seed) {
  const around = neighbours(mesh);
  const at = mesh.rows.map((v) => apply(m, v));
  const path = new Array(at.length).fill(Infinity);
  const done = new Array(at.length).fill(false);
  for (const c of mesh.cells[seed]) path[c] = distance(point, at[c]);
  for (;;) {
    let v = -1;
    for (let w = 0; w < at.length; ++w) if (!done[w] && path[w] < Infinity && (v < 0 || path[w] < path[v])) v = w;
    if (v < 0) break;
    done[v] = true;
    for (const w of around[v]) path[w] = Math.min(path[w], path[v] + distance(at[v], at[w]));
  }
  return (radius) => new Set([...mesh.cells[seed], ...path.flatMap((p, v) => (p < radius ? [v] : []))]);
}

function paint(geometry, mesh, { face, matrix, point, radius, type, colors }) {
  return geometry.colorsSetArroundPoint(mesh.position, mesh.index, false, colors, face, matrix,
    { x: point[0], y: point[1], z: point[2] }, radius, type, KEEP, VALUE);
}

function paintedSet(colors) {
  const bytes = new Uint8Array(colors);
  assert.equal(bytes.every((b) => b === PAINTED || b === UNPAINTED), true, 'every byte painted or untouched');
  return new Set([...bytes.keys()].filter((v) => bytes[v] === PAINTED));
}

// Paints with `type` and checks the painted set against the oracle; returns the bytes.
function checkFlood(geometry, mesh, call, oracle) {
  const colors = new Uint8Array(mesh.rows.length).fill(UNPAINTED).buffer;
  const result = paint(geometry, mesh, { ...call, colors });
  assert.deepEqual(result, { success: true, normal: { x: 0, y: 0, z: 0 } }, `type ${call.type}`);
  const painted = paintedSet(colors);
  for (const v of oracle(call.radius - SLACK)) assert.equal(painted.has(v), true, `type ${call.type}: ${v} painted`);
  const allowed = oracle(call.radius + SLACK);
  for (const v of painted) assert.equal(allowed.has(v), true, `type ${call.type}: ${v} left alone`);
  return new Uint8Array(colors);
}

// Types 0 to 3 from one call; types 2 and 3 paint the same bytes.
function checkDistanceFloods(geometry, mesh, call, seed) {
  const { matrix, point } = call;
  checkFlood(geometry, mesh, { ...call, type: 0 }, sphereOracle(mesh, matrix, point, seed));
  checkFlood(geometry, mesh, { ...call, type: 1 }, connectedSphereOracle(mesh, matrix, point, seed));
  const paths = pathOracle(mesh, matrix, point, seed);
  const stack = checkFlood(geometry, mesh, { ...call, type: 2 }, paths);
  const queue = checkFlood(geometry, mesh, { ...call, type: 3 }, paths);
  assert.deepEqual(stack, queue);
}

test('on two grid sheets the distance floods paint their oracle sets, the other sheet only for the sphere',
  async () => {
  const mesh = twoSheets();
  const geometry = new volcore.Geometry();
  assert.deepEqual(await colorsPrepare(geometry, mesh), { success: true });
  const matrix = scaleAndShift(2, [0, 0, 0], [3, -1, 4]);
  // Inside face 2 * (14 * 29 + 14) of the first sheet.
  const seed = 2 * (14 * 29 + 14);
  const point = apply(matrix, [3.6, 3.55, 0]);
  for (const radius of [0, 0.3, 2.2, 5.1]) {
    checkDistanceFloods(geometry, mesh, { face: seed, matrix, point, radius }, seed);
  }

  // The sphere reaches the second sheet, the connected floods do not.
  const colors = (type) => {
    const buffer = new Uint8Array(1800).fill(UNPAINTED).buffer;
    paint(geometry, mesh, { face: seed, matrix, point, radius: 2.2, type, colors: buffer });
    return [...paintedSet(buffer)];
  };
  assert.equal(colors(0).some((v) => v >= 900), true);
  for (const type of [1, 2, 3]) assert.equal(colors(type).some((v) => v >= 900), false, `type ${type}`);
});

test('seeds are painted whatever their distance, and unknown flood types paint nothing', async () => {
  const mesh = twoSheets();
  const geometry = new volcore.Geometry();
  await colorsPrepare(geometry, mesh);
  const matrix = scaleAndShift(1);
  for (const type of [0, 1, 2, 3]) {
    const colors = new Uint8Array(1800).fill(UNPAINTED).buffer;
    paint(geometry, mesh, { face: 0, matrix, point: [-50, 0, 0], radius: 1, type, colors });
    assert.deepEqual([...paintedSet(colors)].sort((a, b) => a - b), [0, 1, 31], `type ${type}`);
  }
  for (const type of [7, -1]) {
    const colors = new Uint8Array(1800).fill(UNPAINTED).buffer;
    const result = paint(geometry, mesh, { face: 0, matrix, point: [0, 0, 0], radius: 100, type, colors });
    assert.deepEqual(result, { success: true, normal: { x: 0, y: 0, z: 0 } });
    assert.equal(paintedSet(colors).size, 0);
  }
});

test('type 6 paints nothing and answers the mean normal of the faces around the point', async () => {
  const mesh = twoSheets();
  const geometry = new volcore.Geometry();
  await colorsPrepare(geometry, mesh);
  const colors = new Uint8Array(1800).fill(UNPAINTED).buffer;
  const matrix = scaleAndShift(2, [0, 0, 0], [3, -1, 4]);
  const result = paint(geometry, mesh, { face: 60, matrix, point: apply(matrix, [1, 0.3, 0]), radius: 1.5, type: 6,
    colors });
  assert.equal(result.success, true);
  assert.deepEqual(Object.keys(result), ['success', 'normal']);
  for (const [axis, expected] of [['x', 0], ['y', 0], ['z', 1]]) {
    assert.ok(Math.abs(result.normal[axis] - expected) < 1e-6, axis);
  }
  assert.equal(paintedSet(colors).size, 0);
});

test('on a subdivided cube the normal floods stop at the sides their angle excludes', async () => {
  const s = 4;
  const mesh = subdividedCube(s);
  const geometry = new volcore.Geometry();
  await colorsPrepare(geometry, mesh);
  const onTop = (v) => mesh.rows[v][2] === s;
  const innerBottom = (v) => mesh.rows[v][2] === 0 && mesh.rows[v].slice(0, 2).every((c) => c > 0 && c < s);
  // A face of the top side.
  const seed = mesh.cells.findIndex((t) => t.every(onTop));
  const all = mesh.rows.map((_, v) => v);
  for (const [type, radius, expected] of [
    [5, 0.1, all.filter(onTop)],
    [5, 1.6, all.filter((v) => !innerBottom(v))],
    [4, 0.1, all.filter(onTop)],
    [4, Math.PI, all],
  ]) {
    const colors = new Uint8Array(mesh.rows.length).fill(UNPAINTED).buffer;
    const result = paint(geometry, mesh, { face: seed, matrix: scaleAndShift(3, [1, 1, 1]), point: [0, 0, 0], radius,
      type, colors });
    assert.deepEqual(result, { success: true, normal: { x: 0, y: 0, z: 0 } });
    assert.deepEqual([...paintedSet(colors)].sort((a, b) => a - b), expected, `type ${type} at ${radius}`);
  }
});

test('on the bunny, face -1 seeds from the face nearest the untransformed point and the floods match', async () => {
  const mesh = bunnyModel();
  const geometry = new volcore.Geometry();
  assert.deepEqual(await treePrepare(geometry, mesh), { success: true });
  assert.deepEqual(await colorsPrepare(geometry, mesh), { success: true });
  // The centroid of a face, kept in place by the matrix: the face is the
  // nearest to the point, untransformed as transformed.
  const seed = 1234;
  const centroid = [0, 1, 2].map((k) => mesh.cells[seed].reduce((sum, v) => sum + mesh.rows[v][k], 0) / 3);
  const matrix = scaleAndShift(1.5, centroid);
  for (const radius of [0, 0.4, 1.7]) {
    checkDistanceFloods(geometry, mesh, { face: -1, matrix, point: centroid, radius }, seed);
  }
});

test('a short colour buffer, a bad face or an unprepared mesh fails and paints nothing', async () => {
  const mesh = twoSheets();
  const prepared = new volcore.Geometry();
  await colorsPrepare(prepared, mesh);
  const bare = new volcore.Geometry();
  const matrix = scaleAndShift(1);
  const call = { face: 0, matrix, point: [0, 0, 0], radius: 3 };
  const cases = [
    ['short colour buffer', prepared, { ...call, type: 0 }, 1799],
    ['face past the last', prepared, { ...call, face: mesh.cells.length, type: 0 }, 1800],
    ['face below -1', prepared, { ...call, face: -2, type: 0 }, 1800],
    ['face -1 without a tree', prepared, { ...call, face: -1, type: 0 }, 1800],
    ...[1, 2, 3, 4, 5, 6].map((type) => [`type ${type} without a cache`, bare, { ...call, type }, 1800]),
  ];
  for (const [name, geometry, request, length] of cases) {
    const colors = new Uint8Array(length).fill(UNPAINTED).buffer;
    assert.deepEqual(paint(geometry, mesh, { ...request, colors }), FAILURE, name);
    assert.equal(paintedSet(colors).size, 0, name);
  }
  const broken = { ...mesh, index: Int32Array.from([0, 1, 5000]).buffer };
  const colors = new Uint8Array(1800).fill(UNPAINTED).buffer;
  assert.deepEqual(paint(prepared, broken, { ...call, type: 0, colors }), FAILURE);
  assert.equal(new volcore.Geometry().colorsSetArroundPoint(),
    'Geometry3D.setColors : Expected 11 arguments, but got 0');
});
