'use strict';
// Prints the time of getSupportPointGeneration, end to end from JS (entry
// with its copies, overhang groups, refinement and spreading, result
// objects), with the number of points it placed, against its targets on 8
// cores: on a generated closed rippled sphere of about 1,000,000 triangles
// lifted 5 mm off the plate, and on 5,000 separate small tiles floating over
// the plate, each tile's underside an overhang group of its own (a cost per
// group, such as starting threads for every group, shows there). Spacing 2
// to 5, minima radius 16; the fastest of five runs after a first one.
// Run after a build: node bench/supports/supportPoints.bench.js
const { loadAddon } = require('../../tests/support/addons.js');
const { rippledSphere } = require('../support/models.js');

const volcore = loadAddon('volcore');
volcore.setDebug(false, false);

const milliseconds = (start) => Number(process.hrtime.bigint() - start) / 1e6;

function line(label, value, unit, target) {
  const verdict = target === undefined ? '' : ` (target <= ${target} ${unit}: ${value <= target ? 'met' : 'MISSED'})`;
  console.log(`${label}: ${value.toFixed(3)} ${unit}${verdict}`);
}

// Column-major translation by (0, 0, z).
const lift = (z) => [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, z, 1];

function timedSupportPoints({ positions, indices, matrix }) {
  return new Promise((resolve, reject) => {
    const start = process.hrtime.bigint();
    const started = new volcore.Geometry().getSupportPointGeneration(positions.buffer, indices.buffer, matrix, 2, 5,
      16, (result) => {
        if (result.success) resolve({ seconds: milliseconds(start) / 1000, points: result.supportPoints.length });
        else reject(new Error(result.error));
      }, () => {});
    if (started !== null) reject(new Error(`getSupportPointGeneration did not start: ${started}`));
  });
}

async function fastestOfFive(model) {
  await timedSupportPoints(model);
  let best = await timedSupportPoints(model);
  for (let run = 1; run < 5; ++run) {
    const timing = await timedSupportPoints(model);
    if (timing.seconds < best.seconds) best = timing;
  }
  return best;
}

// The rippled sphere with its lowest point 5 mm above the plate.
function liftedSphere(triangleCount) {
  const { positions, indices } = rippledSphere(triangleCount);
  let lowest = Infinity;
  for (let k = 2; k < positions.length; k += 3) lowest = Math.min(lowest, positions[k]);
  return { positions, indices, matrix: lift(5 - lowest) };
}

// count tiles of 1.5 x 1.5 x 0.5 mm on a grid of 3 mm pitch, 3 mm above the
// plate, each a closed box of its own.
function floatingTiles(count) {
  const columns = Math.ceil(Math.sqrt(count));
  const positions = new Float32Array(24 * count);
  const indices = new Int32Array(36 * count);
  const quads = [[0, 2, 3, 1], [4, 5, 7, 6], [0, 1, 5, 4], [2, 6, 7, 3], [0, 4, 6, 2], [1, 3, 7, 5]];
  for (let tile = 0; tile < count; ++tile) {
    const x0 = 3 * (tile % columns);
    const y0 = 3 * Math.floor(tile / columns);
    let corner = 0;
    for (const z of [3, 3.5]) {
      for (const y of [y0, y0 + 1.5]) {
        for (const x of [x0, x0 + 1.5]) positions.set([x, y, z], 24 * tile + 3 * corner++);
      }
    }
    const base = 8 * tile;
    indices.set(quads.flatMap(([a, b, c, d]) => [a, b, c, a, c, d].map((v) => base + v)), 36 * tile);
  }
  return { positions, indices, matrix: lift(0) };
}

async function main() {
  const sphere = liftedSphere(1000000);
  const onSphere = await fastestOfFive(sphere);
  line(`rippled sphere of ${sphere.indices.length / 3} triangles lifted 5 mm (${onSphere.points} points)`,
    onSphere.seconds, 's', 0.4);
  const tiles = floatingTiles(5000);
  const onTiles = await fastestOfFive(tiles);
  line(`5,000 separate small overhangs (${onTiles.points} points)`, onTiles.seconds, 's', 0.3);
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
