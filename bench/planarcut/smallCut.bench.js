'use strict';
// Prints the times of the planar cut's calls on a cube of 12 triangles from
// JS, the calls a user makes while moving the plane over a small model:
// initialisation, plane, update, preview of the cap and result meshes, 400
// rounds on one Geometry, against the 1 ms target for the median call on
// 8 cores; and how many threads the process runs before and after (the
// parallel passes use one pool of threads started once, not threads of
// their own per call).
// Run after a build: node bench/planarcut/smallCut.bench.js
const fs = require('node:fs');
const { loadAddon } = require('../../tests/support/addons.js');
const { box, toBuffers } = require('../../tests/support/meshes.js');

const volcore = loadAddon('volcore');
volcore.setDebug(false, false);

const IDENTITY = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];
const ROUNDS = 400;
const TARGET_MS = 1;

// Runs one cut call and resolves with its time in milliseconds.
function timed(geometry, method, ...args) {
  return new Promise((resolve, reject) => {
    const start = process.hrtime.bigint();
    const started = geometry[method](...args, (result) => {
      if (result.success) resolve(Number(process.hrtime.bigint() - start) / 1e6);
      else reject(new Error(result.error));
    }, () => {});
    if (started !== null) reject(new Error(`${method} did not start: ${started}`));
  });
}

const threads = () => Number(/Threads:\s*(\d+)/.exec(fs.readFileSync('/proc/self/status', 'utf8'))[1]);
const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function main() {
  const cube = box([0, 0, 0], [1, 1, 1]);
  const geometry = new volcore.Geometry();
  const before = threads();
  const times = new Map();
  const record = (name, ms) => times.set(name, [...(times.get(name) ?? []), ms]);
  for (let round = 0; round < ROUNDS; ++round) {
    const h = 0.2 + (0.6 * round) / ROUNDS;
    const plane = toBuffers([-2, -2, h, 3, -2, h, 3, 3, h, -2, 3, h], [0, 1, 2, 0, 2, 3]);
    record('initialisation', await timed(geometry, 'planarCutInitialisation', cube.position, cube.index, IDENTITY,
      false, 0, 0, 0));
    record('set plane', await timed(geometry, 'planarCutSetPlane', plane.position, plane.index));
    record('update', await timed(geometry, 'planarCutUpdateMeshCaps'));
    record('build cap', await timed(geometry, 'planarCutBuildCap', 0, 0.05, 16));
    record('resulting meshes', await timed(geometry, 'planarCutGetResultingMeshes', false, false));
  }
  const all = [...times.values()].flat();
  for (const [name, values] of times) console.log(`${name}: median ${median(values).toFixed(3)} ms`);
  const overall = median(all);
  console.log(`every call, median of ${all.length}: ${overall.toFixed(3)} ms ` +
    `(target <= ${TARGET_MS} ms: ${overall <= TARGET_MS ? 'met' : 'MISSED'})`);
  console.log(`threads of the process: ${before} before, ${threads()} after`);
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
