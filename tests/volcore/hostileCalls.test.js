'use strict';
// volcore's calls as a hostile caller makes them, through the real addon:
// getters and Proxies in every plain object argument that transfer the call's
// buffers away while the entry reads them; sparse arrays of huge declared
// length in every list argument; numbers that are not whole numbers in range
// where an index, a size or a count is expected; and buffers transferred as
// soon as a call that reads them later has returned. Nothing may read freed
// memory (the sanitizer pass runs this file too), nor answer success on
// nonsense.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { isDeepStrictEqual } = require('node:util');
const { loadAddon, atScale } = require('../support/addons.js');
const { box, sphere, toBuffers, translation, merged } = require('../support/meshes.js');
const { repairSettings } = require('../support/repair.js');
const { canonical } = require('../stress/calls.js');
const { transferAway, resizable, shrinkAway, detacher, withGetters, behindProxy, occupyWorkerPool, countedSparse,
  invoke, refused } = require('../support/hostile.js');

const volcore = loadAddon('volcore');
volcore.setDebug(false, false);

const IDENTITY = translation();
const MOVED = [2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, -1, 2, 1];
const vector = ([x, y, z]) => ({ x, y, z });
// The meshes' buffers are resizable while `meshes.resizable` is set.
const meshes = { resizable: false };
const made = (mesh) => (meshes.resizable ? { position: resizable(mesh.position), index: resizable(mesh.index) } : mesh);
const ball = () => made(sphere(4, 24, 12));
const cube = () => made(box([-5, -5, 0], [5, 5, 10]));
const plane = () => made(toBuffers([-20, -20, 5, 20, -20, 5, 20, 20, 5, -20, 20, 5], [0, 1, 2, 0, 2, 3]));
const vertexCount = (mesh) => mesh.position.byteLength / 12;

// A Geometry whose cube the plane z = 5 cuts (one cap), with the buffers of
// the cube and the plane.
async function cubeCut() {
  const mesh = cube();
  const cut = plane();
  const geometry = new volcore.Geometry();
  await invoke(geometry, 'planarCutInitialisation', [mesh.position, mesh.index, IDENTITY, false, null, null, null]);
  await invoke(geometry, 'planarCutSetPlane', [cut.position, cut.index]);
  await invoke(geometry, 'planarCutUpdateMeshCaps', []);
  return { geometry, mesh, cut };
}

async function prepared(mesh, { colors = false } = {}) {
  const geometry = new volcore.Geometry();
  await invoke(geometry, 'prepare', [mesh.position, mesh.index, true, false]);
  if (colors) await invoke(geometry, 'colorsPrepare', [mesh.position, mesh.index, false]);
  return geometry;
}

// Every entry whose arguments include plain objects (points, matrices,
// settings, lists), as a table: setup() makes what a call needs (a Geometry
// prepared from buffers of the same content, a protocol brought to the
// step; the module itself for a module function), args(context) the call's
// arguments with fresh buffers, `buffers` every buffer the call (or the
// protocol step before it) reads, `objects` the positions of its plain
// object arguments.
const ENTRIES = [
  {
    method: 'colorsSetArroundPoint', kind: 'sync', objects: [5, 6],
    setup: async () => ({ geometry: await prepared(ball(), { colors: true }), mesh: ball() }),
    args: ({ mesh }) => [mesh.position, mesh.index, false, new ArrayBuffer(vertexCount(mesh)), 0, IDENTITY,
      vector([0, 0, -4]), 3, 1, 0, 1],
    buffers: (args) => [args[0], args[1], args[3]],
  },
  {
    method: 'colorsSetFromProjection', kind: 'sync', objects: [3, 4, 5],
    setup: async () => ({ geometry: new volcore.Geometry(), mesh: ball() }),
    args: ({ mesh }) => [mesh.position, mesh.index, new ArrayBuffer(vertexCount(mesh)), IDENTITY, [...IDENTITY],
      MOVED, 0, 1, new Uint32Array(16).fill(0xff2080ff).buffer, 4, 4],
    buffers: (args) => [args[0], args[1], args[2], args[8]],
  },
  ...['rayIntersectFirst', 'rayIntersectFrontFace'].flatMap((method) => [false, true].map((tree) => ({
    method, kind: 'sync', objects: [3, 4], label: tree ? 'tree' : 'every face',
    setup: async () => ({ geometry: tree ? await prepared(ball()) : new volcore.Geometry(), mesh: ball() }),
    args: ({ mesh }) => [mesh.position, mesh.index, false, vector([0.5, 0.2, 20]), vector([0, 0, -1]), 0],
    buffers: (args) => [args[0], args[1]],
  }))),
  {
    method: 'getBoundingBox', kind: 'sync', objects: [3],
    setup: async () => ({ geometry: new volcore.Geometry(), mesh: ball() }),
    args: ({ mesh }) => [mesh.position, mesh.index, false, MOVED],
    buffers: (args) => [args[0], args[1]],
  },
  {
    method: 'orthographicCameraFitToGeometry', objects: [5],
    setup: async () => ({ geometry: new volcore.Geometry(), mesh: ball() }),
    args: ({ mesh }) => [new Float32Array(mesh.position), new Int32Array(mesh.index),
      new Uint8Array(vertexCount(mesh)).fill(1), Float32Array.from(MOVED), Float32Array.from(IDENTITY),
      vector([0.6, 0, 0.8]), 1, 1],
    buffers: (args) => [args[0].buffer, args[1].buffer, args[2].buffer],
  },
  {
    method: 'fillHole', objects: [2],
    setup: async () => ({ geometry: new volcore.Geometry(), mesh: ball() }),
    args: ({ mesh }) => [mesh.position, mesh.index, { ...repairSettings }, false],
    buffers: (args) => [args[0], args[1]],
  },
  ...[['applyMatrix', [7, true]], ['toNonIndexed', []]].map(([method, rest]) => ({
    method, objects: [2],
    setup: async () => ({ geometry: new volcore.Geometry(), mesh: ball() }),
    args: ({ mesh }) => [mesh.position, mesh.index, MOVED, ...rest],
    buffers: (args) => [args[0], args[1]],
  })),
  {
    method: 'getSupportPointGeneration', objects: [2],
    setup: async () => ({ geometry: new volcore.Geometry(), mesh: ball() }),
    args: ({ mesh }) => [mesh.position, mesh.index, IDENTITY, 1, 2, 4],
    buffers: (args) => [args[0], args[1]],
  },
  ...[['getSupportFromGridGeneration', [1, 0.5, 45, 4]], ['debugCenterGridSupportGrid', []]].map(
    ([method, rest]) => ({
      method, objects: [2],
      setup: async () => ({ geometry: await prepared(ball()), mesh: ball() }),
      args: ({ mesh }) => [mesh.position, mesh.index, IDENTITY, ...rest],
      buffers: (args) => [args[0], args[1]],
    })),
  {
    method: 'getSupportFromPlanarCut', objects: [2, 3, 4, 7],
    setup: async () => ({ geometry: await prepared(cube()), mesh: cube() }),
    args: ({ mesh }) => [mesh.position, mesh.index, vector([-6, 0, 5]), vector([0, 0, 1]), vector([1, 1, 1]), 3, 2,
      vector([0, 0, 0])],
    buffers: (args) => [args[0], args[1]],
  },
  {
    method: 'getHollowingGeometry', objects: [5, 6, 7],
    setup: async () => ({ geometry: new volcore.Geometry(), mesh: cube(), blocker: box([-1, -1, 1], [1, 1, 3]) }),
    args: ({ mesh, blocker }) => [mesh.position, mesh.index, -1, 0, 16, vector([1, 1, 1]), [blocker.position],
      [blocker.index], false],
    buffers: (args) => [args[0], args[1], args[6][0], args[7][0]],
  },
  ...['holeExportInitialisation', 'planarCutInitialisation'].flatMap((method) => [false, true].map((second) => ({
    method, objects: [2], label: second ? 'with a second mesh' : 'alone',
    setup: async () => ({ geometry: await prepared(cube()), mesh: cube(), other: await prepared(cube()),
      shell: box([-4, -4, 1], [4, 4, 9]) }),
    args: ({ mesh, other, shell }) => [mesh.position, mesh.index, IDENTITY, second,
      ...(second ? [other, shell.position, shell.index] : [null, null, null])],
    buffers: (args) => args.filter((arg) => arg instanceof ArrayBuffer),
  }))),
  {
    // The getters transfer the buffers the initialisation was given.
    method: 'holeExportDoHole', objects: [0, 1, 2, 3],
    setup: async () => {
      const mesh = cube();
      const geometry = await prepared(cube());
      await invoke(geometry, 'holeExportInitialisation', [mesh.position, mesh.index, IDENTITY, false, null, null,
        null]);
      return { geometry, mesh };
    },
    args: () => [vector([0, 0, 20]), vector([0, 0, -1]), vector([2, 2, 1]), vector([0, 1, 0]), 0, 16, true, 0.5],
    buffers: (args, { mesh }) => [mesh.position, mesh.index],
  },
  {
    // The getters transfer the buffers of the initialisation and the plane.
    method: 'planarCutSetCapsSelection', objects: [0],
    setup: cubeCut,
    args: () => [[false]],
    buffers: (args, { mesh, cut }) => [mesh.position, mesh.index, cut.position, cut.index],
  },
  {
    // The module function: the list of placed models and the heights.
    method: 'slicingCPU', objects: [0, 1],
    setup: async () => ({ geometry: volcore, mesh: ball(), model: await prepared(ball()) }),
    args: ({ mesh, model }) => [[{ cpp: model, position: mesh.position, index: mesh.index, matrix: MOVED }],
      [-1, 0, 1.5, 3]],
    buffers: (args) => [args[0][0].position, args[0][0].index],
  },
];

const entryName = (entry) => entry.method + (entry.label ? ` (${entry.label})` : '');

async function answerOf(entry, hostile) {
  const context = await entry.setup();
  const args = entry.args(context);
  const buffers = entry.buffers(args, context);
  if (hostile) {
    const detach = detacher(buffers, hostile.atRead, hostile.action);
    args[hostile.position] = hostile.form(args[hostile.position], detach);
  }
  return canonical(await invoke(context.geometry, entry.method, args, entry.kind));
}

// The getters and Proxies either transfer the buffers away or, the meshes'
// buffers being resizable, shrink them to nothing (at fewer reads: the
// refusal looks at the lengths, whatever read ran the shrinking).
const TRAPS = [
  { action: transferAway, resizable: false, forms: [withGetters, behindProxy], reads: [1, 2, 3, 5, 9] },
  { action: shrinkAway, resizable: true, forms: [withGetters], reads: atScale([1, 3, 9], [3]) },
];

test('getters and Proxies that transfer the buffers away or shrink them while an entry reads its objects',
  async (t) => {
    for (const { action, resizable: resizableMeshes, forms, reads } of TRAPS) {
      for (const entry of ENTRIES) {
        await t.test(`${entryName(entry)}, ${action.name}`, async () => {
          meshes.resizable = resizableMeshes;
          try {
            const intact = await answerOf(entry);
            assert.equal(refused(intact), false, JSON.stringify(intact));
            for (const position of entry.objects) {
              for (const form of forms) {
                for (const atRead of reads) {
                  const answer = await answerOf(entry, { position, form, atRead, action });
                  // Either refused, or what the call answers with the buffers
                  // it read intact: never an answer over emptied or shrunk
                  // buffers, nor what freed memory held.
                  const sound = refused(answer) || isDeepStrictEqual(answer, intact);
                  assert.ok(sound, `argument ${position + 1}, ${form.name}, read ${atRead}: ` +
                    JSON.stringify(answer).slice(0, 300));
                }
              }
            }
          } finally {
            meshes.resizable = false;
          }
        });
      }
    }
  });

test('the painting and picking calls refuse a buffer that was transferred away', async () => {
  const mesh = ball();
  const geometry = await prepared(mesh, { colors: true });
  const calls = [
    ['colorsClear', (m, colors) => [m.position, m.index, false, colors, 0, 1], 'SetColors error'],
    ...ENTRIES.filter((entry) => entry.kind === 'sync' && entry.method !== 'getBoundingBox' && !entry.label?.includes('tree'))
      .map((entry) => [entry.method, (m) => entry.args({ mesh: m })]),
  ];
  for (const [method, args, error] of calls) {
    for (const detached of [0, 1]) {
      const fresh = ball();
      const callArgs = args(fresh, new ArrayBuffer(vertexCount(fresh)));
      transferAway([callArgs[detached]]);
      const answer = geometry[method](...callArgs);
      assert.equal(answer.success, false, `${method}, argument ${detached + 1}`);
      if (error) assert.equal(answer.error, error);
    }
  }
});

test('queued calls refuse a buffer that was transferred away before the call', async () => {
  // Each call with its mesh buffers (the camera fit's arrays); a detached
  // buffer reads as empty, and the call answered success over no mesh.
  const calls = [
    ['analyze', (m) => [m.position, m.index, false]],
    ['prepare', (m) => [m.position, m.index, true, false]],
    ['getVolume', (m) => [m.position, m.index, false]],
    ['splitParts', (m) => [m.position, m.index, false]],
    ['import', (m) => [m.position, m.index, true]],
    ['colorsPrepare', (m) => [m.position, m.index, false]],
    ['planarCutSetPlane', (m) => [m.position, m.index]],
    ...ENTRIES.filter((entry) => entry.kind === undefined && entry.method !== 'holeExportDoHole' &&
      entry.method !== 'planarCutSetCapsSelection' && entry.label !== 'with a second mesh')
      .map((entry) => [entry.method, (m, context) => entry.args({ ...context, mesh: m })]),
  ];
  for (const [method, args] of calls) {
    const entry = ENTRIES.find((candidate) => candidate.method === method);
    const context = entry ? await entry.setup() : { geometry: await prepared(ball()) };
    const callArgs = args(ball(), context);
    const buffers = entry ? entry.buffers(callArgs, context) : [callArgs[0], callArgs[1]];
    transferAway([buffers[0]]);
    const answer = await invoke(context.geometry, method, callArgs);
    assert.ok(refused(answer), `${method}: ${JSON.stringify(canonical(answer)).slice(0, 200)}`);
    if (answer.error !== undefined) assert.match(answer.error, /a buffer of the call was detached before it was read$/, method);
  }
});

test('sparse arrays of huge declared length are refused or fail at their first hole', async (t) => {
  const mesh = cube();
  const cuts = new volcore.Geometry();
  const cases = [
    ['planarCutSetCapsSelection', cuts, (list) => [list]],
    ['getHollowingGeometry (blocker positions)', null,
      (list) => [mesh.position, mesh.index, -1, 0, 16, vector([1, 1, 1]), list, [], false]],
    ['getHollowingGeometry (blocker indices)', null,
      (list) => [mesh.position, mesh.index, -1, 0, 16, vector([1, 1, 1]), [cube().position], list, false]],
    ['applyMatrix (matrix)', null, (list) => [mesh.position, mesh.index, list, 0, false]],
    ['getBoundingBox (matrix)', null, (list) => [mesh.position, mesh.index, false, list], 'sync'],
    ['colorsSetArroundPoint (matrix)', null,
      (list) => [mesh.position, mesh.index, false, new ArrayBuffer(vertexCount(mesh)), 0, list, vector([0, 0, 0]), 1,
        0, 0, 1], 'sync'],
  ];
  for (const [name, geometry, args, kind] of cases) {
    for (const length of [2 ** 26, 2 ** 32 - 1]) {
      await t.test(`${name}, length ${length}`, async () => {
        const { array, reads } = countedSparse(length);
        const method = name.split(' ')[0];
        const answer = await invoke(geometry ?? new volcore.Geometry(), method, args(array), kind);
        assert.ok(refused(answer), JSON.stringify(answer));
        if (method === 'planarCutSetCapsSelection') {
          // Longer than any cut has caps: refused before anything is read or
          // allocated for it.
          assert.equal(answer, 'Geometry3D.PlanarCutSetCapsSelectionWorker : Expected at most 1048576 caps, ' +
            `but got ${length}`);
        }
        // Refused before any element, or at the first hole; a matrix reads
        // its 16 elements at most.
        assert.ok(reads.count <= 16, `${reads.count} elements read`);
      });
    }
  }
});

test('numbers that are not whole numbers in range are refused where an index, size or count is read', async () => {
  const HOSTILE = [NaN, Infinity, -Infinity, 0.5, 2 ** 53, 2 ** 32 + 1];
  const mesh = ball();
  const geometry = await prepared(mesh, { colors: true });
  const around = (face, type) => geometry.colorsSetArroundPoint(mesh.position, mesh.index, false,
    new ArrayBuffer(vertexCount(mesh)), face, IDENTITY, vector([0, 0, -4]), 3, type, 0, 1);
  const projection = (width, height) => geometry.colorsSetFromProjection(mesh.position, mesh.index,
    new ArrayBuffer(vertexCount(mesh)), IDENTITY, IDENTITY, IDENTITY, 0, 1, new ArrayBuffer(64), width, height);
  const errorOf = (method) => ({ success: false, error: `${method}AsyncWorker error : ` });
  for (const value of HOSTILE) {
    assert.deepEqual(around(value, 1), { success: false, error: 'SetColors errror ' }, `face ${value}`);
    assert.deepEqual(around(0, value), { success: false, error: 'SetColors errror ' }, `flood type ${value}`);
    assert.deepEqual(projection(value, 4), { success: false, error: 'SetColors errror ' }, `width ${value}`);
    assert.deepEqual(projection(4, value), { success: false, error: 'SetColors errror ' }, `height ${value}`);
    const count = await invoke(new volcore.Geometry(), 'decimate', [value]);
    assert.deepEqual(count, { success: false,
      error: `${errorOf('Decimate').error}the count is not a whole number that fits 32 bits` }, `decimate ${value}`);
    const hollowed = await invoke(new volcore.Geometry(), 'getHollowingGeometry',
      [mesh.position, mesh.index, -1, 0, value, vector([1, 1, 1]), [], false]);
    assert.deepEqual(hollowed, { success: false, error: 'GetHollowingGeometryAsyncWorker error : ' +
      'the resolution is not a whole number that fits 32 signed bits' }, `resolution ${value}`);
  }
  // Negative sizes are refused too; -1 stays the face that asks for the
  // nearest one, and the whole numbers of 32 bits keep their meaning.
  assert.deepEqual(projection(-1, 4), { success: false, error: 'SetColors errror ' });
  assert.equal(around(-1, 1).success, true);
  assert.equal(around(0, 7).success, true, 'a flood type beyond 6 paints nothing, as before');
  assert.deepEqual(projection(0, 0), { success: true });
  assert.deepEqual(await invoke(new volcore.Geometry(), 'decimate', [-1]), { success: true });
});

// One table per entry of its numeric arguments that stand for a code, a count
// or a size: each of `refused` is refused with the call's failure (its
// message matching `error`), and each of `kept` (the values whose meaning the
// call defines: -1 as the mask of every bit, a fraction cut toward zero
// where the call truncates) gets the same answer as `ordinary`, which the
// call takes.
const EXPORTED = path.join(os.tmpdir(), `volcore-hostile-${process.pid}.stl`);
test.after(() => fs.rmSync(EXPORTED, { force: true }));
const NUMBER_TABLE = [
  ...[['colorsClear', (m, c, v) => [m.position, m.index, false, c, v, 1], 4],
    ['colorsClear', (m, c, v) => [m.position, m.index, false, c, 0, v], 5],
    ['colorsSetArroundPoint', (m, c, v) => [m.position, m.index, false, c, 0, IDENTITY, vector([0, 0, -4]), 3, 1, v,
      1], 9],
    ['colorsSetArroundPoint', (m, c, v) => [m.position, m.index, false, c, 0, IDENTITY, vector([0, 0, -4]), 3, 1, 0,
      v], 10],
    ['colorsSetFromProjection', (m, c, v) => [m.position, m.index, c, IDENTITY, IDENTITY, IDENTITY, v, 1,
      new ArrayBuffer(64), 4, 4], 6],
    ['colorsSetFromProjection', (m, c, v) => [m.position, m.index, c, IDENTITY, IDENTITY, IDENTITY, 0, v,
      new ArrayBuffer(64), 4, 4], 7]].map(([method, args, position]) => ({
    method, kind: 'sync', position, what: position % 2 === 0 ? 'keep mask' : 'value', ordinary: 3, kept: [-1],
    error: /^SetColors errr?or ?$/,
    refused: [NaN, Infinity, -Infinity, 0.5, 2 ** 53, 2 ** 32 + 1],
    setup: async () => ({ geometry: await prepared(ball(), { colors: true }) }),
    args: (value) => { const m = ball(); return args(m, new ArrayBuffer(vertexCount(m)), value); },
  })),
  {
    method: 'getSupportFromPlanarCut', what: 'path area type', ordinary: 2, kept: [-1, 7],
    error: /the path area type is not a whole number that fits 32 signed bits$/,
    refused: [NaN, Infinity, -Infinity, 0.5, 2 ** 53, 2 ** 32 + 1],
    setup: async () => ({ geometry: await prepared(cube()) }),
    args: (value) => { const m = cube(); return [m.position, m.index, vector([-6, 0, 5]), vector([0, 0, 1]),
      vector([1, 1, 1]), value, 2, vector([0, 0, 0])]; },
  },
  {
    // The count is cut toward zero (2.7 reads 2); 1 to 100 are counts.
    method: 'getSupportFromGridGeneration', what: 'sub-raster count', ordinary: 2, kept: [2.7],
    error: /the sub-raster count must be from 1 to 100$/,
    refused: [NaN, Infinity, -Infinity, -1, 0.5, 2 ** 53, 2 ** 32 + 1],
    setup: async () => ({ geometry: await prepared(ball()) }),
    args: (value) => { const m = ball(); return [m.position, m.index, IDENTITY, 1, 0.5, 45, value]; },
  },
  ...['nmaxPass', 'maxGroupsCount'].map((key) => ({
    method: 'fillHole', what: key, ordinary: repairSettings[key], kept: [],
    error: /nmaxPass and maxGroupsCount must be whole numbers that fit 32 signed bits$/,
    refused: [NaN, Infinity, -Infinity, 0.5, 2 ** 53, 2 ** 32 + 1],
    setup: async () => ({ geometry: new volcore.Geometry() }),
    args: (value) => { const m = ball(); return [m.position, m.index, { ...repairSettings, [key]: value }, false]; },
  })),
  {
    // The value of the binary mesh format; the others ignore it.
    method: 'export', what: 'value', ordinary: 3, kept: [],
    error: /the value is not a whole number that fits 32 signed bits$/,
    refused: [NaN, Infinity, -Infinity, 0.5, 2 ** 53, 2 ** 32 + 1],
    setup: async () => ({ geometry: new volcore.Geometry() }),
    args: (value) => { const m = ball(); return [m.position, m.index, EXPORTED, value]; },
  },
  ...[1, 2].map((position) => ({
    // Refused before the file is opened: the path names no file.
    method: 'loadTRV', position, what: position === 1 ? 'blob size' : 'blob offset', ordinary: 0, kept: [], noFile: true,
    error: /the blob size or offset is not a whole number that fits 32 bits$/,
    refused: [NaN, Infinity, -Infinity, 0.5, 2 ** 53, 2 ** 32 + 1],
    setup: async () => ({ geometry: new volcore.Geometry() }),
    args: (value) => { const args = [path.join(os.tmpdir(), 'no such scene.trv'), 0, 0, false, false];
      args[position] = value; return args; },
  })),
  {
    method: 'orthographicCameraFitToGeometry', what: 'mask', ordinary: 1, kept: [-1],
    error: /^The 'mask' parameter must be a whole number that fits 32 bits !$/,
    refused: [NaN, Infinity, -Infinity, 0.5, 2 ** 53, 2 ** 32 + 1],
    setup: async () => ({ geometry: new volcore.Geometry() }),
    args: (value) => { const m = ball(); return [new Float32Array(m.position), new Int32Array(m.index),
      new Uint8Array(vertexCount(m)).fill(1), Float32Array.from(MOVED), Float32Array.from(IDENTITY),
      vector([0.6, 0, 0.8]), 1, value]; },
  },
];

test('numeric arguments: codes, counts and sizes that are not whole numbers in range are refused', async (t) => {
  for (const entry of NUMBER_TABLE) {
    await t.test(`${entry.method} ${entry.what}`, async () => {
      const { geometry } = await entry.setup();
      const call = (value) => invoke(geometry, entry.method, entry.args(value), entry.kind);
      const ordinary = canonical(await call(entry.ordinary));
      // Without a file, the ordinary call fails to open it.
      assert.equal(refused(ordinary), entry.noFile === true, JSON.stringify(ordinary).slice(0, 200));
      assert.doesNotMatch(String(ordinary.error), entry.error);
      for (const value of entry.kept) assert.deepEqual(canonical(await call(value)), ordinary, `${value}`);
      for (const value of entry.refused) {
        const answer = await call(value);
        assert.ok(refused(answer), `${value}: ${JSON.stringify(canonical(answer)).slice(0, 200)}`);
        assert.match(answer.thrown ?? answer.error, entry.error, `${value}`);
      }
    });
  }
});

// One table per entry of its float arguments, points, vectors and matrices
// included: NaN and the infinities (`refused`, these unless given) are
// refused with a message naming the argument (matching `error`) and leave
// the state as it was (`state(context)`: the colour buffer a painting call
// was given); `kept` are the non-finite values whose meaning the call
// defines, answered as `ordinary`.
const NON_FINITE = [NaN, Infinity, -Infinity];
const at = (list, index, value) => Object.assign([...list], { [index]: value });
const painted = (context) => Buffer.from(context.colours);
const paintingSetup = async () => {
  const mesh = ball();
  return { geometry: await prepared(mesh, { colors: true }), mesh,
    colours: new Uint8Array(vertexCount(mesh)).map((_, k) => k % 7).buffer };
};
const STL = path.join(os.tmpdir(), `volcore-hostile-floats-${process.pid}.stl`);
test.after(() => fs.rmSync(STL, { force: true }));
const FLOAT_TABLE = [
  ...[['radius', 7, 3, /^SetColors errror : the radius is not a finite number$/],
    ['point', 6, 0, /^SetColors errror : the point has a coordinate that is not a finite number$/],
    ['matrix', 5, 1, /^SetColors errror : the matrix holds a value that is not a finite number$/]].map(
    ([what, position, ordinary, error]) => ({
      method: 'colorsSetArroundPoint', kind: 'sync', what, ordinary, error, setup: paintingSetup, state: painted,
      args: (value, { mesh, colours }) => at([mesh.position, mesh.index, false, colours, 0, IDENTITY,
        vector([0, 0, -4]), 3, 0, 0, 1], position,
      position === 5 ? at(IDENTITY, 0, value) : position === 6 ? vector([value, 0, -4]) : value),
    })),
  ...['first', 'second', 'third'].map((which, k) => ({
    method: 'colorsSetFromProjection', kind: 'sync', what: `${which} matrix`, ordinary: 1,
    error: new RegExp(`^SetColors errror : the ${which} matrix holds a value that is not a finite number$`),
    setup: paintingSetup, state: painted,
    args: (value, { mesh, colours }) => at([mesh.position, mesh.index, colours, IDENTITY, IDENTITY, IDENTITY, 0, 1,
      new Uint32Array(16).fill(0xff2080ff).buffer, 4, 4], 3 + k, at(IDENTITY, 0, value)),
  })),
  ...['rayIntersectFirst', 'rayIntersectFrontFace'].flatMap((method) => [
    ['origin', 3, 20, /^RayIntersectWorker error : the origin has a coordinate that is not a finite number$/],
    ['direction', 4, -1, /^RayIntersectWorker error : the direction has a coordinate that is not a finite number$/],
    // 0 or less, -infinity too, and +infinity set no limit.
    ['maximum distance', 5, 0, /^RayIntersectWorker error : the maximum distance is not a number$/, [Infinity, -Infinity], [NaN]],
  ].map(([what, position, ordinary, error, kept = [], refusedValues = NON_FINITE]) => ({
    method, kind: 'sync', what, ordinary, error, kept, refused: refusedValues,
    setup: async () => ({ geometry: await prepared(ball()), mesh: ball() }),
    args: (value, { mesh }) => at([mesh.position, mesh.index, false, vector([0.5, 0.2, 20]), vector([0, 0, -1]), 0],
      position, position === 5 ? value : vector([0.5, 0.2, value])),
  }))),
  {
    method: 'getBoundingBox', kind: 'sync', what: 'matrix', ordinary: 2, error: /^GetBoundingBoxAsyncWorker error$/,
    setup: async () => ({ geometry: new volcore.Geometry(), mesh: ball() }),
    args: (value, { mesh }) => [mesh.position, mesh.index, false, at(MOVED, 0, value)],
  },
  ...[['applyMatrix', [7, true]], ['toNonIndexed', []]].map(([method, rest]) => ({
    method, what: 'matrix', ordinary: 2, error: /: the matrix holds a value that is not a finite number$/,
    setup: async () => ({ geometry: new volcore.Geometry() }),
    args: (value) => { const m = ball(); return [m.position, m.index, at(MOVED, 0, value), ...rest]; },
  })),
  ...[['plane normal', 5, 0.6, /^The 'planeNormal' parameter must have finite coordinates !$/],
    ['plane offset', 6, 1, /^The 'planeOffset' parameter must be a finite number !$/],
    ['first matrix', 3, 2, /^The matrix must hold finite numbers !$/],
    ['second matrix', 4, 1, /^The matrix must hold finite numbers !$/]].map(([what, position, ordinary, error]) => ({
    method: 'orthographicCameraFitToGeometry', what, ordinary, error,
    setup: async () => ({ geometry: new volcore.Geometry(), mesh: ball() }),
    args: (value, { mesh }) => {
      const args = [new Float32Array(mesh.position), new Int32Array(mesh.index),
        new Uint8Array(vertexCount(mesh)).fill(1), Float32Array.from(MOVED), Float32Array.from(IDENTITY),
        vector([0.6, 0, 0.8]), 1, 1];
      if (position === 5) args[5] = vector([value, 0, 0.8]);
      else if (position === 6) args[6] = value;
      else args[position][0] = value;
      return args;
    },
  })),
  ...[['plane point', 2, -6], ['plane normal', 3, 0], ['scale', 4, 1], ['step', 6, 2], ['cut point', 7, 0]].map(
    ([what, position, ordinary]) => ({
      method: 'getSupportFromPlanarCut', what, ordinary,
      error: what === 'step' ? /: the step must be a finite number above 0$/
        : new RegExp(`: the ${what} has a coordinate that is not a finite number$`),
      setup: async () => ({ geometry: await prepared(cube()) }),
      args: (value) => {
        const m = cube();
        return at([m.position, m.index, vector([-6, 0, 5]), vector([0, 0, 1]), vector([1, 1, 1]), 3, 2,
          vector([0, 0, 0])], position, position === 6 ? value : { ...[, , vector([-6, 0, 5]), vector([0, 0, 1]),
          vector([1, 1, 1]), , , vector([0, 0, 0])][position], x: value });
      },
    })),
  ...[['thickness', 2, -1], ['smoothing strength', 3, 0]].map(([what, position, ordinary]) => ({
    method: 'getHollowingGeometry', what, ordinary, error: new RegExp(`: the ${what} is not a finite number$`),
    setup: async () => ({ geometry: new volcore.Geometry() }),
    args: (value) => { const m = cube(); return at([m.position, m.index, -1, 0, 16, vector([1, 1, 1]), [], false],
      position, value); },
  })),
  {
    method: 'planarCutBuildCap', what: 'radius', ordinary: 0.5, error: /: the radius is not a finite number$/,
    setup: cubeCut,
    args: (value) => [0, value, 8],
  },
  {
    method: 'load', what: 'welding tolerance', ordinary: 0, error: /: the welding tolerance is not a finite number$/,
    setup: async () => {
      const mesh = ball();
      await invoke(new volcore.Geometry(), 'export', [mesh.position, mesh.index, STL, 0]);
      return { geometry: new volcore.Geometry() };
    },
    args: (value) => [STL, false, value],
  },
  {
    method: 'fillHole', what: 'isolatedSurfaceThreshold', ordinary: repairSettings.isolatedSurfaceThreshold,
    error: /: the isolatedSurfaceThreshold is not a finite number$/,
    setup: async () => ({ geometry: new volcore.Geometry() }),
    args: (value) => { const m = ball(); return [m.position, m.index,
      { ...repairSettings, isolatedSurfaceThreshold: value }, false]; },
  },
  {
    // Infinite heights lie above or below every model: empty layers.
    method: 'slicingCPU', what: 'height', ordinary: 1000, kept: [Infinity, -Infinity], refused: [NaN],
    error: /: a height is not a number$/,
    setup: async () => ({ geometry: volcore, model: await prepared(ball()) }),
    args: (value, { model }) => { const m = ball(); return [[{ cpp: model, position: m.position, index: m.index,
      matrix: IDENTITY }], [1, value]]; },
  },
  // A concavity or length threshold that is not finite is meaningful: NaN
  // takes no point in or skips no edge, an infinite one takes no point in or
  // skips every edge, and the outline is then the convex hull (or, for a
  // NaN threshold, the outline of threshold 0).
  ...[['concavity', 2, 1e18, NON_FINITE], ['length threshold', 3, 0, [NaN]],
    ['length threshold', 3, 1e18, [Infinity, -Infinity]]].map(([what, position, ordinary, kept]) => ({
    method: 'concaveHull', kind: 'hull', what, ordinary, kept, refused: [], error: /$^/,
    setup: async () => ({ geometry: new volcore.Geometry() }),
    args: (value) => at([Float32Array.from([0, 0, 10, 0, 10, 10, 0, 10, 4, 1]), 1, 0], position - 1, value),
  })),
  ...[['spacing', 3, 1, /: the minimum and maximum spacing must be finite numbers above 0$/],
    ['spacing', 4, 2, /: the minimum and maximum spacing must be finite numbers above 0$/],
    ['minima radius', 5, 4, /: the minima radius must be a finite number of at least 0$/]].map(
    ([what, position, ordinary, error]) => ({
      method: 'getSupportPointGeneration', what: `${what} (argument ${position + 1})`, ordinary, error,
      setup: async () => ({ geometry: new volcore.Geometry() }),
      args: (value) => { const m = ball(); return at([m.position, m.index, IDENTITY, 1, 2, 4], position, value); },
    })),
  ...[['grid cell size', 3, 1, /: the grid cell size must be a finite number above 0$/],
    ['minimum group area', 4, 0.5, /: the minimum group area must be a finite number$/],
    ['angle', 5, 45, /: the angle must be a finite number$/]].map(([what, position, ordinary, error]) => ({
    method: 'getSupportFromGridGeneration', what, ordinary, error,
    setup: async () => ({ geometry: await prepared(ball()) }),
    args: (value) => { const m = ball(); return at([m.position, m.index, IDENTITY, 1, 0.5, 45, 4], position, value); },
  })),
  ...[['image width', 3, 40, /: image extent is not a finite number$/],
    ['image height', 4, 40, /: image extent is not a finite number$/],
    ['pixel width', 5, 0.5, /: pixel size must be a positive finite number$/],
    ['pixel height', 6, 0.5, /: pixel size must be a positive finite number$/]].map(
    ([what, position, ordinary, error]) => ({
      method: 'rasterizer', what, ordinary, error,
      setup: async () => {
        const m = ball();
        await invoke(volcore, 'slicingCPU', [[{ cpp: await prepared(m), position: m.position, index: m.index,
          matrix: IDENTITY }], [0]]);
        return { geometry: volcore };
      },
      args: (value) => at([0, 80, 80, 40, 40, 0.5, 0.5], position, value),
    })),
];

test('float arguments: NaN and infinities are refused with the argument named, or kept where they mean something',
  async (t) => {
    for (const entry of FLOAT_TABLE) {
      await t.test(`${entry.method} ${entry.what}`, async () => {
        const context = await entry.setup();
        const call = async (value) => canonical(await invoke(context.geometry, entry.method, entry.args(value, context),
          entry.kind));
        const ordinary = await call(entry.ordinary);
        assert.equal(refused(ordinary), false, JSON.stringify(ordinary).slice(0, 200));
        for (const value of entry.kept ?? []) assert.deepEqual(await call(value), ordinary, `${value}`);
        for (const value of entry.refused ?? NON_FINITE) {
          const before = entry.state?.(context);
          const answer = await call(value);
          assert.ok(refused(answer), `${value}: ${JSON.stringify(answer).slice(0, 200)}`);
          assert.match(answer.thrown ?? answer.error, entry.error, `${value}`);
          if (entry.state) assert.deepEqual(entry.state(context), before, `${value}: the state changed`);
        }
      });
    }
  });

test('planarCutInitialisation refuses NaN and infinities where the second mesh goes and keeps the cut it had',
  async () => {
    // Without a second mesh arguments 5 to 7 are not read, and any value there
    // (null, 0) stands for none; NaN there was answered with success.
    const mesh = cube();
    const section = plane();
    const geometry = new volcore.Geometry();
    const initialise = (m, second, rest) => invoke(geometry, 'planarCutInitialisation', [m.position, m.index, IDENTITY,
      second, ...rest]);
    assert.deepEqual(await initialise(mesh, false, [null, null, null]), { success: true });
    await invoke(geometry, 'planarCutSetPlane', [section.position, section.index]);
    assert.deepEqual(await invoke(geometry, 'planarCutUpdateMeshCaps', []), { success: true, count: 1 });
    const two = merged([box([-5, -5, 0], [-1, 5, 10]), box([1, -5, 0], [5, 5, 10])]);
    const names = ['second Geometry', "second mesh's positions", "second mesh's indices"];
    for (const value of NON_FINITE) {
      for (const second of [false, true]) {
        for (let k = 0; k < 3; ++k) {
          const answer = await initialise(two, second, at([null, null, null], k, value));
          assert.deepEqual(answer, { thrown: `the ${names[k]} (argument ${5 + k}) is a number that is not finite` },
            `${value} ${k}`);
        }
      }
    }
    assert.deepEqual(await invoke(geometry, 'planarCutUpdateMeshCaps', []), { success: true, count: 1 });
    assert.deepEqual(await initialise(two, false, [0, 0, 0]), { success: true });
    assert.deepEqual(await invoke(geometry, 'planarCutUpdateMeshCaps', []), { success: true, count: 2 });
  });

test('the cap index and section size of a cap preview and the type and sides of a hole are refused unless whole 32-bit numbers',
  async () => {
    // A cube cut once (one cap) and a cube loaded for holes: the values that
    // ToInt32 would have wrapped (NaN to 0, 2^32 + 1 to 1) were answered as
    // that cap or that hole.
    const mesh = cube();
    const cut = new volcore.Geometry();
    const section = plane();
    await invoke(cut, 'planarCutInitialisation', [mesh.position, mesh.index, IDENTITY, false, null, null, null]);
    await invoke(cut, 'planarCutSetPlane', [section.position, section.index]);
    assert.deepEqual(await invoke(cut, 'planarCutUpdateMeshCaps', []), { success: true, count: 1 });
    const holes = await prepared(mesh);
    await invoke(holes, 'holeExportInitialisation', [mesh.position, mesh.index, IDENTITY, false, null, null, null]);
    const buildCap = (cap, size = 8) => invoke(cut, 'planarCutBuildCap', [cap, 0.5, size]);
    const doHole = (type, segments) => invoke(holes, 'holeExportDoHole', [vector([0, 0, 20]), vector([0, 0, -1]),
      vector([1, 1, 1]), vector([0, 1, 0]), type, segments, false, 0.5]);
    const refusal = (worker, what) => ({ success: false,
      error: `${worker} error : the ${what} is not a whole number that fits 32 signed bits` });
    for (const value of [NaN, Infinity, -Infinity, 0.5, 2 ** 53, 2 ** 32 + 1, 2 ** 31, -(2 ** 31) - 1]) {
      assert.deepEqual(await buildCap(value), refusal('PlanarCutBuildCapWorker', 'cap index'), `cap ${value}`);
      assert.deepEqual(await buildCap(0, value), refusal('PlanarCutBuildCapWorker', 'section size'), `size ${value}`);
      assert.deepEqual(await doHole(value, 16), refusal('HoleExportDoHoleWorker', 'hole type'), `type ${value}`);
      assert.deepEqual(await doHole(0, value), refusal('HoleExportDoHoleWorker', 'segment count'),
        `segments ${value}`);
    }
    // The whole numbers keep their meaning: cap 0 is the cut's cap, -1 is
    // out of range, and a round hole of 16 sides goes through.
    assert.equal((await buildCap(0)).success, true);
    assert.deepEqual(await buildCap(-1), { success: false,
      error: 'PlanarCutBuildCapWorker error : cap index -1 is out of range: the cut has 1 caps' });
    assert.deepEqual(await doHole(0, 16), { success: true, result: 1 });
  });

// --- Buffers transferred as soon as a call that reads them later returns. ---

// Starts the call while the worker pool is busy and transfers the buffers
// away right after it returned, before its job can start.
async function thenTransfer(target, method, args, buffers) {
  const busy = occupyWorkerPool(volcore);
  const answer = invoke(target, method, args);
  transferAway(buffers);
  await busy;
  return answer;
}

test('export writes the same file when its buffers are transferred or shrunk right after the call', async () => {
  const directory = fs.mkdtempSync(path.join(os.tmpdir(), 'volcore-hostile-'));
  const after = {
    nothing: () => {},
    transfer: (buffers) => transferAway(buffers),
    shrink: (buffers) => {
      for (const buffer of buffers) buffer.resize(0);
      global.gc();
    },
  };
  try {
    for (const extension of ['stl', 'obj', 'trvmesh']) {
      const written = [];
      for (const [name, action] of Object.entries(after)) {
        const mesh = sphere(4, 96, 48);
        const buffers = name === 'shrink' ? [resizable(mesh.position), resizable(mesh.index)]
          : [mesh.position, mesh.index];
        const file = path.join(directory, `${name}.${extension}`);
        const busy = name === 'nothing' ? null : occupyWorkerPool(volcore);
        const answer = invoke(new volcore.Geometry(), 'export', [...buffers, file, 3]);
        action(buffers);
        await busy;
        assert.deepEqual(await answer, { success: true });
        written.push(fs.readFileSync(file));
      }
      assert.ok(written.every((bytes) => bytes.equals(written[0])), extension);
    }
  } finally {
    fs.rmSync(directory, { recursive: true, force: true });
  }
});

test('the camera fit answers the same when its arrays are transferred right after the call', async () => {
  const answers = [];
  for (const transfer of [false, true]) {
    const mesh = sphere(4, 256, 128);
    const args = [new Float32Array(mesh.position), new Int32Array(mesh.index),
      new Uint8Array(vertexCount(mesh)).map((_, v) => v % 2), Float32Array.from(MOVED), Float32Array.from(IDENTITY),
      vector([0.6, 0, 0.8]), 1, 1];
    const geometry = new volcore.Geometry();
    answers.push(canonical(transfer ? await thenTransfer(geometry, 'orthographicCameraFitToGeometry', args,
      [args[0].buffer, args[1].buffer, args[2].buffer]) : await invoke(geometry, 'orthographicCameraFitToGeometry', args)));
  }
  assert.equal(answers[0].success, true);
  assert.deepEqual(answers[1], answers[0]);
});

test('holes and finalize answer the same when the initialisation buffers are transferred after the call', async () => {
  const session = async (transfer) => {
    const model = cube();
    // The cavity's wall faces into the cavity.
    const cavityWall = () => merged([box([-4, -4, 1], [4, 4, 9])], [0]);
    const shell = cavityWall();
    const geometry = await prepared(cube());
    const other = await prepared(cavityWall());
    const args = [model.position, model.index, IDENTITY, true, other, shell.position, shell.index];
    const buffers = [model.position, model.index, shell.position, shell.index];
    const answers = [transfer ? await thenTransfer(geometry, 'holeExportInitialisation', args, buffers)
      : await invoke(geometry, 'holeExportInitialisation', args)];
    for (const [x, withPlug] of [[-2, false], [2, true]]) {
      answers.push(await invoke(geometry, 'holeExportDoHole', [vector([x, 0, 20]), vector([0, 0, -1]),
        vector([1, 1, 1]), vector([0, 1, 0]), 0, 16, withPlug, 0.5]));
      if (transfer) global.gc();
    }
    answers.push(await invoke(geometry, 'holeExportFinalize', []));
    return canonical(answers);
  };
  const expected = await session(false);
  assert.equal(expected[1].result, 1);
  assert.deepEqual(await session(true), expected);
});
