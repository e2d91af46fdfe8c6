'use strict';
// analyze from JS: the counts of damaged cubes and of the bunny (against
// admesh), the result keys and the accessors, progress, the stored counts
// of a second call, the step lines and the failures.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const path = require('node:path');
const { loadAddon, runQueued } = require('../../support/addons.js');
const { admesh } = require('../../support/admesh.js');
const { box, toBuffers } = require('../../support/meshes.js');

const volcore = loadAddon('volcore');
const bunny = require('bunny');

// Runs analyze and resolves with its result and the progress values it reported.
const analyze = (geometry, positions, indices) => runQueued(geometry, 'analyze', positions, indices, false);

// The result analyze answers for these counts, keys in order.
function expectedResult({ numHoles = 0, borderCount = 0, nonManifoldsCount = 0, nonOrientablesCount = 0 }) {
  const analyzeStats = { numHoles, isManifold: nonManifoldsCount === 0, borderCount, nonManifoldsCount,
    nonOrientablesCount };
  return { success: true, numHoles, manifold: nonManifoldsCount, analyzeStats };
}

const cube = box([0, 0, 0], [1, 1, 1]);
const cubePositions = Array.from(new Float32Array(cube.position));
const cubeTriangles = Array.from(new Int32Array(cube.index));

// The cube without the triangles in `drop`, those in `reverse` turned over,
// plus extra vertices and triangles.
function damagedCube({ drop = [], reverse = [], extraPositions = [], extraIndices = [] }) {
  const indices = [];
  for (let t = 0; t < 12; ++t) {
    if (drop.includes(t)) continue;
    const [a, b, c] = cubeTriangles.slice(3 * t, 3 * t + 3);
    indices.push(...(reverse.includes(t) ? [a, c, b] : [a, b, c]));
  }
  return toBuffers([...cubePositions, ...extraPositions], [...indices, ...extraIndices]);
}

// Ten faces of the bunny that share no vertex with each other.
function tenFacesApart(cells) {
  const used = new Set();
  const chosen = [];
  for (let t = 0; chosen.length < 10; t += 97) {
    const face = cells[t % cells.length];
    if (face.some((v) => used.has(v))) continue;
    face.forEach((v) => used.add(v));
    chosen.push(t % cells.length);
  }
  return chosen;
}

// admesh's count of disconnected edges: facets with k of them, k = 1, 2, 3.
function admeshDisconnectedEdges(mesh) {
  const report = admesh(mesh, ['-e']);
  const facets = (k) => report.number(`Facets with ${k} disconnected edge${k > 1 ? 's' : ''}`);
  return facets(1) + 2 * facets(2) + 3 * facets(3);
}

test('analyze counts the edges and holes of damaged cubes and answers them in the result and the accessors',
  async () => {
    const cases = [
      ['closed cube', cube, {}],
      ['one triangle', toBuffers([0, 0, 0, 1, 0, 0, 0, 1, 0], [0, 1, 2]), { borderCount: 3, numHoles: 1 }],
      ['cube without one triangle', damagedCube({ drop: [0] }), { borderCount: 3, numHoles: 1 }],
      ['cube without one side', damagedCube({ drop: [0, 1] }), { borderCount: 4, numHoles: 1 }],
      // The fin's border loop meets the non-manifold edge: no hole.
      ['cube with a fin', damagedCube({ extraPositions: [-1, -1, -1], extraIndices: [2, 0, 8] }),
        { borderCount: 2, nonManifoldsCount: 1 }],
      ['cube with one face reversed', damagedCube({ reverse: [5] }), { nonOrientablesCount: 3 }],
      ['a reversed face away from a missing side', damagedCube({ drop: [0, 1], reverse: [2] }),
        { borderCount: 4, numHoles: 1, nonOrientablesCount: 3 }],
      // Every walk around the border loop meets a non-orientable edge.
      ['a missing face beside a reversed one: no hole', damagedCube({ drop: [0], reverse: [1] }),
        { borderCount: 3, nonOrientablesCount: 2 }],
      ['no triangle', toBuffers([0, 0, 0], []), {}],
      ['nothing at all', toBuffers([], []), {}],
      // Only whole triangles count: the lone index at the end is not read.
      ['a partial triangle at the end', toBuffers([0, 0, 0, 1, 0, 0, 0, 1, 0], [0, 1, 2, 7]),
        { borderCount: 3, numHoles: 1 }],
    ];
    for (const [name, mesh, counts] of cases) {
      const geometry = new volcore.Geometry();
      const { result, progress } = await analyze(geometry, mesh.position, mesh.index);
      const expected = expectedResult(counts);
      assert.equal(JSON.stringify(result), JSON.stringify(expected), name);
      assert.equal(geometry.holes, expected.analyzeStats.borderCount, name);
      assert.equal(geometry.manifold, expected.analyzeStats.nonManifoldsCount, name);
      assert.equal(JSON.stringify(geometry.analyzeStats), JSON.stringify(expected.analyzeStats), name);
      // Values may be dropped while the JS thread is behind, never the last.
      assert.deepEqual(progress, [20, 40, 60, 80].filter((value) => progress.includes(value)), name);
      assert.equal(progress.at(-1), 80, name);
    }
  });

test('a second analyze answers the stored counts at once, whatever buffers it gets', async () => {
  const geometry = new volcore.Geometry();
  const first = damagedCube({ drop: [0] });
  const expected = expectedResult({ borderCount: 3, numHoles: 1 });
  assert.deepEqual((await analyze(geometry, first.position, first.index)).result, expected);
  const others = [cube, toBuffers([0, 0, 0], [0, 1, 2, 5, 5, 5]), toBuffers([], [])];
  for (const other of others) {
    const { result, progress } = await analyze(geometry, other.position, other.index);
    assert.equal(JSON.stringify(result), JSON.stringify(expected));
    assert.deepEqual(progress, []);
    assert.equal(geometry.holes, 3);
  }
});

test('analyze of the bunny without ten faces apart: 30 border edges, 10 holes, as admesh counts them', async () => {
  const { positions, cells } = bunny;
  const removed = tenFacesApart(cells);
  const mesh = {
    positions: Float32Array.from(positions.flat()),
    indices: Int32Array.from(cells.filter((_, index) => !removed.includes(index)).flat()),
  };
  const geometry = new volcore.Geometry();
  const { result } = await analyze(geometry, mesh.positions.buffer, mesh.indices.buffer);
  assert.deepEqual(result, expectedResult({ borderCount: 30, numHoles: 10 }));
  assert.equal(geometry.holes, 30);
  assert.equal(admeshDisconnectedEdges(mesh), 30);
});

test('analyze fails cleanly on triangle indices outside the vertices and leaves the Geometry unanalysed', async () => {
  const positions = new Float32Array([0, 0, 0, 1, 0, 0, 0, 1, 0]).buffer;
  for (const indices of [[0, 1, 3], [0, -1, 2], [0, 1, 2, 2, 1, 1 << 30]]) {
    const geometry = new volcore.Geometry();
    const { result, progress } = await analyze(geometry, positions, Int32Array.from(indices).buffer);
    assert.deepEqual(result, { success: false, error: 'AnalyzeAsyncWorker error : triangle index out of range' });
    assert.deepEqual(progress, []);
    assert.deepEqual(geometry.analyzeStats, expectedResult({}).analyzeStats);
    // Not analysed: the next call builds from its own buffers.
    const { result: next } = await analyze(geometry, positions, Int32Array.from([0, 1, 2]).buffer);
    assert.deepEqual(next, expectedResult({ borderCount: 3, numHoles: 1 }));
  }
});

test('analyses of one Geometry at once build it once and answer the same counts', async () => {
  const { positions, cells } = bunny;
  const kept = cells.slice(1);
  const geometry = new volcore.Geometry();
  const calls = Array.from({ length: 6 }, () => analyze(geometry, Float32Array.from(positions.flat()).buffer,
    Int32Array.from(kept.flat()).buffer));
  for (const { result } of await Promise.all(calls)) {
    assert.deepEqual(result, expectedResult({ borderCount: 3, numHoles: 1 }));
  }
});

test('analyze prints its step lines while logging and its counts while debugging', () => {
  // Two calls, the second after the first answered; the timer's value as T.
  const stdoutOf = (debug, log) => execFileSync(process.execPath, ['-e', `
    const { loadAddon } = require(${JSON.stringify(path.join(__dirname, '..', '..', 'support', 'addons.js'))});
    const { box } = require(${JSON.stringify(path.join(__dirname, '..', '..', 'support', 'meshes.js'))});
    const volcore = loadAddon('volcore');
    volcore.setDebug(${debug}, ${log});
    const geometry = new volcore.Geometry();
    const { position, index } = box([0, 0, 0], [1, 1, 1]);
    const again = () => geometry.analyze(position, index, false, () => {}, () => {});
    geometry.analyze(position, index.slice(12), false, again, () => {});`], { encoding: 'utf8' })
    .replace(/^Analyse Mesh: \d+\.\d{6}ms$/m, 'Analyse Mesh: Tms');
  const counts = '\t num holes 1\n\t num borders edges 3\n\t num non-manifold edges 0\n\t num non-orientable edges 0\n';
  const timed = 'Analyse ---->\nAnalyse Mesh: Tms\n';
  const ends = '<---- Analyse: \nAnalyse ---->\n<---- Analyse: \n';
  assert.equal(stdoutOf(true, true), timed + counts + ends);
  assert.equal(stdoutOf(false, true), timed + ends);
  assert.equal(stdoutOf(true, false), counts);
  assert.equal(stdoutOf(false, false), '');
});

test('analyze checks its arguments and starts nothing on a mismatch', () => {
  const geometry = new volcore.Geometry();
  const neverCalled = () => assert.fail('a rejected call must not call back');
  const buffer = new ArrayBuffer(0);
  assert.equal(geometry.analyze(buffer, buffer, false, neverCalled),
    'Geometry3D.check : Expected 5 arguments, but got 4');
  assert.equal(geometry.analyze(buffer, buffer, 0, neverCalled, neverCalled),
    "Geometry3D.check : Expected a 'boolean' as 3 arguments, but got a 'number'");
  assert.deepEqual(geometry.analyzeStats, expectedResult({}).analyzeStats);
});
