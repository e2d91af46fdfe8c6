'use strict';
// Prints the time of slicerPrepare from the call to its callback for one
// widget of 1,000 slices of 100 points each, against its target; the fastest
// of five runs after a first one.
// Run after a build: node bench/flatkit/prepare.bench.js
const { loadAddon } = require('../../tests/support/addons.js');

const flatkit = loadAddon('flatkit');

const slices = [];
for (let s = 0; s < 1000; s++) {
  const points = [];
  for (let k = 0; k < 100; k++) {
    const angle = (2 * Math.PI * k) / 100;
    points.push({ x: 20 * Math.cos(angle), y: 20 * Math.sin(angle) });
  }
  slices.push({ z: 0.2 * (s + 1), tops: [{ poly: { points } }] });
}
const widgets = [{ slices }];

function timedPrepare() {
  return new Promise((resolve, reject) => {
    const start = process.hrtime.bigint();
    flatkit.slicerPrepare(widgets, { sliceHeight: 0.2 }, {}, (answer) => {
      if (!answer.success) reject(new Error(answer.error));
      resolve(Number(process.hrtime.bigint() - start) / 1e6);
    }, () => {});
  });
}

(async () => {
  await timedPrepare();
  let best = Infinity;
  for (let i = 0; i < 5; i++) best = Math.min(best, await timedPrepare());
  console.log(`slicerPrepare of 1,000 slices of 100 points: ${best.toFixed(1)} ms (target <= 100 ms: ${best <= 100 ? 'met' : 'MISSED'})`);
})();
