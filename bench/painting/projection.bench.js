'use strict';
// Prints the time of colorsSetFromProjection (synchronous, the whole call)
// and of the orthographic camera fit (from the call to its callback) on a
// generated closed rippled sphere of about 1,000,000 triangles, against
// their targets of 10 ms each. The mask is a 1920 × 1080 view with a
// selected disk in its middle; the camera fit looks along a tilted normal
// at the vertices with a flag bit, about half of them. Each figure is the
// fastest of five runs.
// Run after a build: node bench/painting/projection.bench.js
const { loadAddon } = require('../../tests/support/addons.js');
const { rippledSphere } = require('../support/models.js');

const volcore = loadAddon('volcore');
volcore.setDebug(false, false);

const milliseconds = (start) => Number(process.hrtime.bigint() - start) / 1e6;
const IDENTITY = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];
// A step back of 100 along z, then a perspective with near 1 and far 1000.
const VIEW = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -100, 1];
const PERSPECTIVE = [1.2, 0, 0, 0, 0, 2.1, 0, 0, 0, 0, -1.002, -1, 0, 0, -2.002, 0];

function line(label, value, target, note) {
  const verdict = `target <= ${target} ms: ${value <= target ? 'met' : 'MISSED'}`;
  console.log(`${label}: ${value.toFixed(2)} ms (${verdict})${note}`);
}

async function fastestOfFive(run) {
  await run();
  let best = Infinity;
  for (let k = 0; k < 5; ++k) best = Math.min(best, await run());
  return best;
}

function diskMask(width, height) {
  const pixels = new Uint32Array(width * height);
  const radius = height / 3;
  for (let row = 0; row < height; ++row) {
    for (let col = 0; col < width; ++col) {
      if (Math.hypot(col - width / 2, row - height / 2) < radius) pixels[row * width + col] = 0xff2080ff;
    }
  }
  return pixels.buffer;
}

function cameraFit(geometry, positions, indices, flags) {
  return new Promise((resolve, reject) => {
    const start = process.hrtime.bigint();
    const started = geometry.orthographicCameraFitToGeometry(positions, indices, flags, Float32Array.from(IDENTITY),
      Float32Array.from(IDENTITY), { x: 0.6, y: 0, z: 0.8 }, 2, 1, (result) => {
        if (result.success) resolve(milliseconds(start));
        else reject(new Error(result.error));
      }, () => {});
    if (started !== null) reject(new Error(`the camera fit did not start: ${started}`));
  });
}

async function main() {
  const { positions, indices } = rippledSphere(1000000);
  const vertexCount = positions.length / 3;
  console.log(`rippled sphere: ${indices.length / 3} triangles, ${vertexCount} vertices`);
  const geometry = new volcore.Geometry();
  const colors = new Uint8Array(vertexCount);
  const [width, height] = [1920, 1080];
  const mask = diskMask(width, height);

  const projection = await fastestOfFive(async () => {
    const start = process.hrtime.bigint();
    const result = geometry.colorsSetFromProjection(positions.buffer, indices.buffer, colors.buffer, IDENTITY, VIEW,
      PERSPECTIVE, 0, 1, mask, width, height);
    if (!result.success) throw new Error(result.error);
    return milliseconds(start);
  });
  const painted = colors.reduce((sum, byte) => sum + byte, 0);
  line('colorsSetFromProjection', projection, 10, `, ${painted} vertices painted`);

  const flags = new Uint8Array(vertexCount).map((_, v) => v % 2);
  const fit = await fastestOfFive(() => cameraFit(geometry, positions, indices, flags));
  line('orthographicCameraFitToGeometry, call to callback', fit, 10, `, ${vertexCount / 2} flagged vertices`);
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
