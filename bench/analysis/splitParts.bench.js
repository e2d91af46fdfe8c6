'use strict';
// Prints the time of splitParts, end to end from JS (entry with its copies,
// labelling, parts, result buffers), on 1,000 closed rippled spheres of about
// 2,000 triangles each (about 2,000,000 triangles in all), with the query tree
// built beforehand as the application does: the whole split and the count
// alone, against their targets on 8 cores. Also prints, without a target, the
// split of one closed 2,000,000-triangle part.
// Run after a build: node bench/analysis/splitParts.bench.js
const os = require('node:os');
const { loadAddon } = require('../../tests/support/addons.js');
const { rippledSphere } = require('../support/models.js');

const volcore = loadAddon('volcore');
volcore.setDebug(false, false);

// Runs one queued call; resolves with its result and the seconds until it came.
function timed(start) {
  return new Promise((resolve, reject) => {
    const begin = process.hrtime.bigint();
    start((result) => {
      if (!result.success) reject(new Error(result.error));
      resolve({ result, seconds: Number(process.hrtime.bigint() - begin) / 1e9 });
    });
  });
}

// `count` copies of one sphere on a cubic grid, 70 units apart (the spheres
// have a radius of about 30), as one mesh.
function sphereGrid(count, trianglesEach) {
  const sphere = rippledSphere(trianglesEach);
  const vertexCount = sphere.positions.length / 3;
  const side = Math.ceil(Math.cbrt(count));
  const positions = new Float32Array(count * sphere.positions.length);
  const indices = new Int32Array(count * sphere.indices.length);
  for (let k = 0; k < count; ++k) {
    const offset = [k % side, Math.floor(k / side) % side, Math.floor(k / (side * side))].map((c) => 70 * c);
    for (let v = 0; v < sphere.positions.length; ++v) {
      positions[k * sphere.positions.length + v] = sphere.positions[v] + offset[v % 3];
    }
    for (let i = 0; i < sphere.indices.length; ++i) {
      indices[k * sphere.indices.length + i] = sphere.indices[i] + k * vertexCount;
    }
  }
  return { position: positions.buffer, index: indices.buffer, triangles: indices.length / 3 };
}

// The fastest of five runs, in seconds, and the result of the last one.
async function fastest(start) {
  let best = Infinity;
  let result = null;
  for (let run = 0; run < 5; ++run) {
    const timing = await timed(start);
    best = Math.min(best, timing.seconds);
    result = timing.result;
  }
  return { best, result };
}

async function timeSplit(label, mesh, targets) {
  const geometry = new volcore.Geometry();
  await timed((done) => geometry.prepare(mesh.position, mesh.index, true, false, done, () => {}));
  const whole = await fastest((done) => geometry.splitParts(mesh.position, mesh.index, false, done, () => {}));
  const count = await fastest((done) => geometry.splitParts(mesh.position, mesh.index, true, done, () => {}));
  const target = (value) => (value === undefined ? '' : ` (target <= ${value} s on 8 cores)`);
  console.log(`${label}, ${mesh.triangles} triangles: splitParts ${whole.best.toFixed(3)} s${target(targets.whole)}, ` +
    `${whole.result.meshes.length} meshes of ${whole.result.numParts} parts`);
  console.log(`${label}: count only ${count.best.toFixed(3)} s${target(targets.count)}, ` +
    `numParts ${count.result.numParts}`);
}

async function main() {
  console.log(`${os.availableParallelism()} hardware threads`);
  await timeSplit('1,000 closed parts', sphereGrid(1000, 2000), { whole: 0.4, count: 0.1 });
  await timeSplit('one closed part', sphereGrid(1, 2000000), {});
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
