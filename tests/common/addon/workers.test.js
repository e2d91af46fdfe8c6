'use strict';
// Addons in worker threads: a worker that loaded an addon and still has work
// in flight is terminated, or ends itself with process.exit(); the process
// lives on and the main thread's own calls keep working and answering as
// they did before.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { loadAddon, buildDir } = require('../../support/addons.js');
const { box, translation } = require('../../support/meshes.js');
const { Image, analyse, minimaSettings, suctionSettings } = require('../../bitmap/layers.js');

const volcore = loadAddon('volcore');
const noop = () => {};

// The body of each worker: loads one addon, queues a burst of work without
// waiting for it, tells the main thread, then ends as asked.
const WORKER_BODY = `
const { parentPort, workerData } = require('node:worker_threads');
const { addonPath, addonName, ending } = workerData;
const addon = require(addonPath);
const { box, translation } = require(workerData.meshesPath);
const noop = () => {};
if (addonName === 'volcore') {
  const mesh = box([-5, -5, 0], [5, 5, 5]);
  for (let i = 0; i < 20; ++i) {
    const geometry = new addon.Geometry();
    geometry.import(mesh.position, mesh.index, true, noop, noop);
    geometry.prepare(mesh.position, mesh.index, true, false, noop, noop);
    addon.slicingCPU([{ cpp: geometry, position: mesh.position, index: mesh.index, matrix: translation() }],
      Array.from({ length: 200 }, (_, k) => k * 0.025), noop, noop);
    addon.rasterizer(0, 64, 64, 64, 64, 1, 1, noop, noop);
  }
  addon.cleanCacheSlices(noop, noop);
} else {
  addon.InitAnalyseSlice(workerData.settings);
  const pixels = new Uint32Array(64 * 64).fill(0xffffffff);
  for (let i = 0; i < 20; ++i) addon.AnalyseSlice(pixels.buffer, i, ...workerData.options, noop);
}
parentPort.postMessage('queued');
if (ending === 'exit') process.exit(0);
`;

// Starts a worker with the body above and resolves once it has gone, however
// it ended.
function runWorker(addonName, ending, { settings, options } = {}) {
  const worker = new Worker(WORKER_BODY, {
    eval: true,
    workerData: {
      addonName,
      ending,
      settings,
      options,
      addonPath: path.join(buildDir, 'Release', `${addonName}.node`),
      meshesPath: path.join(__dirname, '..', '..', 'support', 'meshes.js'),
    },
  });
  worker.on('error', noop);
  return new Promise((resolve) => {
    worker.on('message', () => { if (ending === 'terminate') worker.terminate(); });
    worker.on('exit', resolve);
  });
}

// The main thread's own slicing: a 10 × 10 box drawn at 1 unit per pixel.
async function sliceAndDraw() {
  const mesh = box([-5, -5, 0], [5, 5, 5]);
  const object = { cpp: new volcore.Geometry(), position: mesh.position, index: mesh.index, matrix: translation() };
  const sliced = await new Promise((resolve) => volcore.slicingCPU([object], [2.5], resolve, noop));
  const drawn = await new Promise((resolve) => volcore.rasterizer(0, 20, 20, 20, 20, 1, 1, resolve, noop));
  return { sliced, filled: drawn.buffer.filter((v) => v === 255).length };
}

// One layer with a square island analysed from scratch in the main thread.
async function analyseIsland(addon, { settings, options }) {
  addon.InitAnalyseSlice(settings);
  return analyse(addon, new Image(64, 64).rect(10, 10, 29, 29), 0, ...options);
}

const BITMAP_ADDONS = [
  { name: 'minima', settings: minimaSettings(64, 64), options: [] },
  { name: 'suction', settings: suctionSettings(64, 64), options: [true] },
];

test('volcore keeps working after workers with work in flight end', async (t) => {
  const expected = await sliceAndDraw();
  assert.deepEqual(expected, { sliced: { success: true, nSlices: 1 }, filled: 100 });
  for (const ending of ['terminate', 'exit']) {
    await t.test(ending, async () => {
      for (let round = 0; round < 3; ++round) {
        await runWorker('volcore', ending);
        assert.deepEqual(await sliceAndDraw(), expected, `round ${round}`);
      }
    });
  }
});

test('bitmap addons keep working after workers with analyses in flight end', async (t) => {
  for (const analyser of BITMAP_ADDONS) {
    const { name } = analyser;
    const addon = loadAddon(name);
    const expected = await analyseIsland(addon, analyser);
    for (const ending of ['terminate', 'exit']) {
      await t.test(`${name}, ${ending}`, async () => {
        for (let round = 0; round < 3; ++round) {
          await runWorker(name, ending, analyser);
          assert.deepEqual(await analyseIsland(addon, analyser), expected, `round ${round}`);
        }
      });
    }
  }
});

test('a Geometry made in the main thread stays a Geometry while workers load volcore', async () => {
  const mesh = box([-5, -5, 0], [5, 5, 5]);
  const geometry = new volcore.Geometry();
  for (let round = 0; round < 3; ++round) {
    await runWorker('volcore', 'terminate');
    const sliced = await new Promise((resolve) => volcore.slicingCPU(
      [{ cpp: geometry, position: mesh.position, index: mesh.index, matrix: translation() }], [2.5], resolve, noop));
    assert.deepEqual(sliced, { success: true, nSlices: 1 }, `round ${round}`);
  }
});

test('only objects made by the Geometry class are taken for one', () => {
  const mesh = box([0, 0, 0], [1, 1, 1]);
  const impostors = [
    { name: 'a plain object', value: {} },
    { name: 'an object inheriting from a Geometry', value: Object.create(new volcore.Geometry()) },
    { name: 'a Proxy of a Geometry', value: new Proxy(new volcore.Geometry(), {}) },
  ];
  for (const { name, value } of impostors) {
    assert.throws(
      () => volcore.slicingCPU([{ cpp: value, position: mesh.position, index: mesh.index, matrix: translation() }],
        [0.5], noop, noop),
      { name: 'TypeError', message: 'A Geometry was expected' }, name);
  }
});
