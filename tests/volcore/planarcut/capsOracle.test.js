'use strict';
// The npm bunny, and a torus beside boxes, cut by bounded planes through the
// planar cut protocol from JS (initialisation, plane, update, selections),
// against a section and a split of the surface computed here from the mesh
// alone: the caps count, the order of the caps and the validity of every cap
// under several selections.
//
// What the oracle counts as a cap, for a closed mesh whose triangles face
// outward and a plane whose border surrounds the whole section:
// - the section loops are the crossed triangles chained through their shared
//   edges: a triangle's exit edge (from below the plane to above it; a vertex
//   on the plane counts as above) is the entry edge of the triangle across it,
//   when exactly one triangle runs along that edge the other way and no other
//   the same way; a chain that does not come back to its start is no loop;
// - two loops that cross each other are sections of overlapping bodies: both
//   stay, and neither is nested in the other;
// - a loop inside an even number of the loops not crossing it (even-odd test
//   of its first point) is an outer loop; a loop inside an odd number is a
//   hole of the innermost loop around it, which is an outer loop;
// - a cap is an outer loop with its holes, so the caps count is the number of
//   outer loops; caps are numbered in the order of the lowest-numbered crossed
//   triangle among their loops.
// Validity: the surface is split into halves of triangles (the part of each
// triangle above and below the plane), joined across shared edges on the same
// side, and the two halves of a crossed triangle joined unless a loop runs
// through it; the loops of one cap join their halves above and their halves
// below. The pieces of one closed surface bound disjoint solids, so no piece
// lies inside another as an inner shell. A deselected cap joins its two sides;
// a selected cap is valid when its two sides stay apart.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadAddon, runQueued } = require('../../support/addons.js');
const { box, merged, torus, toBuffers, translation } = require('../../support/meshes.js');

const volcore = loadAddon('volcore');
volcore.setDebug(false, false);

const dot = (a, b) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const minus = (a, b) => [a[0] - b[0], a[1] - b[1], a[2] - b[2]];
const cross = (a, b) => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
const unit = (a) => a.map((x) => x / Math.hypot(...a));

// Union-find over n items.
function unionFind(n) {
  const parent = Array.from({ length: n }, (_, i) => i);
  const find = (i) => {
    while (parent[i] !== i) i = parent[i] = parent[parent[i]];
    return i;
  };
  return {
    find,
    join: (a, b) => { parent[find(a)] = find(b); },
    copy: () => {
      const other = unionFind(n);
      for (let i = 0; i < n; ++i) other.join(i, find(i));
      return other;
    },
  };
}

// Strict crossing of the segments ab and pq (touching does not count).
function segmentsCross(a, b, p, q) {
  const side = (o, d, x) => Math.sign((d[0] - o[0]) * (x[1] - o[1]) - (d[1] - o[1]) * (x[0] - o[0]));
  return side(a, b, p) * side(a, b, q) < 0 && side(p, q, a) * side(p, q, b) < 0;
}

// Even-odd test of a point against a closed polygon.
function inside([x, y], polygon) {
  let odd = false;
  for (let i = 0, j = polygon.length - 1; i < polygon.length; j = i++) {
    const [xi, yi] = polygon[i];
    const [xj, yj] = polygon[j];
    if (yi > y !== yj > y && x < xi + ((y - yi) * (xj - xi)) / (yj - yi)) odd = !odd;
  }
  return odd;
}

// The section of the mesh (points as [x, y, z], flat triangle indices) by the
// unbounded plane through `origin` with unit `normal`: its caps in order and a
// function giving the validity of each cap for a selection.
function independentSection(points, indices, origin, normal) {
  const triangleCount = indices.length / 3;
  const corner = (t, k) => indices[3 * t + (k % 3)];
  const below = points.map((p) => dot(minus(p, origin), normal) < 0);
  const distance = (v) => dot(minus(points[v], origin), normal);
  const edgeKey = (a, b) => a * points.length + b;
  const owner = new Map();
  for (let t = 0; t < triangleCount; ++t) {
    for (let k = 0; k < 3; ++k) {
      const key = edgeKey(corner(t, k), corner(t, k + 1));
      owner.set(key, owner.has(key) ? -1 : t);
    }
  }
  // The triangle across the edge a→b, when exactly one triangle runs b→a and
  // none other a→b.
  const across = (a, b) => (owner.get(edgeKey(a, b)) >= 0 ? owner.get(edgeKey(b, a)) ?? -1 : -1);
  const crossingEdge = (t, fromBelow) => {
    for (let k = 0; k < 3; ++k) {
      const [a, b] = [corner(t, k), corner(t, k + 1)];
      if (below[a] === fromBelow && below[b] !== fromBelow) return [a, b];
    }
    return null;
  };

  const u = unit(cross(normal, Math.abs(normal[0]) < 0.9 ? [1, 0, 0] : [0, 1, 0]));
  const v = cross(normal, u);
  const cutPoint = ([a, b]) => {
    const s = distance(a) / (distance(a) - distance(b));
    const p = minus(points[a].map((x, i) => x + s * (points[b][i] - x)), origin);
    return [dot(p, u), dot(p, v)];
  };

  // Loops, found from the lowest-numbered crossed triangle on.
  const loops = [];
  const chained = new Uint8Array(triangleCount);
  for (let start = 0; start < triangleCount; ++start) {
    if (chained[start] || !crossingEdge(start, false)) continue;
    const triangles = [];
    let t = start;
    while (t >= 0 && !chained[t]) {
      chained[t] = 1;
      triangles.push(t);
      const [a, b] = crossingEdge(t, true);
      t = across(a, b);
    }
    if (t === start) loops.push({ triangles, polygon: triangles.map((s) => cutPoint(crossingEdge(s, false))) });
  }

  // Pairs of loops that cross.
  const segments = loops.flatMap(({ polygon }, l) =>
    polygon.map((p, k) => ({ l, k, p, q: polygon[(k + 1) % polygon.length] })));
  const crossing = new Set();
  for (let i = 0; i < segments.length; ++i) {
    for (let j = i + 1; j < segments.length; ++j) {
      const [s, r] = [segments[i], segments[j]];
      if (segmentsCross(s.p, s.q, r.p, r.q)) crossing.add(`${s.l},${r.l}`).add(`${r.l},${s.l}`);
    }
  }

  // Nesting: outer loops and the holes of each.
  for (const [l, loop] of loops.entries()) {
    loop.around = loops.filter((other, o) => other !== loop && !crossing.has(`${l},${o}`) &&
      inside(loop.polygon[0], other.polygon));
  }
  const caps = loops.filter((loop) => loop.around.length % 2 === 0).map((outer) => ({ loops: [outer] }));
  for (const hole of loops.filter((loop) => loop.around.length % 2 === 1)) {
    const outer = hole.around.find((other) => other.around.length === hole.around.length - 1);
    caps.find((cap) => cap.loops[0] === outer).loops.push(hole);
  }
  const lowestTriangle = (cap) => Math.min(...cap.loops.map((loop) => loop.triangles[0]));
  caps.sort((a, b) => lowestTriangle(a) - lowestTriangle(b));

  // Halves of triangles (2t above, 2t + 1 below) joined into pieces.
  const pieces = unionFind(2 * triangleCount);
  const onLoop = new Uint8Array(triangleCount);
  for (const loop of loops) for (const t of loop.triangles) onLoop[t] = 1;
  for (let t = 0; t < triangleCount; ++t) {
    for (let k = 0; k < 3; ++k) {
      const [a, b] = [corner(t, k), corner(t, k + 1)];
      const neighbour = across(a, b);
      if (neighbour < 0) continue;
      if (!below[a] || !below[b]) pieces.join(2 * t, 2 * neighbour);
      if (below[a] || below[b]) pieces.join(2 * t + 1, 2 * neighbour + 1);
    }
    if (crossingEdge(t, false) && !onLoop[t]) pieces.join(2 * t, 2 * t + 1);
  }
  for (const cap of caps) {
    const [first, ...others] = cap.loops.map((loop) => loop.triangles[0]);
    for (const t of others) {
      pieces.join(2 * first, 2 * t);
      pieces.join(2 * first + 1, 2 * t + 1);
    }
    cap.above = 2 * first;
    cap.below = 2 * first + 1;
  }

  const validity = (selection) => {
    const joined = pieces.copy();
    caps.forEach((cap, c) => { if (!selection[c]) joined.join(cap.above, cap.below); });
    return caps.map((cap, c) => (selection[c] && joined.find(cap.above) !== joined.find(cap.below) ? 1 : 0));
  };
  return { caps, validity };
}

// A rigid motion as 16 column-major numbers: the rotation by `angle` about the
// unit `axis`, then the translation t.
function rigidMotion(axis, angle, t) {
  const [x, y, z] = axis;
  const c = Math.cos(angle);
  const s = Math.sin(angle);
  const k = 1 - c;
  return [
    c + x * x * k, y * x * k + z * s, z * x * k - y * s, 0,
    x * y * k - z * s, c + y * y * k, z * y * k + x * s, 0,
    x * z * k + y * s, y * z * k - x * s, c + z * z * k, 0,
    ...t, 1,
  ];
}
const moved = (m, [x, y, z]) => [0, 1, 2].map((i) => m[i] * x + m[4 + i] * y + m[8 + i] * z + m[12 + i]);

const turned = (m, d) => moved(m, d).map((x, i) => x - m[12 + i]);

// A square plane mesh of two triangles centred on `origin` with unit normal
// `normal` (its triangles run counter-clockwise seen from the normal's side),
// 60 from its centre to each side: beyond every model here.
function planeMesh(origin, normal) {
  const u = unit(cross(normal, Math.abs(normal[0]) < 0.9 ? [1, 0, 0] : [0, 1, 0]));
  const v = cross(normal, u);
  const corner = (a, b) => origin.map((o, i) => o + 60 * (a * u[i] + b * v[i]));
  return toBuffers([...corner(-1, -1), ...corner(1, -1), ...corner(1, 1), ...corner(-1, 1)], [0, 1, 2, 0, 2, 3]);
}

async function succeed(geometry, method, ...args) {
  const { result } = await runQueued(geometry, method, ...args);
  assert.equal(result.success, true, result.error);
  return result;
}

// Cuts the mesh (buffers) on one Geometry by each case's plane (origin and
// unit normal in model space, the model seen through the case's matrix) and
// checks the caps count, then the validity of every selection that
// `selectionsOf(count, case index)` lists, against the independent section of
// the moved mesh. Resolves with the oracle's caps of every case and the
// selections whose validity differed from them.
async function cutAgainstOracle(mesh, cases, selectionsOf) {
  const floats = new Float32Array(mesh.position);
  const indices = Array.from(new Int32Array(mesh.index));
  const modelPoints = Array.from({ length: floats.length / 3 }, (_, v) => [...floats.subarray(3 * v, 3 * v + 3)]);
  const geometry = new volcore.Geometry();
  const capsPerCase = [];
  const notAllValid = [];
  for (const [index, { matrix, origin: modelOrigin, normal: modelNormal }] of cases.entries()) {
    // The cut reads the matrix as float32: the oracle moves the points by
    // the same values, in double.
    const matrix32 = matrix.map(Math.fround);
    const points = modelPoints.map((p) => moved(matrix32, p));
    const origin = moved(matrix, modelOrigin);
    const normal = unit(turned(matrix, modelNormal));
    const label = `case ${index}, plane through ${origin.map((x) => x.toFixed(3))}`;
    // No vertex so near the plane that its side could depend on rounding.
    const nearest = Math.min(...points.map((p) => Math.abs(dot(minus(p, origin), normal))));
    assert.ok(nearest > 1e-4, `${label}: a vertex lies ${nearest} from the plane`);
    const oracle = independentSection(points, indices, origin, normal);

    await succeed(geometry, 'planarCutInitialisation', mesh.position, mesh.index, matrix, false, null, null, null);
    const plane = planeMesh(origin, normal);
    await succeed(geometry, 'planarCutSetPlane', plane.position, plane.index);
    const { count } = await succeed(geometry, 'planarCutUpdateMeshCaps');
    assert.equal(count, oracle.caps.length, label);
    capsPerCase.push(oracle.caps.map((cap) => cap.loops.length));

    for (const selection of selectionsOf(count, index)) {
      const { validity } = await succeed(geometry, 'planarCutSetCapsSelection', selection);
      const expected = oracle.validity(selection);
      assert.deepEqual([...validity], expected, `${label}, selection ${selection}`);
      if (expected.some((valid, c) => valid !== Number(selection[c]))) notAllValid.push(selection);
    }
  }
  return { capsPerCase, notAllValid };
}

// A seeded generator of booleans, so that a failure can be replayed.
function coinFlips(seed) {
  let state = seed;
  return () => {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    return (state >>> 16) % 2 === 1;
  };
}

// Every selection of `count` caps.
const everySelection = (count) =>
  Array.from({ length: 2 ** count }, (_, bits) => Array.from({ length: count }, (__, c) => ((bits >> c) & 1) === 1));

const { positions: BUNNY_POINTS, cells: BUNNY_CELLS } = require('bunny');
const BUNNY = toBuffers(BUNNY_POINTS.flat(), BUNNY_CELLS.flat());
const IDENTITY = translation();
const Y = [0, 1, 0];
// A turn of 35 degrees about a slanted axis with a shift.
const TURNED = rigidMotion(unit([1, 2, 2]), (35 * Math.PI) / 180, [3, -2, 1.5]);

test('the bunny is closed and faces outward, so even nesting means an outer loop', () => {
  const directed = new Set();
  for (const triangle of BUNNY_CELLS) {
    for (let k = 0; k < 3; ++k) {
      const key = `${triangle[k]},${triangle[(k + 1) % 3]}`;
      assert.ok(!directed.has(key), `edge ${key} twice`);
      directed.add(key);
    }
  }
  for (const key of directed) assert.ok(directed.has(key.split(',').reverse().join(',')), `border edge ${key}`);
  const [p, q, r] = [0, 1, 2].map((k) => BUNNY_CELLS.map((triangle) => BUNNY_POINTS[triangle[k]]));
  const volume = p.reduce((sum, a, t) => sum + dot(a, cross(q[t], r[t])), 0);
  assert.ok(volume > 0);
});

test('the bunny cut at ten heights and three tilted planes has the caps and validities of an independent section',
  async () => {
    // Ten heights across the bunny (y from 0 to 9.65), then three tilted
    // planes (one section with a hole, one of four caps) on the bunny turned
    // and shifted by its model matrix.
    const cases = [
      ...Array.from({ length: 10 }, (_, k) => ({ matrix: IDENTITY, origin: [0, 0.43 + 0.97 * k, 0], normal: Y })),
      { matrix: TURNED, origin: [0.908, 5.254, 1.309], normal: unit([-0.3917, 0.4444, 0.8057]) },
      { matrix: TURNED, origin: [-1.381, 1.852, -0.644], normal: unit([0.5613, 0.1291, 0.8175]) },
      { matrix: TURNED, origin: [2.193, 4.313, 0.239], normal: unit([0.4842, 0.5023, -0.7164]) },
    ];
    const selectionsOf = (count, index) => {
      const flip = coinFlips(index + 1);
      return [
        Array(count).fill(true),
        Array(count).fill(false),
        Array.from({ length: count }, (_, c) => c % 2 === 0),
        Array.from({ length: count }, flip),
      ];
    };
    const { capsPerCase } = await cutAgainstOracle(BUNNY, cases, selectionsOf);
    // Some sections hold several caps (the ears, the legs), some caps a hole.
    assert.ok(capsPerCase.some((caps) => caps.length > 1), JSON.stringify(capsPerCase));
    assert.ok(capsPerCase.some((caps) => caps.some((loops) => loops > 1)), JSON.stringify(capsPerCase));
  });

test('a torus beside a box, then pierced by another: the caps and validities of an independent section', async () => {
  // The ring's two caps come first (its triangles do), then the box's: a
  // cap order that mixed them would show in the validity of the selections.
  const mesh = merged([torus(10, 3, 48, 24), box([14, -4, -4], [20, 4, 4])]);
  const cases = [
    { matrix: IDENTITY, origin: [0, 0, 0], normal: unit([-Math.sin(0.1), Math.cos(0.1), 0.15]) },
    { matrix: TURNED, origin: [0, 0, 0.5], normal: unit([Math.sin(0.2), Math.cos(0.2), -0.1]) },
  ];
  const { capsPerCase, notAllValid } = await cutAgainstOracle(mesh, cases, everySelection);
  assert.deepEqual(capsPerCase, [[1, 1, 1], [1, 1, 1]]);
  assert.ok(notAllValid.length > 0);

  // A second box through the ring's tube on the other side: there the two
  // sections cross, and each body is capped on its own.
  const pierced = merged([torus(10, 3, 48, 24), box([14, -4, -4], [20, 4, 4]), box([-12, -1.5, -5], [-8, 1.5, 5])]);
  const all = await cutAgainstOracle(pierced, cases, everySelection);
  assert.deepEqual(all.capsPerCase, [[1, 1, 1, 1], [1, 1, 1, 1]]);
  assert.ok(all.notAllValid.length > 0);
});
