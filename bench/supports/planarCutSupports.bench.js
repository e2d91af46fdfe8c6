'use strict';
// Prints the time of getSupportFromPlanarCut, end to end from JS (entry with
// its copies of the two buffers, plane cut through the query tree, chaining,
// resampling, result objects), step 1, on a generated rippled sphere of about
// 1,000,000 triangles lifted 5 mm above the plate and prepared as the
// application does, cut horizontally at mid-height: every outline of the
// mesh (type 3), and the outline of the part nearest to a point on its
// surface (type 2). The fastest of twenty runs against the target on 8
// cores, with the share of the entry (the call up to its return) and the
// number of supports answered.
// Run after a build: node bench/supports/planarCutSupports.bench.js
const os = require('node:os');
const { loadAddon } = require('../../tests/support/addons.js');
const { rippledSphere } = require('../support/models.js');

const volcore = loadAddon('volcore');
volcore.setDebug(false, false);

const TARGET_MS = 5;
const RUNS = 20;

// Calls a queued Geometry method with its callbacks appended; resolves with
// the result and the time the call itself took, rejects with its error.
function call(geometry, method, ...args) {
  return new Promise((resolve, reject) => {
    const start = process.hrtime.bigint();
    let entryMs = 0;
    const answer = (result) => (result.success ? resolve({ result, entryMs }) : reject(new Error(result.error)));
    const started = geometry[method](...args, answer, () => {});
    entryMs = Number(process.hrtime.bigint() - start) / 1e6;
    if (started !== null) reject(new Error(`${method} did not start: ${started}`));
  });
}

// Moves the model up so that its lowest point is at `height`; its height range afterwards.
function lift(positions, height) {
  let lowest = Infinity;
  let highest = -Infinity;
  for (let z = 2; z < positions.length; z += 3) {
    lowest = Math.min(lowest, positions[z]);
    highest = Math.max(highest, positions[z]);
  }
  for (let z = 2; z < positions.length; z += 3) positions[z] += height - lowest;
  return { bottom: height, top: highest - lowest + height };
}

async function timeCut(geometry, mesh, label, point, type) {
  let best = { total: Infinity };
  for (let run = 0; run < RUNS; ++run) {
    const start = process.hrtime.bigint();
    const { result, entryMs } = await call(geometry, 'getSupportFromPlanarCut', ...mesh, point, { x: 0, y: 0, z: 1 },
      { x: 1, y: 1, z: 1 }, type, 1, point);
    const total = Number(process.hrtime.bigint() - start) / 1e6;
    if (total < best.total) best = { total, entryMs, result };
  }
  const supports = best.result.supportPoints.reduce((sum, path) => sum + path.length, 0);
  const verdict = best.total <= TARGET_MS ? 'met' : 'MISSED';
  console.log(`getSupportFromPlanarCut, ${label}, step 1 (fastest of ${RUNS}): ${best.total.toFixed(2)} ms ` +
    `(target <= ${TARGET_MS} ms: ${verdict})`);
  console.log(`  entry ${best.entryMs.toFixed(2)} ms; ${best.result.supportPoints.length} paths, ${supports} supports`);
}

async function main() {
  const { positions, indices } = rippledSphere(1000000);
  const { bottom, top } = lift(positions, 5);
  const mesh = [positions.buffer, indices.buffer];
  console.log(`rippled sphere: ${indices.length / 3} triangles; ${os.availableParallelism()} hardware threads`);
  const geometry = new volcore.Geometry();
  await call(geometry, 'prepare', ...mesh, true, false);
  const middle = (bottom + top) / 2;
  await timeCut(geometry, mesh, 'type 3 at mid-height', { x: 0, y: 0, z: middle }, 3);
  // A point on the surface at mid-height, as a user picks it.
  let outermost = 0;
  for (let v = 0; v < positions.length; v += 3) {
    if (Math.abs(positions[v + 2] - middle) < 0.5 && Math.abs(positions[v + 1]) < 0.5) {
      outermost = Math.max(outermost, positions[v]);
    }
  }
  await timeCut(geometry, mesh, 'type 2 from a point on the surface', { x: outermost, y: 0, z: middle }, 2);
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
