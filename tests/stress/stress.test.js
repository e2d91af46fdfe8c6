'use strict';
// Stress: loads, imports, slicings, rasterisations, cleans, bitmap analyses
// and every other queued call of volcore and flatkit (analysis, repair,
// painting preparation, camera fit, supports, hulls, hollowing, holes, planar
// cut, the Z slicer and prepare: calls.js) in random mixes, from the main
// thread and from two worker threads that are terminated at random moments,
// with garbage collection forced.
// Nothing may die, and every completed result must equal the result of the
// same call made alone. Runs STRESS_SECONDS seconds (10 by default; a minute
// or more for a thorough run), seeded by STRESS_SEED.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { loadAddon } = require('../support/addons.js');
const { box, merged, sphere, translation } = require('../support/meshes.js');
const { minimaSettings, suctionSettings, strutfindSettings, noiseImage } = require('../bitmap/layers.js');
const { version2, meshOf, scratchDirectory } = require('../volcore/files/meshfiles.js');
const { makeLane, canonical, meshSummary, queued } = require('./lane.js');
const { CALLS, runCall, removeExportedFiles } = require('./calls.js');

const SECONDS = Number(process.env.STRESS_SECONDS || 10);
const SEED = Number(process.env.STRESS_SEED || Date.now() % 1000000);
const volcore = loadAddon('volcore');
const flatkit = loadAddon('flatkit');
const noop = () => {};

const copyOf = (view) => view.buffer.slice(view.byteOffset, view.byteOffset + view.byteLength);

// The mesh file every lane loads lives here until the file's tests end; the
// files that terminated workers' exports left go then too.
const scratch = scratchDirectory();
test.after(() => {
  fs.rmSync(scratch, { recursive: true, force: true });
  removeExportedFiles();
});

async function volcoreReferences() {
  const matrix = translation();
  const heights = [0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4];
  const image = { width: 64, height: 64, extentX: 16, extentY: 16, pixel: 0.25 };
  // The third: two overlapping boxes with a cavity reaching into both, whose
  // layers the slicing unites.
  const hollowedPair = merged([box([-5, -5, 0], [2, 2, 4]), box([-2, -2, 0], [5, 5, 4]), box([-4, -1, 1], [4, 1, 3])], [2]);
  // The fourth: a hollowed box with a part standing on its cavity's floor, a
  // beam pushed through its wall into the cavity, and an open box (a face
  // missing) overlapping it, sliced on its own.
  const open = ({ position, index }) => ({ position, index: index.slice(12) });
  const hollowedWithParts = merged([box([-5, -5, 0], [5, 5, 5]), box([-4, -4, 1], [4, 4, 4]),
    box([-1, -1, 1], [1, 1, 2]), box([2, -1, 2], [7, 1, 3]), open(box([-7, -7, 0], [-3, -3, 2]))], [1]);
  const models = [box([-5, -5, 0], [5, 5, 5]), sphere(4, 48, 24), hollowedPair, hollowedWithParts];
  const layers = heights.map(() => []);
  for (const model of models) {
    const object = { cpp: new volcore.Geometry(), position: model.position, index: model.index, matrix };
    await queued((done) => volcore.slicingCPU([object], heights, done, noop));
    for (let i = 0; i < heights.length; ++i) {
      const drawn = await queued((done) => volcore.rasterizer(i, image.width, image.height, image.extentX,
        image.extentY, image.pixel, image.pixel, done, noop));
      layers[i].push(copyOf(drawn.buffer));
    }
  }
  await queued((done) => volcore.cleanCacheSlices(done, noop));

  const meshFile = path.join(scratch, 'stress.trvmesh');
  const cube = meshOf({ vertices: new Float32Array(models[0].position), indices: new Int32Array(models[0].index) });
  fs.writeFileSync(meshFile, version2(cube));
  const loaded = await queued((done) => new volcore.Geometry().load(meshFile, false, 0, done, noop));
  const imported = await queued((done) =>
    new volcore.Geometry().import(models[0].position.slice(0), models[0].index.slice(0), false, done, noop));
  const calls = {};
  for (const name of Object.keys(CALLS)) calls[name] = await runCall(name, { volcore, flatkit });
  return { matrix, heights, image, models, layers, meshFile, loaded: meshSummary(loaded),
    imported: meshSummary(imported), calls };
}

// A short print fed to one bitmap addon alone: its layers and results.
async function printReference(name, settings, options) {
  const addon = loadAddon(name);
  const layers = [0, 1, 2, 3].map((k) => noiseImage(48, 48, 17 + k, 0.55).buffer);
  addon.InitAnalyseSlice(settings);
  const results = [];
  for (const [index, layer] of layers.entries()) {
    results.push(canonical(await new Promise((resolve) => addon.AnalyseSlice(layer.slice(0), index, ...options, resolve))));
  }
  return { settings, options, layers, results };
}

// Keeps one worker lane alive until the deadline, terminating each worker at
// a random moment and starting the next; a worker still alive at the
// deadline is stopped and waited for.
async function workerSlot(slot, analyser, references, deadline, onMismatch) {
  let generation = 0;
  while (Date.now() < deadline) {
    const seed = SEED * 7 + slot * 1000 + generation++;
    const worker = new Worker(path.join(__dirname, 'worker-lane.js'), {
      workerData: { analyser, references, seed },
    });
    worker.on('message', (message) => { if (message.mismatch) onMismatch(`worker ${slot}: ${message.mismatch}`); });
    worker.on('error', (error) => onMismatch(`worker ${slot}: ${error.stack}`));
    const exited = new Promise((resolve) => worker.on('exit', resolve));
    const lifetime = 100 + (seed * 7919) % 1400;
    const ending = new Promise((resolve) => setTimeout(resolve, Math.min(lifetime, Math.max(0, deadline - Date.now()))));
    await Promise.race([ending, exited]);
    if (Date.now() >= deadline) {
      worker.postMessage('stop');
      // The timer must not keep the process alive once the worker is gone.
      await Promise.race([exited, new Promise((resolve) => setTimeout(resolve, 20000).unref())]);
    }
    await worker.terminate();
  }
}

test(`random mixes from the main thread and two terminated workers (${SECONDS} s, seed ${SEED})`, async () => {
  volcore.setDebug(false, false);
  const volcoreRefs = await volcoreReferences();
  const prints = {
    minima: await printReference('minima', minimaSettings(48, 48), []),
    suction: await printReference('suction', suctionSettings(48, 48), [true]),
    strutfind: await printReference('strutfind', strutfindSettings(48, 48), []),
  };
  const mismatches = [];
  const onMismatch = (detail) => mismatches.push(detail);
  const deadline = Date.now() + SECONDS * 1000;

  const workers = Promise.all([
    workerSlot(1, 'suction', { ...volcoreRefs, print: prints.suction }, deadline, onMismatch),
    workerSlot(2, 'strutfind', { ...volcoreRefs, print: prints.strutfind }, deadline, onMismatch),
  ]);
  const main = makeLane({ volcore, flatkit, analyser: loadAddon('minima'), references: { ...volcoreRefs, print: prints.minima },
    seed: SEED, onMismatch });
  const counts = await main.run(new Promise((resolve) => setTimeout(resolve, SECONDS * 1000)));
  await workers;

  assert.deepEqual(mismatches, []);
  for (const kind of ['load', 'import', 'slice', 'rasterize', 'clean', 'print', ...Object.keys(CALLS)]) {
    assert.ok(counts[kind] > 0, `the main thread completed no ${kind}`);
  }
});
