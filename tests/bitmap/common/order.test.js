'use strict';
// Layers sent faster than they are analysed: every layer is still analysed
// against the layer called just before it, so the results are those of a
// caller that waits for each callback, also across new prints called in
// between and across a worker thread that ends while its layers are queued.
const test = require('node:test');
const assert = require('node:assert');
const { Worker } = require('node:worker_threads');
const path = require('node:path');
const {
  minimaSettings, suctionSettings, strutfindSettings, analyse, noiseImage, isSolid, loadAddon,
} = require('../layers.js');
const { buildDir } = require('../../support/addons.js');

const ADDONS = [
  { name: 'minima', settings: minimaSettings, options: [] },
  { name: 'suction', settings: suctionSettings, options: [false] },
  { name: 'strutfind', settings: strutfindSettings, options: [] },
];

const WIDTH = 64;
const HEIGHT = 48;
const LAYERS = 40;

// Irregular layers whose solid pixels carry blue and green bytes below 255,
// so that strutfind places supports and hands them up.
function layerStack() {
  return Array.from({ length: LAYERS }, (_, k) => {
    const image = noiseImage(WIDTH, HEIGHT, 70 + k, 0.5);
    image.pixels.forEach((p, i) => {
      if (isSolid(p)) image.pixels[i] = (0xff0000ff | ((40 + (i % 180)) << 16) | ((i * 7) % 200) << 8) >>> 0;
    });
    return image;
  });
}

for (const { name, settings, options } of ADDONS) {
  const addon = loadAddon(name);
  const start = () => addon.InitAnalyseSlice(settings(WIDTH, HEIGHT, { numLayer: LAYERS, needBuffer: true }));
  const sendAll = (images) => images.map((image, k) => analyse(addon, image, k, ...options));

  async function oneAtATime(images) {
    start();
    const results = [];
    for (const [k, image] of images.entries()) results.push(await analyse(addon, image, k, ...options));
    return results;
  }

  test(`${name}: ${LAYERS} layers sent at once, twice in a row, give the results of one at a time`, async () => {
    const images = layerStack();
    const expected = await oneAtATime(images);
    // Two prints called before any layer is done: the second starts once the
    // first one's layers are.
    start();
    const first = sendAll(images);
    start();
    const second = sendAll(images);
    for (const results of [await Promise.all(first), await Promise.all(second)]) {
      results.forEach((result, k) => assert.deepStrictEqual(result, expected[k], `layer ${k}`));
    }
  });

  // The clean functions act at once on the layers analysed so far: a queued
  // layer whose layer below they released answers with an Error, any other
  // with the result it gets when the caller waits, also when its result is
  // built after the release.
  test(`${name}: layers queued across CleanSlicePointer and CleanPointer answer their own result or an Error`,
    async () => {
      const images = layerStack();
      const expected = await oneAtATime(images);
      start();
      const outcomes = sendAll(images).map((outcome) => outcome.catch((error) => error));
      await outcomes[9];
      addon.CleanSlicePointer(0);
      addon.CleanPointer();
      (await Promise.all(outcomes)).forEach((outcome, k) => {
        if (outcome instanceof Error && k > 9) assert.match(outcome.message, /released/, `layer ${k}`);
        else assert.deepStrictEqual(outcome, expected[k], `layer ${k}`);
      });
    });
}

// A worker thread that loaded minima queues large layers and ends (terminated,
// or by process.exit) before they are done; the main thread's analyses called
// afterwards still run, in order.
test('a worker thread that ends while its layers are queued holds nothing up', async () => {
  const minima = loadAddon('minima');
  const images = layerStack();
  minima.InitAnalyseSlice(minimaSettings(WIDTH, HEIGHT, { numLayer: LAYERS }));
  const expected = [];
  for (const [k, image] of images.entries()) expected.push(await analyse(minima, image, k));

  for (const ending of ['terminate', 'exit']) {
    const worker = new Worker(`
      const { parentPort, workerData } = require('node:worker_threads');
      const minima = require(workerData.addon);
      const size = 1500;
      minima.InitAnalyseSlice({ width: size, height: size, numLayer: 8, needBuffer: true, miniPixelNumber: 1 });
      const pixels = new Uint32Array(size * size).map((_, i) => ((i * 2654435761) >>> 31 ? 0xffffffff : 0xff000000));
      for (let k = 0; k < 8; ++k) minima.AnalyseSlice(pixels.buffer, k, () => {});
      if (workerData.ending === 'exit') process.exit(0);
      parentPort.postMessage('queued');
    `, { eval: true, workerData: { addon: path.join(buildDir, 'Release', 'minima.node'), ending } });
    const exited = new Promise((resolve) => worker.once('exit', resolve));
    if (ending === 'terminate') {
      await new Promise((resolve) => worker.once('message', resolve));
      await worker.terminate();
    }
    await exited;
    minima.InitAnalyseSlice(minimaSettings(WIDTH, HEIGHT, { numLayer: LAYERS }));
    const results = await Promise.all(images.map((image, k) => analyse(minima, image, k)));
    results.forEach((result, k) => assert.deepStrictEqual(result, expected[k], `${ending}: layer ${k}`));
  }
});
