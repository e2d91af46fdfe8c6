'use strict';
// Prints the cost of the layer pipeline on a generated 1,000,000-triangle
// model: the share of the calls' entries (reading the arguments and copying
// the model's buffers, on the JS thread) in prepare and in a slicing that
// builds its query tree, for that model and a small one; slicingCPU at 2,000
// heights (query tree built beforehand), one rasterizer call at two printer
// resolutions, and a whole print of 2,000 layers rasterised with several
// calls in flight on the pool.
// Run after a build: node bench/slicing/slicing.bench.js
const { loadAddon } = require('../../tests/support/addons.js');
const { box, torus, translation } = require('../../tests/support/meshes.js');

const volcore = loadAddon('volcore');
volcore.setDebug(false, false);

const call = (start) => new Promise((resolve, reject) => {
  start((result) => (result.success ? resolve(result) : reject(new Error(result.error))));
});
const seconds = (start) => Number(process.hrtime.bigint() - start) / 1e9;

// Runs one call three times (each on a new model) and prints how long it took
// and how much of that its entry took before returning: the first run, whose
// copies land in fresh memory, and the fastest.
async function timeEntry(label, start) {
  const runs = [];
  for (let run = 0; run < 3; ++run) {
    const begin = process.hrtime.bigint();
    let entry = 0;
    await call((done) => {
      start(done);
      entry = seconds(begin);
    });
    runs.push({ total: seconds(begin), entry });
  }
  const text = ({ total, entry }) =>
    `${(total * 1000).toFixed(2)} ms, entry ${(entry * 1000).toFixed(3)} ms (${((100 * entry) / total).toFixed(2)} %)`;
  const fastest = runs.reduce((best, run) => (run.total < best.total ? run : best));
  console.log(`${label}: first ${text(runs[0])}; fastest ${text(fastest)}`);
}

async function entryShares(mesh, heights) {
  const small = box([-5, -5, 0], [5, 5, 10]);
  const smallHeights = Array.from({ length: 20 }, (_, i) => (i + 0.5) * 0.5);
  for (const [name, model, cuts] of [['1,000,000 triangles', mesh, heights], ['12 triangles', small, smallHeights]]) {
    const { position, index } = model;
    const placed = () => ({ cpp: new volcore.Geometry(), position, index, matrix: translation() });
    await timeEntry(`slicingCPU building its tree, ${name}, ${cuts.length} heights`,
      (done) => volcore.slicingCPU([placed()], cuts, done, () => {}));
    await timeEntry(`prepare with tree, ${name}`,
      (done) => new volcore.Geometry().prepare(model.position, model.index, true, false, done, () => {}));
  }
}

async function main() {
  const mesh = torus(40, 15, 1000, 500); // 1,000,000 triangles, 30 units high
  const geometry = new volcore.Geometry();
  const placed = { cpp: geometry, position: mesh.position, index: mesh.index, matrix: translation([0, 0, 15]) };
  const heights = Array.from({ length: 2000 }, (_, i) => (i + 0.5) * 0.015);

  await entryShares(mesh, heights);

  let start = process.hrtime.bigint();
  await call((done) => geometry.prepare(mesh.position, mesh.index, true, false, done, () => {}));
  console.log(`query tree of 1,000,000 triangles (prepare): ${seconds(start).toFixed(3)} s`);
  start = process.hrtime.bigint();
  await call((done) => volcore.slicingCPU([placed], heights, done, () => {}));
  console.log(`slicingCPU, 2,000 heights: ${seconds(start).toFixed(3)} s (target <= 2 s on 8 cores)`);

  for (const [width, height, target] of [[2560, 1440, 8], [3840, 2400, 20]]) {
    const pixel = 110 / width;
    const times = [];
    for (const layer of [500, 1000, 1500]) {
      start = process.hrtime.bigint();
      await call((done) => volcore.rasterizer(layer, width, height, width * pixel, height * pixel, pixel, pixel, done, () => {}));
      times.push(seconds(start) * 1000);
    }
    console.log(`rasterizer ${width} × ${height}: ${Math.min(...times).toFixed(2)} ms per layer (target <= ${target} ms)`);
  }

  const width = 3840;
  const height = 2400;
  const pixel = 110 / width;
  const inFlight = 8;
  start = process.hrtime.bigint();
  let next = 0;
  const worker = async () => {
    while (next < heights.length) {
      const layer = next++;
      await call((done) => volcore.rasterizer(layer, width, height, width * pixel, height * pixel, pixel, pixel, done, () => {}));
    }
  };
  await Promise.all(Array.from({ length: inFlight }, worker));
  const total = seconds(start);
  console.log(`whole print, 2,000 layers at ${width} × ${height}, ${inFlight} calls in flight: ${total.toFixed(2)} s ` +
    `(${((total * 1000) / heights.length).toFixed(2)} ms per layer)`);
  await call((done) => volcore.cleanCacheSlices(done, () => {}));
}

main();
