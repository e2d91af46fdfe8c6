'use strict';
// Prints the times of the gyroid infill from JS against their targets: one
// slice of the surface at resolutions 512 and 2048, and the tiling and joining
// of 50 × 50 cells of 4 lines each; the fastest of five runs after a first one.
// Run after a build: node bench/flatkit/gyroid.bench.js
const { loadAddon } = require('../../tests/support/addons.js');

const flatkit = loadAddon('flatkit');

function fastestOfFive(run) {
  run();
  let best = Infinity;
  for (let i = 0; i < 5; i++) {
    const start = process.hrtime.bigint();
    const result = run();
    best = Math.min(best, Number(process.hrtime.bigint() - start) / 1e6);
    if (!result.success) throw new Error(result.error);
  }
  return best;
}

function line(label, ms, target) {
  console.log(`${label}: ${ms.toFixed(1)} ms (target <= ${target} ms: ${ms <= target ? 'met' : 'MISSED'})`);
}

line('GyroidSlice at resolution 512', fastestOfFive(() => flatkit.GyroidSlice(0.3, 512)), 30);
line('GyroidSlice at resolution 2048', fastestOfFive(() => flatkit.GyroidSlice(0.3, 2048)), 500);

// Four lines per cell: the slice's lines, cut into pieces when it has fewer.
const unit = flatkit.GyroidSlice(0.3, 256).polys.map((l) => l.flatMap((p) => [p.x, p.y]));
while (unit.length < 4) {
  const longest = unit.reduce((a, b) => (b.length > a.length ? b : a));
  const half = 2 * Math.floor(longest.length / 4);
  unit.splice(unit.indexOf(longest), 1, longest.slice(0, half + 2), longest.slice(half));
}
const buffers = unit.slice(0, 4).map((xy) => new Float32Array(xy).buffer);
line(
  'GyroidConnectOpenPolys of 50 x 50 cells of 4 lines',
  fastestOfFive(() => flatkit.GyroidConnectOpenPolys(buffers, 2, 49, 49, 0, 0, 0)),
  100,
);
