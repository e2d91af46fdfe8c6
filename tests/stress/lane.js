'use strict';
// One lane of the stress test: keeps a random mix of volcore, flatkit and
// bitmap calls in flight until told to stop, and checks every completed
// result against the result the same call gave alone (the references). Runs
// in the main thread and, unchanged, in worker threads (see worker-lane.js).
const { inspect, isDeepStrictEqual } = require('node:util');
const { CALLS, runCall, canonical } = require('./calls.js');

const IN_FLIGHT = 6;

function random(seed) {
  let state = seed >>> 0 || 1;
  return (n) => {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    state >>>= 0;
    return state % n;
  };
}

// Promise forms of the queued calls; each resolves with the result object.
function queued(call) {
  return new Promise((resolve, reject) => {
    const started = call(resolve);
    if (started !== null && started !== undefined) reject(new Error(`did not start: ${started}`));
  });
}

const bytes = (view) => Buffer.from(view.buffer, view.byteOffset, view.byteLength);

// What the mesh object of a load or import must hold.
function meshSummary(result) {
  return canonical({ success: result.success, vertices: result.vertices, indices: result.indices });
}

// `references` (made once, alone, by the main thread):
//   meshFile, loaded          the file to load and its meshSummary
//   models                    [{position, index}] sliced with `matrix` at `heights`
//   imported                  the meshSummary of importing models[0]
//   layers                    layers[i] = the images layer i can have (one per model)
//   image                     {width, height, extentX, extentY, pixel}
//   print                     {settings, options, layers: [ArrayBuffer], results (canonical)}
//   calls                     calls[name] = runCall(name) made alone, for each call of calls.js
// `analyser` is the bitmap addon this lane feeds (one lane per addon, since an
// addon's layer list is shared by the whole process), or null.
function makeLane({ volcore, flatkit, analyser, references, seed, onMismatch }) {
  const pick = random(seed);
  const noop = () => {};
  const counts = {};
  let printing = false;

  function check(kind, ok, detail) {
    if (!ok) onMismatch(`${kind}: ${detail}`);
    counts[kind] = (counts[kind] || 0) + 1;
  }

  const operations = {
    async load() {
      const result = await queued((done) => new volcore.Geometry().load(references.meshFile, false, 0, done, noop));
      check('load', isDeepStrictEqual(meshSummary(result), references.loaded), JSON.stringify(result.error));
    },
    async import() {
      const model = references.models[0];
      const result = await queued((done) =>
        new volcore.Geometry().import(model.position.slice(0), model.index.slice(0), false, done, noop));
      check('import', isDeepStrictEqual(meshSummary(result), references.imported), JSON.stringify(result.error));
    },
    async slice() {
      const model = references.models[pick(references.models.length)];
      const object = { cpp: new volcore.Geometry(), position: model.position, index: model.index,
        matrix: references.matrix };
      const result = await queued((done) => volcore.slicingCPU([object], references.heights, done, noop));
      check('slice', isDeepStrictEqual(result, { success: true, nSlices: references.heights.length }),
        JSON.stringify(result));
    },
    async rasterize() {
      const { width, height, extentX, extentY, pixel } = references.image;
      const layer = pick(references.heights.length);
      const result = await queued((done) =>
        volcore.rasterizer(layer, width, height, extentX, extentY, pixel, pixel, done, noop));
      // A clean may have emptied the cache; otherwise the layer is that of
      // whichever slicing published last.
      const ok = result.success
        ? references.layers[layer].some((image) => bytes(result.buffer).equals(Buffer.from(image)))
        : result.error === 'RasterizerWorker error : slice index out of range';
      check('rasterize', ok, result.error || `layer ${layer} differs`);
    },
    async clean() {
      const result = await queued((done) => volcore.cleanCacheSlices(done, noop));
      check('clean', result.success, JSON.stringify(result));
    },
    async print() {
      if (!analyser || printing) return;
      printing = true;
      try {
        const { settings, options, layers, results } = references.print;
        analyser.InitAnalyseSlice(settings);
        for (const [index, layer] of layers.entries()) {
          const result = await new Promise((resolve) => analyser.AnalyseSlice(layer.slice(0), index, ...options, resolve));
          check('print', isDeepStrictEqual(canonical(result), results[index]), `layer ${index}: ${inspect(result)}`);
        }
      } finally {
        printing = false;
      }
    },
    async collect() {
      if (globalThis.gc) globalThis.gc();
    },
  };
  for (const name of Object.keys(CALLS)) {
    operations[name] = async () => {
      const result = await runCall(name, { volcore, flatkit });
      check(name, isDeepStrictEqual(result, references.calls[name]), inspect(result, { depth: 3 }).slice(0, 500));
    };
  }
  const names = Object.keys(operations);
  // Every kind once, in a random order, then random picks.
  const firstRound = names.map((name) => [pick(1 << 30), name]).sort((a, b) => a[0] - b[0]).map(([, name]) => name);
  const next = () => firstRound.shift() ?? names[pick(names.length)];

  // Runs until stop() resolves; then waits for the calls still in flight.
  async function run(stopped) {
    let stop = false;
    stopped.then(() => { stop = true; });
    const running = new Set();
    while (!stop) {
      while (running.size < IN_FLIGHT) {
        const operation = operations[next()]().catch((error) => onMismatch(String(error)));
        running.add(operation);
        operation.finally(() => running.delete(operation));
      }
      await Promise.race([...running, stopped]);
    }
    await Promise.all(running);
    return counts;
  }

  return { run };
}

module.exports = { makeLane, canonical, meshSummary, queued };
