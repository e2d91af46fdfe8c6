'use strict';
// flatkit's calls as a hostile caller makes them, through the real addon:
// getters and Proxies in the objects and lists an entry reads that transfer
// the call's buffers away meanwhile; sparse arrays of huge declared length in
// every list argument; codes and sizes that are not whole numbers fitting 32
// bits; offsets too large for 32-bit coordinates; and the Z slicer's soup
// transferred as soon as the call returned. Nothing may read freed memory
// (the sanitizer pass runs this file too), nor answer success on nonsense.
const test = require('node:test');
const assert = require('node:assert/strict');
const { isDeepStrictEqual } = require('node:util');
const { loadAddon } = require('../support/addons.js');
const { sphere } = require('../support/meshes.js');
const { transferAway, detacher, withGetters, behindProxy, occupyWorkerPool, countedSparse, invoke, refused } =
  require('../support/hostile.js');
const { canonical } = require('../stress/calls.js');
const { pathBuffer, contourPoints } = require('./clippingSupport.js');
const { soupOf } = require('./sliceZSupport.js');

const flatkit = loadAddon('flatkit');
const volcore = loadAddon('volcore');
volcore.setDebug(false, false);

const square = (x0, y0, x1, y1) => [[x0, y0], [x1, y0], [x1, y1], [x0, y1]];
const squareBuffer = (x0, y0, side) => pathBuffer(square(x0, y0, x0 + side, y0 + side));
const floatSquare = (x0, y0, side) => Float32Array.from(square(x0, y0, x0 + side, y0 + side).flat()).buffer;
const soup = () => soupOf(sphere(4, 24, 12));
// Shape2D takes its paths as arrays of {X, Y} objects.
const shapePath = (points) => points.map(([X, Y]) => ({ X, Y }));

// The entries that read buffers from objects or lists: args() makes the
// call's arguments, `buffers` gives the buffers each argument holds
// ([position, buffers] pairs), `objects` the positions of the arguments read
// property by property or element by element.
const ENTRIES = [
  {
    method: 'clipperExecutePathToPolyTree', kind: 'sync', objects: [1, 3],
    args: () => [1, [squareBuffer(0, 0, 100)], true, [squareBuffer(50, 50, 100)], true, 0, 0, 0],
    buffers: (args) => [[1, args[1]], [3, args[3]]],
  },
  {
    method: 'clipperDualSubtractPathToPolyTree', kind: 'sync', objects: [0, 1],
    args: () => [[squareBuffer(0, 0, 100)], [squareBuffer(50, 50, 100)], 0, true, true],
    buffers: (args) => [[0, args[0]], [1, args[1]]],
  },
  {
    method: 'clipperFillAreaToPolyTree', kind: 'sync', objects: [1],
    args: () => [Int32Array.from([-10, 50, 200, 50, 50, -10, 50, 200]).buffer, [squareBuffer(0, 0, 100)], false],
    buffers: (args) => [[0, [args[0]]], [1, args[1]]],
  },
  {
    method: 'clipperOffsetToPolyTree', kind: 'sync', objects: [0],
    args: () => [[[squareBuffer(0, 0, 100)], [squareBuffer(500, 0, 100)]], 1, 4, false, 0, false, 0, 10, 0],
    buffers: (args) => [[0, args[0].flat()]],
  },
  {
    method: 'polyIntersectToLine', kind: 'sync', objects: [0],
    args: () => [[floatSquare(0, 0, 100), floatSquare(200, 0, 100)], 250, -50, 250, 50],
    buffers: (args) => [[0, args[0]]],
  },
  {
    method: 'GyroidConnectOpenPolys', kind: 'sync', objects: [0],
    args: () => [[Float32Array.from([0, 0.5, 1, 0.5]).buffer, Float32Array.from([0.5, 0, 0.5, 1]).buffer], 10, 1, 1, 0,
      0, 0],
    buffers: (args) => [[0, args[0]]],
  },
  ...['options', 'fdm'].map((which, k) => ({
    method: 'slicerSliceZ', objects: [2 + k], label: which,
    args: () => [0.25, soup(), { xray: false }, { lineWidth: 0.4, process: { sliceShells: 2 } }],
    // The options are read before the soup.
    buffers: (args) => [[2, []], [3, []], [1, [args[1].buffer]]],
  })),
];

// The call's answer: with its buffers as given, or with the argument at
// `hostile.position` behind a hostile form that transfers every buffer of the
// call at its `hostile.atRead`-th read.
async function answerOf(entry, hostile) {
  const args = entry.args();
  const all = entry.buffers(args).flatMap(([, buffers]) => buffers);
  if (hostile) args[hostile.position] = hostile.form(args[hostile.position], detacher(all, hostile.atRead));
  return canonical(await invoke(flatkit, entry.method, args, entry.kind));
}

test('getters and Proxies that transfer the buffers away while an entry reads its lists and options',
  async (t) => {
    for (const entry of ENTRIES) {
      await t.test(entry.method + (entry.label ? ` (${entry.label})` : ''), async () => {
        const intact = await answerOf(entry);
        assert.equal(refused(intact), false, JSON.stringify(intact));
        for (const position of entry.objects) {
          for (const form of [withGetters, behindProxy]) {
            for (const atRead of [1, 2, 3, 5, 9]) {
              // Sound answers: a refusal, or the answer with every buffer
              // intact (an entry that copied them all before the transfer);
              // never an answer over buffers read empty.
              const answer = await answerOf(entry, { position, form, atRead });
              const sound = refused(answer) || isDeepStrictEqual(answer, intact);
              assert.ok(sound, `argument ${position + 1}, ${form.name}, read ${atRead}: ` +
                JSON.stringify(answer).slice(0, 300));
            }
          }
        }
      });
    }
  });

test('sparse arrays of huge declared length are refused or fail at their first hole', async (t) => {
  const good = [squareBuffer(0, 0, 100)];
  const cases = [
    ['clipperOffsetToPolyTree (shapes)', (list) => [list, 1, 4, false, 0, false, 0, 10, 0]],
    ['clipperOffsetToPolyTree (paths of a shape)', (list) => [[good, list], 1, 4, false, 0, false, 0, 10, 0]],
    ['clipperExecutePathToPolyTree (subject)', (list) => [1, list, true, good, true, 0, 0, 0]],
    ['clipperExecutePathToPolyTree (clip)', (list) => [1, good, true, list, true, 0, 0, 0]],
    ['clipperDualSubtractPathToPolyTree (A)', (list) => [list, good, 0, true, true]],
    ['clipperDualSubtractPathToPolyTree (B)', (list) => [good, list, 0, true, true]],
    ['clipperFillAreaToPolyTree (polygons)', (list) => [new ArrayBuffer(16), list, false]],
    ['polyIntersectToLine (polygons)', (list) => [list, 0, 0, 1, 1]],
    ['GyroidConnectOpenPolys (lines)', (list) => [list, 10, 1, 1, 0, 0, 0]],
    ['addPaths (paths)', (list) => [list, 0, true], 'shape'],
    ['addPaths (points of a path)', (list) => [[[{ X: 1, Y: 2 }], list], 0, true], 'shape'],
    ['addPathsToOffset (paths)', (list) => [list, 1, 4, false, 0, false, 0], 'shape'],
    ['addPathsToOffset (points of a path)', (list) => [[list], 1, 4, false, 0, false, 0], 'shape'],
  ];
  for (const [name, args, target] of cases) {
    for (const length of [2 ** 26, 2 ** 32 - 1]) {
      await t.test(`${name}, length ${length}`, async () => {
        const { array, reads } = countedSparse(length);
        const method = name.split(' ')[0];
        const answer = await invoke(target === 'shape' ? new flatkit.Shape2D() : flatkit, method, args(array), 'sync');
        assert.ok(refused(answer), JSON.stringify(answer));
        assert.ok(reads.count <= 1, `${reads.count} elements read`);
      });
    }
  }
});

test('codes and sizes that are not whole numbers fitting 32 bits are refused', () => {
  const HOSTILE = [NaN, Infinity, -Infinity, 0.5, 2 ** 32 + 1, 2 ** 53, -(2 ** 31) - 1];
  const good = [squareBuffer(0, 0, 100)];
  const other = [squareBuffer(50, 50, 100)];
  const failure = (text) => ({ success: false, error: text });
  const shape = () => {
    const shape2D = new flatkit.Shape2D();
    shape2D.addPaths([shapePath(square(0, 0, 100, 100))], 0, true);
    shape2D.addPaths([shapePath(square(50, 50, 150, 150))], 1, true);
    return shape2D;
  };
  // Each case: the call with the number at one place, its failure, and the
  // whole numbers that keep their meaning there (the codes: any of 32 bits,
  // signed or unsigned; the gyroid sizes: ones small enough to compute).
  const CODES = [3, 257, -1, 2 ** 32 - 1];
  const SIZES = [0, 3, 16];
  const cases = [
    ...[1, 2, 6].map((at) => [`clipperOffsetToPolyTree argument ${at + 1}`, (n) => {
      const args = [[good], 1, 4, false, 0, false, 0, 10, 0];
      args[at] = n;
      return flatkit.clipperOffsetToPolyTree(...args);
    }, failure('AddPaths error '), CODES]),
    ...[0, 5, 6].map((at) => [`clipperExecutePathToPolyTree argument ${at + 1}`, (n) => {
      const args = [1, good, true, other, true, 0, 0, 0];
      args[at] = n;
      return flatkit.clipperExecutePathToPolyTree(...args);
    }, failure('AddPaths error '), CODES]),
    ...[0, 1, 2].map((at) => [`Shape2D.executeClipper argument ${at + 1}`, (n) => {
      const args = [1, 0, 0, false];
      args[at] = n;
      return shape().executeClipper(...args);
    }, failure('ExecuteClipper error '), CODES]),
    ['Shape2D.addPaths path type', (n) => new flatkit.Shape2D().addPaths([shapePath(square(0, 0, 1, 1))], n, true),
      failure('AddPaths error '), CODES],
    ...[1, 2, 6].map((at) => [`Shape2D.addPathsToOffset argument ${at + 1}`, (n) => {
      const args = [[shapePath(square(0, 0, 1, 1))], 1, 4, false, 0, false, 0];
      args[at] = n;
      return new flatkit.Shape2D().addPathsToOffset(...args);
    }, failure('AddPaths error '), CODES]),
    ['GyroidSlice resolution', (n) => flatkit.GyroidSlice(0.3, n), failure('GyroidSliceWorker error '), SIZES],
    ['Geo.GyroidSlice resolution', (n) => new flatkit.Geo().GyroidSlice(0.3, n), failure('GyroidSliceWorker error '),
      SIZES],
    ...[2, 3].map((at) => [`GyroidConnectOpenPolys argument ${at + 1}`, (n) => {
      const args = [[Float32Array.from([0, 0.5, 1, 0.5]).buffer], 10, 1, 1, 0, 0, 0];
      args[at] = n;
      return flatkit.GyroidConnectOpenPolys(...args);
    }, failure('GyroidConnectOpenPolysWorker error '), SIZES]),
  ];
  for (const [name, call, expected, meaningful] of cases) {
    for (const value of HOSTILE) assert.deepEqual(call(value), expected, `${name}: ${value}`);
    for (const value of meaningful) assert.equal(call(value).success, true, `${name}: ${value}`);
  }
});

test('segment ends, clean distances, gyroid cell sizes and offsets that are not finite are refused with the argument named',
  () => {
    // Each answered success: a segment that crossed nothing, paths cleaned
    // away or left uncleaned, polylines of NaN points.
    const unit = floatSquare(0, 0, 10);
    const cleanRefusal = (failure) => `${failure}: the clean distance is not a finite number`;
    const shape = () => {
      const shape2D = new flatkit.Shape2D();
      shape2D.addPaths([shapePath(square(0, 0, 100, 100))], 0, true);
      return shape2D;
    };
    const cases = [
      ...[1, 2, 3, 4].map((at) => [`polyIntersectToLine argument ${at + 1}`, (n) => {
        const args = [[unit], -1, 5, 11, 5];
        args[at] = n;
        return flatkit.polyIntersectToLine(...args);
      }, 'AddPaths error : the segment has a coordinate that is not a finite number']),
      ...[[1, 'cell size'], [5, 'x offset'], [6, 'y offset']].map(([at, what]) => [
        `GyroidConnectOpenPolys ${what}`, (n) => {
          const args = [[Float32Array.from([0, 0.5, 1, 0.5]).buffer], 10, 1, 1, 0, 0, 0];
          args[at] = n;
          return flatkit.GyroidConnectOpenPolys(...args);
        }, `GyroidConnectOpenPolysWorker error : the ${what} is not a finite number`]),
      ['clipperOffsetToPolyTree clean distance', (n) => flatkit.clipperOffsetToPolyTree([[squareBuffer(0, 0, 100)]], 1,
        4, true, n, false, 0, 10, 0), cleanRefusal('AddPaths error ')],
      ['Shape2D.addPathsToOffset clean distance', (n) => new flatkit.Shape2D().addPathsToOffset(
        [shapePath(square(0, 0, 100, 100))], 1, 4, true, n, false, 0), cleanRefusal('AddPaths error ')],
      ['Shape2D.cleanClipperPolygons distance', (n) => shape().cleanClipperPolygons(n),
        cleanRefusal('CleanClipperPolygons error ')],
    ];
    for (const [name, call, error] of cases) {
      // 1e39 is beyond the 32-bit floats of the segments and the gyroid, not
      // of the clean distances, which are doubles.
      const values = name.includes('lean') ? [NaN, Infinity, -Infinity] : [NaN, Infinity, -Infinity, 1e39];
      for (const value of values) {
        assert.deepEqual(call(value), { success: false, error }, `${name}: ${value}`);
      }
      assert.equal(call(2).success, true, name);
    }
    // The trees are cleaned only at a distance above 0: -infinity, like 0,
    // leaves them uncleaned; without the clean flag the paths' distance is
    // not used.
    const trees = [
      ['clipperExecutePathToPolyTree', (n) => flatkit.clipperExecutePathToPolyTree(1, [squareBuffer(0, 0, 100)], true,
        [squareBuffer(50, 50, 100)], true, 0, 0, n)],
      ['clipperDualSubtractPathToPolyTree', (n) => flatkit.clipperDualSubtractPathToPolyTree([squareBuffer(0, 0, 100)],
        [squareBuffer(50, 50, 100)], n, true, true)],
    ];
    for (const [name, call] of trees) {
      for (const value of [NaN, Infinity]) {
        assert.deepEqual(call(value), { success: false, error: cleanRefusal('AddPaths error ') }, `${name}: ${value}`);
      }
      assert.deepEqual(canonical(call(-Infinity)), canonical(call(0)), name);
    }
    const unclean = (n) => flatkit.clipperOffsetToPolyTree([[squareBuffer(0, 0, 100)]], 1, 4, false, n, false, 0, 10, 0);
    for (const value of [NaN, Infinity, -Infinity]) assert.deepEqual(canonical(unclean(value)), canonical(unclean(0)));
  });

test('a Z slicer height that is not a finite number is refused', async () => {
  // It sliced nothing and answered {success: true, z: NaN, tops: []}.
  const sliceAt = (z, entry) => invoke(entry === 'Slicer' ? new flatkit.Slicer() : flatkit,
    entry === 'Slicer' ? 'SliceZ' : 'slicerSliceZ', [z, soup(), {}, {}]);
  for (const entry of ['slicerSliceZ', 'Slicer']) {
    for (const z of [NaN, Infinity, -Infinity, 1e39]) {
      // The Z slicer's failure carries its fixed text alone.
      assert.deepEqual(await sliceAt(z, entry), { success: false, error: 'SlicerZ error ' }, `${entry} ${z}`);
    }
    assert.equal((await sliceAt(0.5, entry)).success, true, entry);
  }
});

test('an offset whose result could pass 32-bit coordinates is refused; round joins stay bounded', () => {
  const offset = (delta, join = 1, end = 4) =>
    flatkit.clipperOffsetToPolyTree([[squareBuffer(-50, -50, 100)]], join, end, false, 0, false, 0, delta, 0);
  for (const delta of [1e12, -1e12 * (1 + Number.EPSILON), 2 ** 30, NaN, Infinity, -Infinity]) {
    const end = delta < 0 ? 0 : 4;
    assert.deepEqual(offset(delta, 1, end), { success: false, error: 'AddPaths error ' }, `delta ${delta}`);
  }
  // Inwards a closed polygon stays within itself: any delta is answered.
  assert.deepEqual(offset(-1e12).polytree.m_Childs, []);
  // A delta just inside the limit: a round corner adds at most 2^15 points
  // (2^16 a turn), whatever the delta.
  const grown = offset(1e9);
  assert.equal(grown.success, true);
  const points = contourPoints(grown.polytree.m_Childs[0].m_polygonBuffer);
  assert.ok(points.length <= 4 * 2 ** 14 + 8, `${points.length} points`);
  assert.ok(points.every(([x, y]) => Math.hypot(x, y) <= 1e9 + 100), 'inside the rounded square');
});

test('slicerSliceZ answers the same when its soup is transferred right after the call', async () => {
  const answers = [];
  for (const transfer of [false, true]) {
    const vertices = soupOf(sphere(4, 256, 128));
    // The pool is kept busy so that the job starts after the transfer.
    const busy = occupyWorkerPool(volcore);
    const answer = invoke(flatkit, 'slicerSliceZ', [0.25, vertices, {}, { process: { sliceShells: 2 } }]);
    if (transfer) transferAway([vertices.buffer]);
    await busy;
    answers.push(canonical(await answer));
  }
  assert.equal(answers[0].success, true);
  assert.deepEqual(answers[1], answers[0]);
});
