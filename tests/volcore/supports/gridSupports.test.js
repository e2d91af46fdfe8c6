'use strict';
// Grid supports from JS (getSupportFromGridGeneration) and the grid debug view
// (debugCenterGridSupportGrid): supports of generated models against the
// heights they must span, bases on the nearest floor, the grid of each merged
// group, determinism, the settings as read from the call, the failures; and on
// real models (the bunny, a torus stood on edge) every base against a
// brute-force vertical ray through all triangles and every tip on a grid point.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadAddon, runQueued, stdoutOfScript, atScale } = require('../../support/addons.js');
const { box, torus, toBuffers, translation } = require('../../support/meshes.js');
const { queued, treePrepare, bunnyModel } = require('../painting/painting.js');

const volcore = loadAddon('volcore');
volcore.setDebug(false, false);

const RESULT_KEYS = ['supportPointsTip', 'supportPointsBase', 'gridOrigin', 'groupStepCount', 'groupSize', 'success'];

// One mesh of the given parts, the indices of each moved past the vertices before it.
function joined(...parts) {
  let first = 0;
  const indices = parts.flatMap(({ position, index }) => {
    const moved = Array.from(new Int32Array(index), (v) => v + first);
    first += position.byteLength / 12;
    return moved;
  });
  return toBuffers(parts.flatMap(({ position }) => Array.from(new Float32Array(position))), indices);
}

// One mesh of closed boxes, each given as [low corner, high corner].
const boxes = (...corners) => joined(...corners.map(([low, high]) => box(low, high)));

// Placement turning the model's +Y into +Z (a quarter turn about X), then
// moving it by t.
const standUp = ([x, y, z]) => [1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, x, y, z, 1];

// A Geometry whose query tree was built from `mesh`.
async function prepared(mesh) {
  const geometry = new volcore.Geometry();
  assert.deepEqual(await treePrepare(geometry, mesh), { success: true });
  return geometry;
}

// getSupportFromGridGeneration with cell 5, minimum area 1, angle 45 and
// sub-raster 10 unless given; resolves with { result, progress }.
function gridSupports(geometry, mesh, matrix = translation(), settings = {}) {
  const { cell = 5, area = 1, angle = 45, subRaster = 10 } = settings;
  return runQueued(geometry, 'getSupportFromGridGeneration', mesh.position, mesh.index, matrix, cell, area, angle,
    subRaster);
}

const lexicographic = (a, b) => {
  const i = a.findIndex((v, k) => v !== b[k]);
  return i < 0 ? 0 : a[i] - b[i];
};

// Supports as [tip x, y, z, base x, y, z] rows, sorted.
function supportRows({ supportPointsTip, supportPointsBase }) {
  const rows = supportPointsTip.map((tip, k) => {
    const base = supportPointsBase[k];
    return [tip.x, tip.y, tip.z, base.x, base.y, base.z];
  });
  return rows.sort(lexicographic);
}

function assertRowsClose(actual, expected, tolerance, name) {
  assert.equal(actual.length, expected.length, name);
  actual.forEach((row, k) => row.forEach((v, i) => {
    assert.ok(Math.abs(v - expected[k][i]) <= tolerance, `${name}: row ${k} ${row} vs ${expected[k]}`);
  }));
}

// The rows expected under a 40 x 40 slab whose underside is at `slab`, over a
// 20 x 40 pedestal from `bottom` to `top` standing at x < 20: one support per
// 5 x 5 cell from the slab down to the pedestal or the plate, and one under the
// pedestal unless it stands on the plate.
function slabRows(slab, top, bottom) {
  const rows = [];
  for (let i = 0; i < 8; ++i) {
    for (let j = 0; j < 8; ++j) {
      const [x, y] = [2.5 + 5 * i, 2.5 + 5 * j];
      const overPedestal = x < 20;
      rows.push([x, y, slab, x, y, overPedestal ? top : 0]);
      if (overPedestal && bottom > 0) rows.push([x, y, bottom, x, y, 0]);
    }
  }
  return supportRows({
    supportPointsTip: rows.map(([x, y, z]) => ({ x, y, z })),
    supportPointsBase: rows.map(([, , , x, y, z]) => ({ x, y, z })),
  });
}

// The slab from 11 to 13 over the pedestal from 1 to 6, both lowered by `drop`.
const slabOverPedestal = (drop) =>
  boxes([[0, 0, 11 - drop], [40, 40, 13 - drop]], [[0, 0, 1 - drop], [20, 40, 6 - drop]]);

test('a slab over a pedestal: 96 supports, to the pedestal or plate and under the pedestal; one grid', async () => {
  const mesh = slabOverPedestal(0);
  const geometry = await prepared(mesh);
  // Every sub-raster count from 1 to 100 (2.7 is read as 2) samples each cell of this model.
  for (const subRaster of [10, 1, 2.7, 100]) {
    const { result } = await gridSupports(geometry, mesh, translation(), { subRaster });
    const name = `sub-raster ${subRaster}`;
    assert.deepEqual(Object.keys(result), RESULT_KEYS, name);
    assert.equal(result.success, true, name);
    for (const point of [...result.supportPointsTip, ...result.supportPointsBase, ...result.gridOrigin]) {
      assert.deepEqual(Object.keys(point), ['x', 'y', 'z'], name);
    }
    for (const pair of [...result.groupStepCount, ...result.groupSize]) assert.deepEqual(Object.keys(pair), ['x', 'y']);
    assertRowsClose(supportRows(result), slabRows(11, 6, 1), 1e-4, name);
    assert.deepEqual(result.gridOrigin, [{ x: -2.5, y: -2.5, z: 0 }], name);
    assert.deepEqual(result.groupStepCount, [{ x: 10, y: 10 }], name);
    assert.deepEqual(result.groupSize, [{ x: 5, y: 5 }], name);
  }
});

test('the slab and pedestal standing on the plate: supports over the pedestal still end on it', async () => {
  const mesh = slabOverPedestal(1);
  const { result } = await gridSupports(await prepared(mesh), mesh);
  assert.equal(result.success, true);
  // The pedestal's underside lies on the plate: it needs no support of any height.
  assertRowsClose(supportRows(result), slabRows(10, 5, 0), 1e-4, 'standing');
});

test('a placement moves every support and grid with the model', async () => {
  const mesh = slabOverPedestal(0);
  const geometry = await prepared(mesh);
  const shift = [100, -50, 7];
  const { result } = await gridSupports(geometry, mesh, translation(shift));
  // Bases on the plate stay at height 0.
  const moved = slabRows(11, 6, 1).map((row) => row.map((v, i) => (i === 5 && v === 0 ? 0 : v + shift[i % 3])));
  assertRowsClose(supportRows(result), moved, 1e-3, 'moved');
  assert.deepEqual(result.gridOrigin, [{ x: 97.5, y: -52.5, z: 0 }]);
});

test('three stacked plates: each base on the nearest upward face below its tip', async () => {
  // The middle plate covers only x < 20: under the top plate beyond it the
  // nearest floor is the bottom plate.
  const plates = [[[0, 0, 1], [30, 30, 2]], [[0, 0, 5], [20, 30, 6]], [[0, 0, 9], [30, 30, 10]]];
  const mesh = boxes(...plates);
  const { result } = await gridSupports(await prepared(mesh), mesh);
  assert.equal(result.success, true);
  const rows = supportRows(result);
  assert.equal(rows.length, 36 + 24 + 36);
  for (const [x, y, tipZ, baseX, baseY, baseZ] of rows) {
    assert.deepEqual([baseX, baseY], [x, y]);
    const undersides = plates.filter(([low, high]) => x > low[0] && x < high[0] && y > low[1] && y < high[1]);
    assert.ok(undersides.some(([low]) => low[2] === tipZ), `${x} ${y} ${tipZ}`);
    const floors = undersides.map(([, high]) => high[2]).filter((top) => top < tipZ);
    // A base height is rounded down to a multiple of 0.001.
    const floor = Math.max(0, ...floors);
    assert.ok(baseZ <= floor && baseZ >= floor - 0.002, `${x} ${y} ${tipZ}: base ${baseZ}, floor ${floor}`);
  }
});

test('a support dropped down the plane of a side wall lands on the wall\'s top edge', async () => {
  // The pedestal's side x = 12.5 lies under a column of grid points: their
  // rays run down that plane, on faces of the tree's boxes, and meet the
  // pedestal's top on its edge.
  const mesh = boxes([[0, 0, 11], [40, 40, 13]], [[0, 0, 1], [12.5, 40, 6]]);
  const { result } = await gridSupports(await prepared(mesh), mesh);
  assert.equal(result.success, true);
  const fromSlab = supportRows(result).filter(([, , tipZ]) => tipZ === 11);
  assert.equal(fromSlab.length, 64);
  for (const [x, y, , , , baseZ] of fromSlab) assert.equal(baseZ, x <= 12.5 ? 6 : 0, `${x} ${y}`);
});

// A prism along x from 0 to `length` over a polygon of (y, z) points given
// counter-clockwise; its end caps are fans from the first point.
function prism(polygon, length) {
  const n = polygon.length;
  const positions = polygon.flatMap(([y, z]) => [0, y, z, length, y, z]);
  const indices = [];
  for (let k = 0; k < n; ++k) {
    const [p0, p1, q0, q1] = [2 * k, 2 * k + 1, 2 * ((k + 1) % n), 2 * ((k + 1) % n) + 1];
    indices.push(p0, q0, q1, p0, q1, p1);
  }
  for (let k = 1; k + 1 < n; ++k) indices.push(0, 2 * k + 2, 2 * k, 1, 2 * k + 1, 2 * k + 3);
  return toBuffers(positions, indices);
}

test('the angle argument: a face leaning at most 90 - angle degrees from straight down is an overhang', async () => {
  // A block on the plate whose underside rises from height 2 at 40 degrees
  // from the horizontal, so its normal leans 40 degrees from straight down; a
  // wall below the underside's lowest edge leaves no minimum on it.
  const rise = 20 * Math.tan((40 * Math.PI) / 180);
  const mesh = prism([[0, 0], [5, 0], [5, 2], [25, 2 + rise], [25, 30], [0, 30]], 20);
  const geometry = await prepared(mesh);
  for (const [angle, overhang] of [[30, true], [45, true], [49.5, true], [50.5, false], [60, false]]) {
    const { result } = await gridSupports(geometry, mesh, translation(), { angle, cell: 2 });
    // Supports under the underside; the block's bottom lies on the plate.
    const raised = result.supportPointsTip.filter((tip) => tip.z > 1);
    assert.equal(raised.length > 0, overhang, `angle ${angle}: ${raised.length} supports`);
    if (overhang) assert.ok(raised.length >= 10 * 9, `angle ${angle}: ${raised.length} supports`);
  }
});

test('an overhang too small for a group: its lowest point gets its own support, first, to the floor', async () => {
  // A lifted box, and a small downward pyramid with its apex at (30, 30, 4)
  // over a low block whose top at height 2 is the floor below it.
  const pyramid = toBuffers([29.75, 29.75, 4.5, 30.25, 29.75, 4.5, 30.25, 30.25, 4.5, 29.75, 30.25, 4.5, 30, 30, 4],
    [0, 4, 1, 1, 4, 2, 2, 4, 3, 3, 4, 0, 0, 1, 2, 0, 2, 3]);
  const mesh = joined(boxes([[0, 0, 5], [10, 10, 8]], [[25, 25, 1], [35, 35, 2]]), pyramid);
  const { result } = await gridSupports(await prepared(mesh), mesh);
  assert.equal(result.success, true);
  assert.deepEqual([result.supportPointsTip[0], result.supportPointsBase[0]], [{ x: 30, y: 30, z: 4 },
    { x: 30, y: 30, z: 2 }]);
  const rows = supportRows({ supportPointsTip: result.supportPointsTip.slice(1),
    supportPointsBase: result.supportPointsBase.slice(1) });
  const cells = [[2.5, 2.5, 5], [2.5, 7.5, 5], [7.5, 2.5, 5], [7.5, 7.5, 5], [27.5, 27.5, 1], [27.5, 32.5, 1],
    [32.5, 27.5, 1], [32.5, 32.5, 1]];
  assert.deepEqual(rows, cells.map(([x, y, z]) => [x, y, z, x, y, 0]));
  assert.equal(result.gridOrigin.length, 2);
});

test('a mesh without overhangs answers empty arrays; progress reaches JS in multiples of 4', async () => {
  const upward = toBuffers([0, 0, 1, 10, 0, 1, 0, 10, 1], [0, 1, 2]);
  const { result } = await gridSupports(await prepared(upward), upward);
  assert.deepEqual(result, { supportPointsTip: [], supportPointsBase: [], gridOrigin: [], groupStepCount: [],
    groupSize: [], success: true });
  const bunny = bunnyModel();
  const { progress } = await gridSupports(await prepared(bunny), bunny, standUp([0, 0, 2]), { cell: 1 });
  // Values may be dropped while the JS thread is behind, down to a single one.
  assert.ok(progress.length > 0, `${progress}`);
  for (const value of progress) assert.ok(value % 4 === 0 && value >= 0 && value <= 100, `${progress}`);
});

test('ten runs on one model give identical arrays', async () => {
  const bunny = bunnyModel();
  const geometry = await prepared(bunny);
  const runs = [];
  for (let k = 0; k < 10; ++k) runs.push((await gridSupports(geometry, bunny, standUp([0, 0, 3]), { cell: 1 })).result);
  assert.ok(runs[0].supportPointsTip.length > 50);
  for (const run of runs) assert.deepEqual(run, runs[0]);
  // The sub-raster count is read as an int32: 2.7 is 2, which samples differently from 3.
  const sampled = async (subRaster) =>
    (await gridSupports(geometry, bunny, standUp([0, 0, 3]), { cell: 1, subRaster })).result;
  assert.deepEqual(await sampled(2.7), await sampled(2));
  assert.notDeepEqual(await sampled(3), await sampled(2));
});

test('without a query tree of its own buffers, with settings out of range or a bad index, the call fails', async () => {
  const mesh = slabOverPedestal(0);
  const other = box([0, 0, 0], [1, 1, 1]);
  const unprepared = new volcore.Geometry();
  const withoutTree = new volcore.Geometry();
  assert.deepEqual(await queued(withoutTree, 'prepare', mesh.position, mesh.index, false, false), { success: true });
  const ready = await prepared(mesh);
  const cases = [
    ['never prepared', unprepared, {}, /query tree/],
    ['prepared without the tree', withoutTree, {}, /query tree/],
    ['tree of another mesh', await prepared(other), {}, /query tree/],
    ['cell 0', ready, { cell: 0 }, /cell size/],
    ['negative cell', ready, { cell: -5 }, /cell size/],
    ['NaN cell', ready, { cell: NaN }, /cell size/],
    ['infinite cell', ready, { cell: Infinity }, /cell size/],
    ['tiny cell', ready, { cell: 1e-6 }, /too large/],
    ['sub-raster 0', ready, { subRaster: 0 }, /sub-raster/],
    ['sub-raster 0.9', ready, { subRaster: 0.9 }, /sub-raster/],
    ['sub-raster 101', ready, { subRaster: 101 }, /sub-raster/],
    ['negative sub-raster', ready, { subRaster: -3 }, /sub-raster/],
  ];
  for (const [name, geometry, settings, message] of cases) {
    const { result } = await gridSupports(geometry, mesh, translation(), settings);
    assert.deepEqual(Object.keys(result), ['success', 'error'], name);
    assert.equal(result.success, false, name);
    assert.match(result.error, /^SupportGridGeneration error : /, name);
    assert.match(result.error, message, name);
  }
  const badIndex = toBuffers([0, 0, 5, 10, 0, 5, 0, 10, 5], [0, 2, 3]);
  const { result } = await gridSupports(new volcore.Geometry(), badIndex);
  assert.deepEqual(result, { success: false, error: 'SupportGridGeneration error : triangle index out of range' });
  const debug = await runQueued(new volcore.Geometry(), 'debugCenterGridSupportGrid', badIndex.position, badIndex.index,
    translation());
  assert.deepEqual(debug.result, { success: false, error: 'GridSupportCenter error : triangle index out of range' });
});

test('the checker and the matrix reading refuse a malformed call before any job starts', () => {
  const geometry = new volcore.Geometry();
  const { position, index } = box([0, 0, 1], [1, 1, 2]);
  const matrix = translation();
  const cb = () => assert.fail('no job may answer');
  const cases = [
    ['getSupportFromGridGeneration', [position, index, matrix, 5, 1, 45, 10, cb],
      'Geometry3D.check : Expected 9 arguments, but got 8'],
    ['getSupportFromGridGeneration', [position, index, matrix, '5', 1, 45, 10, cb, cb],
      "Geometry3D.check : Expected a 'number' as 4 arguments, but got a 'string'"],
    ['getSupportFromGridGeneration', [position, index, matrix, 5, 1, 45, 10, cb, null],
      "Geometry3D.check : Expected a 'function' as 9 arguments, but got a 'null'"],
    ['debugCenterGridSupportGrid', [position, index, matrix, cb], 'Geometry3D.check : Expected 5 arguments, but got 4'],
    ['debugCenterGridSupportGrid', [position, index, 7, cb, cb],
      "Geometry3D.check : Expected a 'object' as 3 arguments, but got a 'number'"],
  ];
  for (const [method, args, message] of cases) assert.equal(geometry[method](...args), message);
  const shortMatrix = matrix.slice(0, 15);
  const textMatrix = [...matrix.slice(0, 15), '1'];
  for (const bad of [shortMatrix, textMatrix]) {
    assert.throws(() => geometry.getSupportFromGridGeneration(position, index, bad, 5, 1, 45, 10, cb, cb));
    assert.throws(() => geometry.debugCenterGridSupportGrid(position, index, bad, cb, cb));
  }
});

test('both jobs print their step markers while logging is on', () => {
  const meshes = JSON.stringify(require.resolve('../../support/meshes.js'));
  const script = (logging) => `
    const volcore = loadAddon('volcore');
    volcore.setDebug(false, false);
    const { position, index } = require(${meshes}).box([0, 0, 5], [10, 10, 8]);
    const matrix = require(${meshes}).translation();
    const geometry = new volcore.Geometry();
    geometry.prepare(position, index, true, false, () => {
      volcore.setDebug(false, ${logging});
      geometry.getSupportFromGridGeneration(position, index, matrix, 5, 1, 45, 10, (grid) => {
        console.log(grid.supportPointsTip.length);
        geometry.debugCenterGridSupportGrid(position, index, matrix, (debug) => console.log(debug.supportPoints.length),
          () => {});
      }, () => {});
    }, () => {});`;
  assert.equal(stdoutOfScript(script(true)), ['SupportGridGeneration ---->', '<---- ComputeOverhangGroups success ',
    '<---- ComputePointsByGridProjection success ', '<---- SupportGridGeneration: ', '4', 'GridSupportCenter ---->',
    '<---- GridSupportCenter: ', '6', ''].join('\n'));
  assert.equal(stdoutOfScript(script(false)), '4\n6\n');
});

// The corners of triangle t of a mesh carried through a column-major placement.
function placedCorners(positions, indices, matrix, t) {
  return [0, 1, 2].map((k) => {
    const v = 3 * indices[3 * t + k];
    const [x, y, z] = [positions[v], positions[v + 1], positions[v + 2]];
    return [0, 1, 2].map((r) => matrix[r] * x + matrix[4 + r] * y + matrix[8 + r] * z + matrix[12 + r]);
  });
}

// The triangles whose corners, in index order, are the debug view's points,
// in the order found; fails when a triple is no triangle of the mesh.
function trianglesOfPoints(mesh, matrix, points) {
  const positions = new Float32Array(mesh.position);
  const indices = new Int32Array(mesh.index);
  const placed = Array.from({ length: indices.length / 3 }, (_, t) => placedCorners(positions, indices, matrix, t));
  const found = [];
  for (let k = 0; k < points.length; k += 3) {
    const triple = points.slice(k, k + 3).map(({ x, y, z }) => [x, y, z]);
    const same = (corners) => corners.every((c, i) => c.every((v, a) => Math.abs(v - triple[i][a]) < 1e-3));
    const t = placed.findIndex(same);
    assert.ok(t >= 0, `points ${k} to ${k + 2} are no triangle of the mesh`);
    found.push({ t, corners: placed[t] });
  }
  return found;
}

test('debugCenterGridSupportGrid answers the three corners of every triangle of overhang group 1', async () => {
  const shift = [1, 2, 3];
  const lifted = box([0, 0, 2], [10, 10, 5]);
  const { result, progress } = await runQueued(new volcore.Geometry(), 'debugCenterGridSupportGrid', lifted.position,
    lifted.index, translation(shift));
  assert.deepEqual(Object.keys(result), ['supportPoints', 'success']);
  assert.deepEqual(progress, []);
  // The box's underside is its first two triangles: (0, 2, 3) and (0, 3, 1).
  const corners = [[0, 0], [0, 10], [10, 10], [0, 0], [10, 10], [10, 0]];
  assert.deepEqual(result.supportPoints, corners.map(([x, y]) => ({ x: x + 1, y: y + 2, z: 5 })));

  // Two separate boxes: group 1 is the underside of one of them, whole.
  const pair = boxes([[0, 0, 2], [10, 10, 5]], [[20, 0, 4], [30, 10, 5]]);
  const twoBoxes = (await runQueued(new volcore.Geometry(), 'debugCenterGridSupportGrid', pair.position, pair.index,
    translation())).result;
  const groupOne = trianglesOfPoints(pair, translation(), twoBoxes.supportPoints).map(({ t }) => t);
  assert.ok(['0,1', '12,13'].includes(groupOne.join(',')), groupOne.join(','));

  // The bunny: triangles of the mesh in ascending order, each facing down.
  const bunny = bunnyModel();
  const matrix = standUp([0, 0, 2]);
  const onBunny = (await runQueued(new volcore.Geometry(), 'debugCenterGridSupportGrid', bunny.position, bunny.index,
    matrix)).result;
  assert.equal(onBunny.success, true);
  const found = trianglesOfPoints(bunny, matrix, onBunny.supportPoints);
  assert.ok(found.length > 0);
  for (let k = 1; k < found.length; ++k) assert.ok(found[k].t > found[k - 1].t);
  for (const { corners: [a, b, c] } of found) {
    const normalZ = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
    assert.ok(normalZ < 0);
  }

  const upward = toBuffers([0, 0, 1, 10, 0, 1, 0, 10, 1], [0, 1, 2]);
  const none = (await runQueued(new volcore.Geometry(), 'debugCenterGridSupportGrid', upward.position, upward.index,
    translation())).result;
  assert.deepEqual(none, { supportPoints: [], success: true });
});

// The highest upward-facing surface of the placed mesh met by the vertical
// line through (x, y) below height `below` (brute force over every triangle),
// or 0 when there is none above the plate.
function floorBelow(placed, x, y, below) {
  let best = 0;
  for (const [a, b, c] of placed) {
    const area = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
    if (area <= 0) continue;  // facing down or seen edge-on
    const u = ((b[0] - x) * (c[1] - y) - (b[1] - y) * (c[0] - x)) / area;
    const v = ((c[0] - x) * (a[1] - y) - (c[1] - y) * (a[0] - x)) / area;
    const w = 1 - u - v;
    if (u < 0 || v < 0 || w < 0) continue;
    const z = u * a[2] + v * b[2] + w * c[2];
    if (z < below && z > best) best = z;
  }
  return best;
}

// Checks every support of a real model: the base below its tip at the same x
// and y, on the nearest floor below the tip (or the plate); the tip on a cell
// centre or a sample of a returned grid (n x n samples per cell), or at a
// vertex of the model (an uncovered minimum).
function assertSupportsOfModel(mesh, matrix, result, subRaster, name) {
  assert.equal(result.success, true, name);
  const positions = new Float32Array(mesh.position);
  const indices = new Int32Array(mesh.index);
  const placed = Array.from({ length: indices.length / 3 }, (_, t) => placedCorners(positions, indices, matrix, t));
  const vertices = placed.flat();
  const grids = result.gridOrigin.map((origin, g) => ({ origin, steps: result.groupStepCount[g],
    size: result.groupSize[g] }));
  const whole = (v) => Math.abs(v - Math.round(v)) < 1e-2;
  const onGrid = (tip) => grids.some(({ origin, steps, size }) => {
    const cell = ['x', 'y'].map((axis) => (tip[axis] - origin[axis]) / size[axis]);
    const inside = cell.every((c, axis) => c > -0.5 && c < steps[['x', 'y'][axis]] - 0.5);
    return inside && (cell.every(whole) || cell.every((c) => whole((c + 0.5) * subRaster - 0.5)));
  });
  assert.ok(result.supportPointsTip.length > 0, name);
  result.supportPointsTip.forEach((tip, k) => {
    const base = result.supportPointsBase[k];
    const at = `${name}: support ${k} from ${tip.x} ${tip.y} ${tip.z} to ${base.z}`;
    assert.deepEqual([base.x, base.y], [tip.x, tip.y], at);
    assert.ok(base.z <= tip.z, at);
    const floor = floorBelow(placed, tip.x, tip.y, tip.z - 1e-4);
    assert.ok(Math.abs(base.z - floor) <= 0.002, `${at}, floor ${floor}`);
    if (!onGrid(tip)) {
      assert.ok(vertices.some((v) => Math.hypot(v[0] - tip.x, v[1] - tip.y, v[2] - tip.z) < 1e-3), at);
    }
  });
}

test('real models: every base on the highest floor below its tip, every tip on a sample or a minimum', async () => {
  const bunny = bunnyModel();
  const scaled = toBuffers(bunny.rows.flat().map((c) => 5 * c), bunny.cells.flat());
  const ring = torus(20, 6, 96, 48);
  const models = [
    ['bunny', scaled, standUp([0, 0, 4]), { cell: 2 }],
    ['bunny, fine grid', scaled, standUp([3, -1, 4]), { cell: 1, subRaster: 4 }],
    ['torus on edge', ring, standUp([0, 0, 28]), { cell: 3 }],
  ];
  for (const [name, mesh, matrix, settings] of models) {
    const { result } = await gridSupports(await prepared(mesh), mesh, matrix, settings);
    assertSupportsOfModel(mesh, matrix, result, settings.subRaster ?? 10, name);
  }
});

// ---- Supports outside the model -----------------------------------------
// Every support of every model below passes the brute-force oracle along its
// own vertical line (supportModels.js): the tip above the base, on a face
// looking down; the base on the plate or on a face looking up; no face
// crossed in between; and every face of an overhang region of area 2 or more
// off the plate lies within 1.5 cells of a tip. Each model is placed by a
// matrix, then lifted off the plate and also stood on it; two runs agree
// (checked in the release build: the sanitizer's runs take one call each).

const models = require('./supportModels.js');
const { rotateX, rotateY, scale, translate, chain, liftedTo } = models;
const sanitized = /libasan/.test(process.env.LD_PRELOAD ?? '');

// `judged` is the mesh the oracle judges: the mesh itself unless the
// placement mirrors it.
async function assertSoundSupports(name, mesh, placement, settings = {}, judged = mesh) {
  const geometry = await prepared(mesh);
  const { result } = await gridSupports(geometry, mesh, placement, settings);
  const faults = models.gridSupportFaults(judged, placement, result, settings);
  assert.deepEqual(faults.slice(0, 5), [], `${name}: ${faults.length} faults`);
  assert.ok(result.supportPointsTip.length > 0, name);
  if (!sanitized) {
    assert.deepEqual((await gridSupports(geometry, mesh, placement, settings)).result, result, `${name}: second run`);
  }
  return result;
}

const SOLIDS = [
  ['one-shell T turned 20° about y', models.oneShellT(), rotateY(20), {}],
  ['E-shaped shelf', models.eShelf(), translate([0, 0, 0]), {}],
  ['arch, cell 3', models.arch(), translate([0, 0, 0]), { cell: 3 }],
  ['sphere', models.uvSphere(10), translate([0, 0, 0]), {}],
  ['box turned about two axes', models.box([0, 0, 0], [20, 10, 6]), chain(rotateX(25), rotateY(35)), { cell: 3 }],
  ['bunny upright', models.npmBunny(5), rotateX(90), { cell: 3 }],
  ['bunny turned', models.npmBunny(5), chain(rotateY(30), rotateX(120)), { cell: 3 }],
];

test('grid supports meet generated solids and the bunny only at their tips and bases, lifted or standing', async () => {
  for (const [name, mesh, matrix, settings] of SOLIDS) {
    await assertSoundSupports(`${name}, lifted`, mesh, liftedTo(mesh, matrix, 4), settings);
    const standing = await assertSoundSupports(`${name}, standing`, mesh, liftedTo(mesh, matrix, 0), settings);
    // A face lying on the plate needs no support; none is empty.
    for (const [k, tip] of standing.supportPointsTip.entries()) {
      assert.ok(tip.z > standing.supportPointsBase[k].z, `${name}, standing: support ${k}`);
    }
  }
});

test('the shelf and the T get no support through their walls', async () => {
  // Before, a cell centre inside the wall or stem carried a support up to
  // the shelf or wing beside it: 25 mm through the E's wall, 22 mm into the
  // tilted T's stem.
  const shelf = models.eShelf();
  const result = await assertSoundSupports('shelf', shelf, liftedTo(shelf, translate([0, 0, 0]), 3));
  const wall = result.supportPointsTip.filter((tip) => tip.x < 3);
  assert.deepEqual(wall.filter((tip) => tip.z > 3.01), [], 'supports under the wall reach only its underside');
  const shelves = new Set(result.supportPointsTip.map((tip) => tip.z.toFixed(2)));
  assert.deepEqual([...shelves].sort(), ['16.00', '29.00', '3.00']);
});

test('PrusaSlicer\'s bunny, turned 120° about x and 30° about y, lifted 5', async (t) => {
  const bunny = models.prusaBunny();
  if (!bunny) {
    t.skip('PrusaSlicer is not installed (no /usr/share/PrusaSlicer/shapes/bunny.stl)');
    return;
  }
  await assertSoundSupports('PrusaSlicer bunny', bunny, liftedTo(bunny, chain(rotateY(30), rotateX(120)), 5));
});

test('sound supports under every kind of placement, axes orthogonal or not', async () => {
  const bunny = models.npmBunny(5);
  const placements = [
    ['identity', translate([0, 0, 0])],
    ['a quarter turn about x', rotateX(90)],
    ['turned about two axes', chain(rotateY(-40), rotateX(70))],
    ['shifted, turned and scaled unevenly', chain(translate([30, -20, 0]), rotateX(90), scale([1.5, 0.8, 1.2]))],
    ['turned 30° about y, then flattened to 0.3 in z', chain(scale([1, 1, 0.3]), rotateY(30), rotateX(90))],
  ];
  for (const [name, matrix] of placements) await assertSoundSupports(name, bunny, liftedTo(bunny, matrix, 5), { cell: 3 });
});

test('a non-finite angle or area, or a placement that flattens the model, fails the call', async () => {
  const mesh = slabOverPedestal(0);
  const geometry = await prepared(mesh);
  const flat = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 5, 1];
  const cases = [
    ['NaN angle', translation(), { angle: NaN }, /angle/],
    ['infinite angle', translation(), { angle: Infinity }, /angle/],
    ['angle beyond a float', translation(), { angle: -1e39 }, /angle/],
    ['NaN area', translation(), { area: NaN }, /area/],
    ['infinite area', translation(), { area: -Infinity }, /area/],
    ['z scaled to 0', flat, {}, /inverse/],
    ['two axes alike', [1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1], {}, /inverse/],
  ];
  for (const [name, matrix, settings, message] of cases) {
    const { result } = await gridSupports(geometry, mesh, matrix, settings);
    assert.equal(result.success, false, name);
    assert.match(result.error, /^SupportGridGeneration error : /, name);
    assert.match(result.error, message, name);
  }
  const { result } = await gridSupports(geometry, mesh);
  assert.equal(result.success, true);
});

// The mesh with every face wound the other way round: what the oracle must
// judge under a mirroring placement, which turns the faces' winding over.
function woundBack(mesh) {
  const indices = Array.from(new Int32Array(mesh.index));
  for (let t = 0; t < indices.length; t += 3) [indices[t + 1], indices[t + 2]] = [indices[t + 2], indices[t + 1]];
  return toBuffers(Array.from(new Float32Array(mesh.position)), indices);
}

test('a model given small and placed large gets the supports of the model scaled beforehand', async (t) => {
  // A model in metres is placed x1000, or mirrored through a point at x-1000.
  // Each support must match one of the model placed at its own size (x1 or
  // x-1), to the 0.001 its heights are rounded to.
  const prusaBunny = models.prusaBunny();
  if (!prusaBunny) t.diagnostic('PrusaSlicer is not installed: its bunny is left out');
  const cases = [
    ['T beam turned 20° about y', models.oneShellT(), rotateY(20)],
    ['bunny upright', models.npmBunny(5), rotateX(90)],
    ...(prusaBunny ? [['PrusaSlicer bunny turned', prusaBunny, chain(rotateY(30), rotateX(120))]] : []),
  ];
  const supportRow = (result, k) => {
    const [tip, base] = [result.supportPointsTip[k], result.supportPointsBase[k]];
    return [tip.x, tip.y, tip.z, base.z];
  };
  // The model at size factor, placed at x factor: turned, then lifted 5 off the plate.
  const placedAt = async (name, mesh, turn, size, factor) => {
    const given = toBuffers(Array.from(new Float32Array(mesh.position), (c) => c * size),
      Array.from(new Int32Array(mesh.index)));
    const placement = liftedTo(given, chain(turn, scale([factor, factor, factor])), 5);
    const result = await assertSoundSupports(name, given, placement, {}, factor < 0 ? woundBack(given) : given);
    return result.supportPointsTip.map((_, k) => supportRow(result, k));
  };
  for (const [name, mesh, turn] of cases) {
    const ownSize = new Map();
    for (const mirror of [1, -1]) ownSize.set(mirror, await placedAt(`${name} at x${mirror}`, mesh, turn, 1, mirror));
    for (const factor of atScale([100, 500, 1000, 1e5, 0.01, -1000], [1000, 0.01, -1000])) {
      const at = `${name}, given x${Math.abs(1 / factor)} and placed x${factor}`;
      const rows = await placedAt(at, mesh, turn, Math.abs(1 / factor), factor);
      const expected = ownSize.get(Math.sign(factor));
      assert.ok(Math.abs(rows.length - expected.length) <= 0.01 * expected.length,
        `${at}: ${rows.length} supports, ${expected.length} at its own size`);
      for (const [k, row] of rows.entries()) {
        const off = Math.min(...expected.map((other) => Math.max(...row.map((v, i) => Math.abs(v - other[i])))));
        assert.ok(off <= 0.0015, `${at}: support ${k} (${row}) is ${off} from every support at its own size`);
      }
    }
  }
});
