'use strict';
// Prints the end-to-end times of concaveHull from JS (the call to the
// completion callback, default concavity and threshold) against their targets
// on 8 cores: 100,000 and 1,000,000 uniform points, and a 500 x 500 pixel
// grid, whose points share their x and y and so grow the point tree deep.
// Each figure is the median of several runs after one that warms the pool's
// threads and the allocator up; the fastest run is printed beside it.
// Run after a build: node bench/hulls/concaveHull.bench.js
const { runHull, randomSource, POINT_SETS } = require('../../tests/volcore/hulls/hulls.js');

function pixelGrid(width) {
  const points = new Float32Array(2 * width * width);
  for (let k = 0; k < width * width; ++k) [points[2 * k], points[2 * k + 1]] = [k % width, Math.floor(k / width)];
  return points;
}

const CASES = [
  { label: '100,000 uniform points', points: () => POINT_SETS.uniform(100000, randomSource(2024)), runs: 15, target: 80 },
  { label: '1,000,000 uniform points', points: () => POINT_SETS.uniform(1000000, randomSource(2025)), runs: 5, target: 1200 },
  { label: '500 x 500 grid', points: () => pixelGrid(500), runs: 5, target: 800 },
];

async function concaveHullTimes(points, runs) {
  const times = [];
  for (let run = 0; run <= runs; ++run) {
    const start = process.hrtime.bigint();
    const { result } = await runHull('concaveHull', points);
    if (!result.success) throw new Error(result.error);
    if (run > 0) times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  return times.sort((a, b) => a - b);
}

async function main() {
  for (const { label, points, runs, target } of CASES) {
    const times = await concaveHullTimes(points(), runs);
    const median = times[Math.floor(times.length / 2)];
    const verdict = median <= target ? 'met' : 'MISSED';
    console.log(`concaveHull, ${label}: median of ${runs} ${median.toFixed(1)} ms, fastest ${times[0].toFixed(1)} ms` +
      ` (target <= ${target} ms: ${verdict})`);
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
