'use strict';
// Prints the end-to-end times of concaveHull from JS (default concavity and
// threshold) on points spread evenly along an ellipse and along a circle (a
// finely tessellated cylinder's footprint: nearly every point joins the
// outline, one search per point) against as many uniform random points, at
// 10,000, 100,000 and 300,000 points, and the ratio of each curve's time to
// the random points' (target: at most 3). The runs of the three sets are
// interleaved, so that a busy machine slows them alike; each figure is the
// median of the runs after one that warms the pool's threads up.
// Run after a build: node bench/hulls/concaveHullCurves.bench.js
const { runHull, randomSource, POINT_SETS } = require('../../tests/volcore/hulls/hulls.js');

const TARGET_RATIO = 3;

function alongCurve(n, radiusX, radiusY) {
  const points = new Float32Array(2 * n);
  for (let k = 0; k < n; ++k) {
    const angle = (2 * Math.PI * k) / n;
    [points[2 * k], points[2 * k + 1]] = [radiusX * Math.cos(angle), radiusY * Math.sin(angle)];
  }
  return points;
}

async function timeOf(points) {
  const start = process.hrtime.bigint();
  const { result } = await runHull('concaveHull', points);
  if (!result.success) throw new Error(result.error);
  return { ms: Number(process.hrtime.bigint() - start) / 1e6, corners: result.hull.length / 2 };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function main() {
  for (const [count, runs] of [[10000, 9], [100000, 5], [300000, 3]]) {
    const sets = {
      random: POINT_SETS.uniform(count, randomSource(count)),
      ellipse: alongCurve(count, 300, 100),
      circle: alongCurve(count, 100, 100),
    };
    const times = Object.fromEntries(Object.keys(sets).map((name) => [name, []]));
    const corners = {};
    for (let run = 0; run <= runs; ++run) {
      for (const [name, points] of Object.entries(sets)) {
        const { ms, corners: made } = await timeOf(points);
        if (run > 0) times[name].push(ms);
        corners[name] = made;
      }
    }
    const random = median(times.random);
    console.log(`concaveHull, ${count} uniform points: median of ${runs} ${random.toFixed(1)} ms ` +
      `(${corners.random} corners)`);
    for (const name of ['ellipse', 'circle']) {
      const ratio = median(times[name]) / random;
      const verdict = ratio <= TARGET_RATIO ? 'met' : 'MISSED';
      console.log(`concaveHull, ${count} points on ${name === 'ellipse' ? 'an' : 'a'} ${name}: median of ${runs} ${median(times[name]).toFixed(1)} ms ` +
        `(${corners[name]} corners), ${ratio.toFixed(2)}x the uniform points (target <= ${TARGET_RATIO}x: ${verdict})`);
    }
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
