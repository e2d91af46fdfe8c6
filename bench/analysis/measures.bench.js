'use strict';
// Prints the time of the measures and transforms, end to end from JS (entry
// with its copies, body, result), on a generated closed rippled sphere of
// about 2,000,000 triangles, against their targets on 8 cores: getVolume,
// getHash per 1,000,000 vertices, getBoundingBox (synchronous) and
// applyMatrix; toNonIndexed without a target. Each figure is the fastest of
// five runs, with the share of the entry on the JS thread.
// Run after a build: node bench/analysis/measures.bench.js
const os = require('node:os');
const { loadAddon } = require('../../tests/support/addons.js');
const { rippledSphere } = require('../support/models.js');

const volcore = loadAddon('volcore');
volcore.setDebug(false, false);

const milliseconds = (start) => Number(process.hrtime.bigint() - start) / 1e6;
const MATRIX = [2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 10, -20, 30, 1];

// One queued call: the milliseconds until its entry returned and until its
// result came.
function timedCall(method, args) {
  return new Promise((resolve, reject) => {
    const start = process.hrtime.bigint();
    let entry = 0;
    const started = new volcore.Geometry()[method](...args, (result) => {
      if (result.success) resolve({ entry, whole: milliseconds(start) });
      else reject(new Error(`${method}: ${result.error}`));
    }, () => {});
    entry = milliseconds(start);
    if (started !== null) reject(new Error(`${method} did not start: ${started}`));
  });
}

async function fastestOfFive(method, args) {
  await timedCall(method, args);
  let best = null;
  for (let run = 0; run < 5; ++run) {
    const timing = await timedCall(method, args);
    if (best === null || timing.whole < best.whole) best = timing;
  }
  return best;
}

function line(label, milliseconds, target, note = '') {
  const verdict = target === undefined ? '' : ` (target <= ${target} ms: ${milliseconds <= target ? 'met' : 'MISSED'})`;
  console.log(`${label}: ${milliseconds.toFixed(2)} ms${verdict}${note}`);
}

async function main() {
  const { positions, indices } = rippledSphere(2000000);
  const vertexCount = positions.length / 3;
  const triangleCount = indices.length / 3;
  console.log(`rippled sphere: ${triangleCount} triangles, ${vertexCount} vertices; ${os.availableParallelism()} ` +
    'hardware threads');
  const mesh = [positions.buffer, indices.buffer];
  const entryNote = ({ entry, whole }) => `, entry ${entry.toFixed(2)} ms (${((100 * entry) / whole).toFixed(1)} %)`;

  const volume = await fastestOfFive('getVolume', [...mesh, false]);
  line('getVolume', volume.whole, 25, entryNote(volume));

  const hash = await fastestOfFive('getHash', [...mesh, false]);
  const perMillion = (hash.whole * 1e6) / vertexCount;
  line('getHash per 1,000,000 vertices', perMillion, 30, `; whole call ${hash.whole.toFixed(2)} ms${entryNote(hash)}`);

  const geometry = new volcore.Geometry();
  let box = Infinity;
  for (let run = 0; run < 20; ++run) {
    const start = process.hrtime.bigint();
    const result = geometry.getBoundingBox(...mesh, false, MATRIX);
    box = Math.min(box, milliseconds(start));
    if (!result.success) throw new Error(`getBoundingBox: ${result.error}`);
  }
  line('getBoundingBox (fastest of 20)', box, 2);

  const applied = await fastestOfFive('applyMatrix', [...mesh, MATRIX, 0, false]);
  line('applyMatrix, call to callback', applied.whole, 15, entryNote(applied));

  const soup = await fastestOfFive('toNonIndexed', [...mesh, MATRIX]);
  line('toNonIndexed', soup.whole, undefined, entryNote(soup));
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
