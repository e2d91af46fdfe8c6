'use strict';
// Prints the times of the colour operations from JS against their targets on
// 8 cores: colorsClear of 10,000,000 vertices, colorsPrepare of a generated
// rippled sphere of 1,000,000 triangles (a new Geometry each run), and
// colorsSetArroundPoint of each flood type over about 10% of that sphere's
// vertices. Each figure is the fastest of several runs.
// Run after a build: node --expose-gc bench/painting/painting.bench.js
const { loadAddon } = require('../../tests/support/addons.js');
const { rippledSphere } = require('../support/models.js');

const volcore = loadAddon('volcore');
volcore.setDebug(false, false);

const milliseconds = (start) => Number(process.hrtime.bigint() - start) / 1e6;

function fastest(runs, once) {
  let best = Infinity;
  for (let run = 0; run < runs; ++run) {
    const start = process.hrtime.bigint();
    once();
    best = Math.min(best, milliseconds(start));
  }
  return best;
}

function report(name, ms, targetMs) {
  const verdict = ms <= targetMs ? 'within' : 'OVER';
  console.log(`${name}: ${ms.toFixed(3)} ms (target ${targetMs} ms, ${verdict})`);
}

function prepare(geometry, positions, indices) {
  return new Promise((resolve, reject) => {
    const started = geometry.colorsPrepare(positions, indices, false, (result) => {
      if (result.success) resolve();
      else reject(new Error(result.error));
    }, () => {});
    if (started !== null) reject(new Error(`colorsPrepare did not start: ${started}`));
  });
}

async function fastestPrepare(positions, indices, runs) {
  let best = Infinity;
  for (let run = 0; run < runs; ++run) {
    const start = process.hrtime.bigint();
    await prepare(new volcore.Geometry(), positions, indices);
    best = Math.min(best, milliseconds(start));
  }
  return best;
}

function benchClear() {
  const vertices = 10000000;
  const positions = new Float32Array(3 * vertices).buffer;
  const colors = new Uint8Array(vertices).buffer;
  const geometry = new volcore.Geometry();
  const ms = fastest(20, () => geometry.colorsClear(positions, new ArrayBuffer(0), false, colors, 0x0f, 0xa0));
  report('colorsClear of 10,000,000 vertices', ms, 5);
}

async function benchFloods() {
  const { positions, indices } = rippledSphere(1000000);
  const vertices = positions.length / 3;
  const triangles = indices.length / 3;
  report(`colorsPrepare of ${triangles} triangles`, await fastestPrepare(positions.buffer, indices.buffer, 5), 250);

  const geometry = new volcore.Geometry();
  await prepare(geometry, positions.buffer, indices.buffer);
  const colors = new Uint8Array(vertices).buffer;
  const identity = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];
  // The point: the vertex farthest along x, on the equator, away from the
  // thin fans of the poles; the seed: a face around it.
  let farthest = 0;
  for (let v = 0; v < vertices; ++v) if (positions[3 * v] > positions[3 * farthest]) farthest = v;
  const seed = Math.floor(indices.indexOf(farthest) / 3);
  const point = { x: positions[3 * farthest], y: positions[3 * farthest + 1], z: positions[3 * farthest + 2] };
  const floodCall = (type, radius) => () => geometry.colorsSetArroundPoint(positions.buffer, indices.buffer, false,
    colors, seed, identity, point, radius, type, 0, 1);
  const share = (call) => {
    new Uint8Array(colors).fill(0);
    const result = call();
    if (!result.success) throw new Error(result.error);
    return new Uint8Array(colors).reduce((sum, b) => sum + b, 0) / vertices;
  };
  // Each flood's painted share grows with its radius or angle: bisect for 10%.
  const radiusForTenPercent = (type, low, high) => {
    for (let step = 0; step < 24; ++step) {
      const middle = (low + high) / 2;
      if (share(floodCall(type, middle)) < 0.1) low = middle;
      else high = middle;
    }
    return high;
  };
  const sphereRadius = radiusForTenPercent(0, 0, 60);
  const pathRadius = radiusForTenPercent(3, 0, 60);
  const radii = [sphereRadius, sphereRadius, pathRadius, pathRadius, radiusForTenPercent(4, 0, 0.1),
    radiusForTenPercent(5, 0, Math.PI)];
  const names = ['sphere', 'connected sphere', 'path stack', 'path queue', 'normal to neighbour', 'normal to seed'];
  for (let type = 0; type < 6; ++type) {
    const call = floodCall(type, radii[type]);
    const painted = share(call);
    const ms = fastest(10, call);
    report(`colorsSetArroundPoint type ${type} (${names[type]}), ${(100 * painted).toFixed(1)}% of ` +
      `${vertices} vertices`, ms, type === 0 ? 5 : 20);
  }
}

async function main() {
  benchClear();
  if (global.gc) global.gc();
  await benchFloods();
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
