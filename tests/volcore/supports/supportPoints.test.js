'use strict';
// getSupportPointGeneration from JS: the argument checks and the shape of the
// result; models that need no support; the placement matrix; meshes whose
// indices leave the vertices; generated models whose answer is known (a
// floating plate, a spike under a shallow cone); and the bunny and a torus
// stood on its edge against an oracle of their overhang regions written here.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadAddon, runQueued } = require('../../support/addons.js');
const { box, torus, walls, square, translation, toBuffers } = require('../../support/meshes.js');
const { placedTriangles, overhangRegions, distanceToTriangles } = require('./supportModels.js');

const volcore = loadAddon('volcore');
volcore.setDebug(false, false);
const f32 = Math.fround;

const IDENTITY = translation();
const ERROR_PREFIX = 'PoissonSupportGeneration error : ';

// Runs the operation on a new Geometry; the progress callback must never be
// called.
async function supportPoints(mesh, matrix, minSpacing, maxSpacing, minimaRadius) {
  const { result, progress } = await runQueued(new volcore.Geometry(), 'getSupportPointGeneration', mesh.position,
    mesh.index, matrix, minSpacing, maxSpacing, minimaRadius);
  assert.deepEqual(progress, []);
  return result;
}

// The points of a successful result as [x, y, z] rows, with their normals.
function pointsOf(result) {
  assert.equal(result.success, true, result.error);
  assert.deepEqual(result.minimaPoints, []);
  assert.equal(result.supportNormals.length, result.supportPoints.length);
  const rows = (list) => list.map(({ x, y, z }) => [x, y, z]);
  return { points: rows(result.supportPoints), normals: rows(result.supportNormals) };
}

const sub = (a, b) => [a[0] - b[0], a[1] - b[1], a[2] - b[2]];
const dot = (a, b) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const cross = (a, b) => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
const distance = (a, b) => Math.hypot(...sub(a, b));

// A closed box between the corners whose faces are grids of counts[axis]
// cells along each axis, welded, faces pointing outward.
function gridBox(min, max, counts) {
  const positions = [];
  const indices = [];
  const ids = new Map();
  const vertex = (lattice) => {
    const key = lattice.join(',');
    if (!ids.has(key)) {
      ids.set(key, positions.length / 3);
      positions.push(...lattice.map((s, a) => min[a] + ((max[a] - min[a]) * s) / counts[a]));
    }
    return ids.get(key);
  };
  for (let a = 0; a < 3; ++a) {
    // Axes b and c turn counter-clockwise seen from +a.
    const b = (a + 1) % 3;
    const c = (a + 2) % 3;
    for (const side of [0, counts[a]]) {
      const at = (u, v) => {
        const lattice = [0, 0, 0];
        lattice[a] = side;
        lattice[b] = u;
        lattice[c] = v;
        return vertex(lattice);
      };
      for (let u = 0; u < counts[b]; ++u) {
        for (let v = 0; v < counts[c]; ++v) {
          const quad = [at(u, v), at(u + 1, v), at(u + 1, v + 1), at(u, v + 1)];
          const [p, q, r, s] = side === 0 ? [quad[0], quad[3], quad[2], quad[1]] : quad;
          indices.push(p, q, r, p, r, s);
        }
      }
    }
  }
  return { ...toBuffers(positions, indices), rows: triples(positions), cells: triples(indices) };
}

// A flat list of triples (positions, or the indices of triangles) as rows.
const triples = (flat) => Array.from({ length: flat.length / 3 }, (_, i) => Array.from(flat.slice(3 * i, 3 * i + 3)));

// Turns every triangle so that its normal points away from `centre`, from
// which the whole closed surface is visible.
function orientAwayFrom(rows, cells, centre) {
  return cells.map(([a, b, c]) => {
    const n = cross(sub(rows[b], rows[a]), sub(rows[c], rows[a]));
    const centroid = [0, 1, 2].map((k) => (rows[a][k] + rows[b][k] + rows[c][k]) / 3);
    return dot(n, sub(centroid, centre)) >= 0 ? [a, b, c] : [a, c, b];
  });
}

// A solid of revolution around the Z axis whose underside is a shallow cone
// rising outward with slope 0.2 from height 10 at radius 0.4 to radius 30,
// with a downward spike (sloped faces, 0.8 high) from that ring to the tip
// at (0, 0, 9.2); a vertical wall and a flat top at height 20 close it.
const SPIKE_TIP = [0, 0, 9.2];
function spikeUnderCone() {
  const segments = 48;
  const coneRadii = [0.4, ...Array.from({ length: 30 }, (_, k) => k + 1)];
  const rows = [SPIKE_TIP];
  const ring = (radius, z) => {
    const first = rows.length;
    for (let i = 0; i < segments; ++i) {
      const u = (2 * Math.PI * i) / segments;
      rows.push([radius * Math.cos(u), radius * Math.sin(u), z]);
    }
    return first;
  };
  const rings = coneRadii.map((r) => ring(r, 10 + 0.2 * (r - 0.4)));
  rings.push(ring(30, 20));
  const top = rows.length;
  rows.push([0, 0, 20]);
  const cells = [];
  const fan = (centre, first) => {
    for (let i = 0; i < segments; ++i) cells.push([centre, first + i, first + ((i + 1) % segments)]);
  };
  fan(0, rings[0]);
  for (let j = 0; j + 1 < rings.length; ++j) {
    for (let i = 0; i < segments; ++i) {
      const next = (i + 1) % segments;
      const [a, b, c, d] = [rings[j] + i, rings[j] + next, rings[j + 1] + next, rings[j + 1] + i];
      cells.push([a, b, c], [a, c, d]);
    }
  }
  fan(top, rings[rings.length - 1]);
  const oriented = orientAwayFrom(rows, cells, [0, 0, 18]);
  return { ...toBuffers(rows.flat(), oriented.flat()), rows, cells: oriented };
}

function assertNoPointsCloser(points, limit, label) {
  for (let i = 0; i < points.length; ++i) {
    for (let j = i + 1; j < points.length; ++j) {
      assert.ok(distance(points[i], points[j]) >= limit, `${label}: points ${i} and ${j} closer than ${limit}`);
    }
  }
}

test('the entry checks its arguments and starts nothing on a mismatch', () => {
  const geometry = new volcore.Geometry();
  const neverCalled = () => assert.fail('a rejected call must not call back');
  const { position, index } = box([0, 0, 0], [1, 1, 1]);
  const valid = [position, index, IDENTITY, 2, 5, 16, neverCalled, neverCalled];
  const cases = [
    [[...valid, 1], 'Geometry3D.check : Expected 8 arguments, but got 9'],
    [valid.slice(0, 7), 'Geometry3D.check : Expected 8 arguments, but got 7'],
    [[position, index, IDENTITY, '2', 5, 16, neverCalled, neverCalled],
      "Geometry3D.check : Expected a 'number' as 4 arguments, but got a 'string'"],
    [[position, index, 7, 2, 5, 16, neverCalled, neverCalled],
      "Geometry3D.check : Expected a 'object' as 3 arguments, but got a 'number'"],
    [[position, index, IDENTITY, 2, 5, 16, neverCalled, undefined],
      "Geometry3D.check : Expected a 'function' as 8 arguments, but got a 'undefined'"],
  ];
  for (const [args, message] of cases) assert.equal(geometry.getSupportPointGeneration(...args), message);
});

test('a matrix element that is missing or not a number throws and queues nothing', () => {
  const geometry = new volcore.Geometry();
  const neverCalled = () => assert.fail('a refused call must not call back');
  const { position, index } = box([0, 0, 0], [1, 1, 1]);
  for (const matrix of [IDENTITY.slice(0, 15), [...IDENTITY.slice(0, 15), '1'], {}]) {
    assert.throws(() => geometry.getSupportPointGeneration(position, index, matrix, 2, 5, 16, neverCalled, neverCalled),
      /number/i);
  }
});

test('the result holds its keys in order, points as {x, y, z} objects', async () => {
  const result = await supportPoints(gridBox([0, 0, 10], [30, 30, 11], [6, 6, 1]), IDENTITY, 5, 5, 16);
  assert.deepEqual(Object.keys(result), ['minimaPoints', 'supportPoints', 'supportNormals', 'success']);
  assert.ok(result.supportPoints.length > 0);
  for (const list of [result.supportPoints, result.supportNormals]) {
    for (const point of list) assert.deepEqual(Object.keys(point), ['x', 'y', 'z']);
  }
});

test('models facing only up or sideways need no support', async () => {
  const upward = toBuffers([0, 0, 0, 10, 0, 0, 10, 10, 0, 0, 10, 0], [0, 1, 2, 0, 2, 3]);
  const models = {
    'no triangles': toBuffers([0, 0, 0, 1, 0, 0], []),
    'nothing at all': toBuffers([], []),
    'an upward square': upward,
    'vertical walls': walls([square(10)], 0, 20),
  };
  for (const [name, mesh] of Object.entries(models)) {
    const result = await supportPoints(mesh, IDENTITY, 2, 5, 16);
    assert.deepEqual(result, { minimaPoints: [], supportPoints: [], supportNormals: [], success: true }, name);
  }
});

test('a translation in elements 12 to 14 shifts every point by it', async () => {
  // A plate whose faces are all at most 0.5 long: it is not refined, and every
  // position is a multiple of 0.5, so the shifted computation is exact.
  const plate = gridBox([0, 0, 10], [30, 30, 11], [60, 60, 2]);
  const shift = [16, -8, 32];
  const still = pointsOf(await supportPoints(plate, IDENTITY, 2, 5, 16));
  const moved = pointsOf(await supportPoints(plate, translation(shift), 2, 5, 16));
  assert.ok(still.points.length > 0);
  assert.deepEqual(moved.points, still.points.map((p) => p.map((c, k) => c + shift[k])));
  assert.deepEqual(moved.normals, still.normals);
});

test('triangle indices outside the vertices fail cleanly', async () => {
  const plate = gridBox([0, 0, 10], [30, 30, 11], [6, 6, 1]);
  const vertexCount = plate.rows.length;
  for (const bad of [vertexCount, -1, 1 << 30]) {
    const indices = plate.cells.flat();
    indices[7] = bad;
    const result = await supportPoints({ position: plate.position, index: Int32Array.from(indices).buffer }, IDENTITY,
      2, 5, 16);
    assert.deepEqual(result, { success: false, error: `${ERROR_PREFIX}triangle index out of range` });
  }
});

test('an overhang too large to refine (a model in the wrong units) fails with a message of its own', async () => {
  const plate = gridBox([0, 0, 10], [30, 30, 11], [6, 6, 1]);
  const metresAsMillimetres = [1000, 0, 0, 0, 0, 1000, 0, 0, 0, 0, 1000, 0, 0, 0, 0, 1];
  const result = await supportPoints(plate, metresAsMillimetres, 2, 5, 16);
  assert.equal(result.success, false);
  assert.ok(result.error.startsWith(ERROR_PREFIX) && result.error !== `${ERROR_PREFIX}Cpp exception`, result.error);
});

test('spacings and radii the spreading cannot use fail the call, as do more than a million points', async () => {
  const plate = gridBox([0, 0, 10], [30, 30, 11], [6, 6, 1]);
  const wide = gridBox([0, 0, 10], [300, 300, 11], [6, 6, 1]);
  const cases = [
    ['spacing 0', plate, [0, 5, 16], /spacing must be finite numbers above 0/],
    ['NaN spacing', plate, [NaN, 5, 16], /spacing must be finite numbers above 0/],
    ['negative spacing', plate, [-1, 5, 16], /spacing must be finite numbers above 0/],
    ['infinite spacing', plate, [2, Infinity, 16], /spacing must be finite numbers above 0/],
    ['spacing beyond a float', plate, [2, 1e39, 16], /spacing must be finite numbers above 0/],
    ['minimum above maximum', plate, [5, 2, 16], /minimum spacing is above the maximum/],
    ['NaN radius', plate, [2, 5, NaN], /radius/],
    ['infinite radius', plate, [2, 5, Infinity], /radius/],
    ['negative radius', plate, [2, 5, -1], /radius/],
    ['spacing 0.001 on a 30 mm plate', plate, [0.001, 5, 16], /more than 1000000 support points/],
    ['spacing 0.2 on a 300 mm plate', wide, [0.2, 5, 16], /more than 1000000 support points/],
  ];
  for (const [name, mesh, spacing, message] of cases) {
    const result = await supportPoints(mesh, IDENTITY, ...spacing);
    assert.deepEqual(Object.keys(result), ['success', 'error'], name);
    assert.equal(result.success, false, name);
    assert.ok(result.error.startsWith(ERROR_PREFIX), name);
    assert.match(result.error, message, name);
  }
  // A radius of 0 leaves every point at the maximum spacing; equal spacings are fine.
  for (const spacing of [[2, 5, 16], [5, 5, 0], [0.05, 5, 16]]) {
    assert.ok(pointsOf(await supportPoints(plate, IDENTITY, ...spacing)).points.length > 0, `${spacing}`);
  }
});

test('no two points within 1e-5 where overhang groups share a vertex (the bunny upside down, three spacings)', async () => {
  const { positions, cells } = require('bunny');
  const mesh = toBuffers(positions.flat(), cells.flat());
  // Scaled by 10 with +Y turned to -Z, lifted 5 off the plate.
  const lowest = Math.min(...positions.map((p) => -10 * p[1]));
  const matrix = [10, 0, 0, 0, 0, 0, -10, 0, 0, 10, 0, 0, 0, 0, 5 - lowest, 1];
  for (const [minimum, maximum, radius] of [[1, 3, 8], [2, 5, 16], [0.7, 2, 4]]) {
    const { points } = pointsOf(await supportPoints(mesh, matrix, minimum, maximum, radius));
    assert.ok(points.length > 100, `spacing ${minimum} to ${maximum}: ${points.length} points`);
    const byX = [...points].sort((a, b) => a[0] - b[0]);
    for (let i = 0; i < byX.length; ++i) {
      for (let j = i + 1; j < byX.length && byX[j][0] - byX[i][0] <= 1e-5; ++j) {
        assert.ok(distance(byX[i], byX[j]) > 1e-5, `spacing ${minimum} to ${maximum}: ${byX[i]} twice`);
      }
    }
  }
});

test('a plate floating at z = 10 gets evenly spread points on its underside', async () => {
  // Coarse faces that the engine refines, and faces already short enough.
  for (const counts of [[6, 6, 1], [60, 60, 2]]) {
    const label = `cells ${counts}`;
    const { points, normals } = pointsOf(await supportPoints(gridBox([0, 0, 10], [30, 30, 11], counts), IDENTITY, 5, 5,
      16));
    for (const [i, p] of points.entries()) {
      assert.ok(Math.abs(p[2] - 10) <= 1e-5 && p[0] >= 0 && p[0] <= 30 && p[1] >= 0 && p[1] <= 30, `${label}: ${p}`);
      assert.ok(distance(normals[i], [0, 0, -1]) <= 1e-3, `${label}: normal ${normals[i]}`);
    }
    assertNoPointsCloser(points, 4.5, label);
    for (let x = 0; x <= 30; x += 0.5) {
      for (let y = 0; y <= 30; y += 0.5) {
        const nearest = Math.min(...points.map((p) => distance(p, [x, y, 10])));
        assert.ok(nearest <= 5.5, `${label}: (${x}, ${y}) is ${nearest} from the nearest point`);
      }
    }
    const expected = (30 * 30) / 25;
    assert.ok(points.length >= 0.8 * expected && points.length <= 1.5 * expected, `${label}: ${points.length} points`);
  }
});

test('a spike under a shallow cone gets a point at its tip, dense around it', async () => {
  const { points } = pointsOf(await supportPoints(spikeUnderCone(), IDENTITY, 1, 5, 16));
  const tip = SPIKE_TIP.map(f32);
  const atTip = points.filter((p) => distance(p, tip) <= 1e-5);
  assert.equal(atTip.length, 1, `points at the tip: ${atTip.length}`);
  const others = points.filter((p) => p !== atTip[0]);
  const nearest = Math.min(...others.map((p) => distance(p, tip)));
  assert.ok(nearest < 2.5, `the tip's nearest neighbour is ${nearest} away`);
  assertNoPointsCloser(points.filter((p) => distance(p, tip) > 18), 4.5, 'far from the tip');
});

// The bunny, scaled by 8 and turned Z-up by the matrix, and a torus stood on
// its edge (its axis along Y), both lifted off the plate.
const realModels = {
  bunny() {
    const { positions, cells } = require('bunny');
    const matrix = [8, 0, 0, 0, 0, 0, 8, 0, 0, -8, 0, 0, 0, 0, 5, 1];
    return { mesh: toBuffers(positions.flat(), cells.flat()), matrix };
  },
  // Turned 30 degrees about y and then flattened to 0.3 in z: axes that are
  // not orthogonal.
  'flattened bunny'() {
    const { positions, cells } = require('bunny');
    const [c, s] = [Math.cos(Math.PI / 6), Math.sin(Math.PI / 6)];
    const matrix = [8 * c, 0, -2.4 * s, 0, 8 * s, 0, 2.4 * c, 0, 0, -8, 0, 0, 0, 0, 5, 1];
    return { mesh: toBuffers(positions.flat(), cells.flat()), matrix };
  },
  torus() {
    const mesh = torus(20, 8, 128, 64);
    const matrix = [1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 33, 1];
    return { mesh, matrix };
  },
};

for (const [name, model] of Object.entries(realModels)) {
  test(`the ${name}: every overhang region gets a point, every point lies on the surface facing down`, async () => {
    const { mesh, matrix } = model();
    const first = await supportPoints(mesh, matrix, 2, 5, 16);
    const second = await supportPoints(mesh, matrix, 2, 5, 16);
    assert.deepEqual(second, first, 'two calls give the same result');
    const { points, normals } = pointsOf(first);
    const placed = placedTriangles(mesh, matrix);
    const triangles = placed.map(({ a, b, c }) => [a, b, c]);
    for (const [i, p] of points.entries()) {
      const off = distanceToTriangles(p, triangles, 1e-3);
      assert.ok(off <= 1e-4, `point ${i} ${p} lies ${off} off the surface`);
      assert.ok(Math.abs(Math.hypot(...normals[i]) - 1) <= 1e-4 && normals[i][2] < 0, `normal ${i}: ${normals[i]}`);
    }
    const regions = overhangRegions(placed, 45).filter(({ area }) => area >= 100);
    assert.ok(regions.length > 0);
    for (const region of regions) {
      const corners = region.triangles.map(({ a, b, c }) => [a, b, c]);
      const nearest = Math.min(...points.map((p) => distanceToTriangles(p, corners, 0.5)));
      assert.ok(nearest <= 0.5, `a region of area ${region.area.toFixed(1)} is ${nearest} from the nearest point`);
    }
  });
}
