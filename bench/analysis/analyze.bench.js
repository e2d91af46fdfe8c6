'use strict';
// Prints the time of analyze, end to end from JS (entry with its copies, the
// topology build, result), on a generated closed rippled sphere of about
// 2,000,000 triangles, against its target on 8 cores; each run on a new
// Geometry, since a Geometry keeps its first analysis. For comparison it
// prints the time of `admesh -e` (exact edge check) on the same mesh written
// as a binary STL, when admesh is installed.
// Run after a build: node bench/analysis/analyze.bench.js
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { loadAddon } = require('../../tests/support/addons.js');
const { rippledSphere, writeBinaryStl } = require('../support/models.js');

const volcore = loadAddon('volcore');
volcore.setDebug(false, false);

const milliseconds = (start) => Number(process.hrtime.bigint() - start) / 1e6;

// One analyze of a new Geometry: the milliseconds until the entry returned
// and until the result came, and the result.
function timedAnalyze({ positions, indices }) {
  return new Promise((resolve, reject) => {
    const start = process.hrtime.bigint();
    let entry = 0;
    const started = new volcore.Geometry().analyze(positions.buffer, indices.buffer, false, (result) => {
      if (result.success) resolve({ entry, whole: milliseconds(start), result });
      else reject(new Error(result.error));
    }, () => {});
    entry = milliseconds(start);
    if (started !== null) reject(new Error(`analyze did not start: ${started}`));
  });
}

async function fastestOfFive(mesh) {
  let best = await timedAnalyze(mesh);
  for (let run = 0; run < 5; ++run) {
    const timing = await timedAnalyze(mesh);
    if (timing.whole < best.whole) best = timing;
  }
  return best;
}

function admeshSeconds(file) {
  const start = process.hrtime.bigint();
  try {
    execFileSync('admesh', ['-e', file], { stdio: 'ignore' });
  } catch (error) {
    if (error.code === 'ENOENT') return null;
    throw error;
  }
  return milliseconds(start) / 1000;
}

async function main() {
  const mesh = rippledSphere(2000000);
  const triangles = mesh.indices.length / 3;
  const best = await fastestOfFive(mesh);
  const stats = best.result.analyzeStats;
  console.log(`analyze, closed rippled sphere, ${triangles} triangles, ${mesh.positions.length / 3} vertices, ` +
    `${os.availableParallelism()} hardware threads: ${(best.whole / 1000).toFixed(3)} s best of 5 ` +
    `(entry ${best.entry.toFixed(1)} ms; target <= 0.12 s on 8 cores); border ${stats.borderCount}, ` +
    `non-manifold ${stats.nonManifoldsCount}, non-orientable ${stats.nonOrientablesCount}, holes ${stats.numHoles}`);

  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'volcore-analyze-bench-'));
  try {
    const file = path.join(dir, 'sphere.stl');
    writeBinaryStl(file, mesh);
    const seconds = admeshSeconds(file);
    if (seconds === null) console.log('admesh -e: not installed');
    else console.log(`admesh -e, the same mesh as a binary STL: ${seconds.toFixed(3)} s`);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
