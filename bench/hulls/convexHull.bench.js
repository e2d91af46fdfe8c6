'use strict';
// Prints the end-to-end time of convexHull from JS (the call to the
// completion callback) on 1,000,000 uniform points against its target on 8
// cores, and the time qconvex (Debian's qhull-bin) takes for the same points:
// its own figure for the hull after reading the input, and the whole run
// including reading 1,000,000 lines of text.
// Run after a build: node bench/hulls/convexHull.bench.js
const { spawnSync } = require('node:child_process');
const { runHull, randomSource, POINT_SETS } = require('../../tests/volcore/hulls/hulls.js');

const POINT_COUNT = 1000000;
const RUNS = 20;
const TARGET_MS = 40;

function line(label, value, target) {
  const verdict = target === undefined ? '' : ` (target <= ${target} ms: ${value <= target ? 'met' : 'MISSED'})`;
  console.log(`${label}: ${value.toFixed(2)} ms${verdict}`);
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function convexHullTimes(points) {
  const times = [];
  // The first run warms the pool's threads and the allocator up.
  for (let run = 0; run <= RUNS; ++run) {
    const start = process.hrtime.bigint();
    const { result } = await runHull('convexHull', points);
    if (!result.success) throw new Error(result.error);
    if (run > 0) times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  return times;
}

function qconvexTimes(points) {
  const lines = [`2 ${points.length / 2}`];
  for (let k = 0; k < points.length; k += 2) lines.push(`${points[k]} ${points[k + 1]}`);
  const start = process.hrtime.bigint();
  const run = spawnSync('qconvex', ['Ts'], { input: lines.join('\n'), encoding: 'utf8', maxBuffer: 1 << 26 });
  const wholeRun = Number(process.hrtime.bigint() - start) / 1e6;
  if (run.error) throw run.error;
  const hullSeconds = /CPU seconds to compute hull \(after input\):\s*([\d.e+-]+)/.exec(run.stdout + run.stderr);
  if (hullSeconds === null) throw new Error(`qconvex printed no time:\n${run.stderr}`);
  return { wholeRun, hull: 1000 * Number(hullSeconds[1]) };
}

async function main() {
  const points = POINT_SETS.uniform(POINT_COUNT, randomSource(2024));
  const times = await convexHullTimes(points);
  line(`convexHull, ${POINT_COUNT} uniform points, median of ${RUNS}`, median(times), TARGET_MS);
  line(`convexHull, ${POINT_COUNT} uniform points, fastest`, Math.min(...times));
  let peer;
  try {
    peer = qconvexTimes(points);
  } catch (error) {
    console.log(`qconvex: not run (${error.message.split('\n')[0]}); install qhull-bin`);
    return;
  }
  line('qconvex, hull after reading the input (its own figure)', peer.hull);
  line('qconvex, whole run including reading the text input', peer.wholeRun);
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
