'use strict';
// Prints the time of getSupportFromGridGeneration, end to end from JS (entry
// with its copies, overhang groups, grid projection, result objects), with
// cell 1 and sub-raster 10 on a generated rippled sphere of about 1,000,000
// triangles placed 5 mm above the plate, its query tree built beforehand by
// prepare as the application does: the fastest of five runs against its
// target on 8 cores, with the number of supports and grids it answered.
// Run after a build: node bench/supports/gridSupports.bench.js
const os = require('node:os');
const { loadAddon } = require('../../tests/support/addons.js');
const { rippledSphere } = require('../support/models.js');

const volcore = loadAddon('volcore');
volcore.setDebug(false, false);

const TARGET_SECONDS = 0.3;
const RUNS = 5;

// Calls a queued Geometry method with its callbacks appended; resolves with
// the result, rejects with its error.
function call(geometry, method, ...args) {
  return new Promise((resolve, reject) => {
    const answer = (result) => (result.success ? resolve(result) : reject(new Error(result.error)));
    const started = geometry[method](...args, answer, () => {});
    if (started !== null) reject(new Error(`${method} did not start: ${started}`));
  });
}

// The placement that lifts the model's lowest point to `height`.
function liftTo(positions, height) {
  let lowest = Infinity;
  for (let z = 2; z < positions.length; z += 3) lowest = Math.min(lowest, positions[z]);
  return [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, height - lowest, 1];
}

async function main() {
  const { positions, indices } = rippledSphere(1000000);
  const mesh = [positions.buffer, indices.buffer];
  console.log(`rippled sphere: ${indices.length / 3} triangles; ${os.availableParallelism()} hardware threads`);
  const geometry = new volcore.Geometry();
  await call(geometry, 'prepare', ...mesh, true, false);
  const placement = liftTo(positions, 5);
  let best = Infinity;
  let result = null;
  for (let run = 0; run < RUNS; ++run) {
    const start = process.hrtime.bigint();
    result = await call(geometry, 'getSupportFromGridGeneration', ...mesh, placement, 1, 1, 45, 10);
    best = Math.min(best, Number(process.hrtime.bigint() - start) / 1e9);
  }
  const verdict = best <= TARGET_SECONDS ? 'met' : 'MISSED';
  console.log(`getSupportFromGridGeneration, cell 1, sub-raster 10 (fastest of ${RUNS}): ${best.toFixed(3)} s ` +
    `(target <= ${TARGET_SECONDS} s: ${verdict})`);
  console.log(`  ${result.supportPointsTip.length} supports, ${result.gridOrigin.length} grids`);
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
