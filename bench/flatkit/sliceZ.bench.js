'use strict';
// Prints the Z slicer's times from JS beside their targets: one layer of the
// rippled sphere of 1,000,000 triangles with two shells, fill and clip on
// one pool thread (fastest and median of 20 layers), 1,000 layers of it with
// four calls in flight, a layer of 100 tops (a 10 × 10 grid of 64-facet
// cylinders) with three shells, a layer of an unwelded wall (32,000
// triangles each moved on its own by up to 0.001) and layers of 2,500 and
// 40,000 separate cubes, whose times must grow at most 20-fold. Beside the
// 1,000 layers, the time an installed SLA slicer (prusa-slicer) takes to
// load, slice and rasterise the same model, when it is installed.
// Run after a build: node bench/flatkit/sliceZ.bench.js (with the argument
// "robustness", only the tops, the wall and the cubes).
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { loadAddon } = require('../../tests/support/addons.js');
const { rippledSphere } = require('../support/models.js');
const { soupOf, zRange, noisyWallSoup, separateCubesSoup } = require('../../tests/flatkit/sliceZSupport.js');
const { peerInstalled, writeStl, exportSla } = require('./sliceZPeer.js');

const flatkit = loadAddon('flatkit');
const milliseconds = (start) => Number(process.hrtime.bigint() - start) / 1e6;

function line(label, value, unit, target) {
  const verdict = target === undefined ? '' : ` (target <= ${target} ${unit}: ${value <= target ? 'met' : 'MISSED'})`;
  console.log(`${label}: ${value.toFixed(3)} ${unit}${verdict}`);
}

function slice(z, soup, fdm = {}) {
  return new Promise((resolve, reject) => {
    const started = flatkit.slicerSliceZ(z, soup, {}, fdm, (result) => {
      if (result.success) resolve(result);
      else reject(new Error(result.error));
    }, () => {});
    if (started !== null) reject(new Error(`not started: ${JSON.stringify(started)}`));
  });
}

// Walls and caps of a cylinder of `facets` sides around (cx, cy), from 0 to 1.
function cylinderTriangles(cx, cy, r, facets) {
  const t = [];
  for (let k = 0; k < facets; ++k) {
    const [a, b] = [k, k + 1].map((i) => (2 * Math.PI * i) / facets);
    const [x0, y0, x1, y1] = [cx + r * Math.cos(a), cy + r * Math.sin(a), cx + r * Math.cos(b), cy + r * Math.sin(b)];
    t.push(x0, y0, 0, x1, y1, 0, x1, y1, 1, x0, y0, 0, x1, y1, 1, x0, y0, 1);
    t.push(cx, cy, 1, x0, y0, 1, x1, y1, 1, cx, cy, 0, x1, y1, 0, x0, y0, 0);
  }
  return t;
}

async function oneLayer(soup, lo, hi) {
  const times = [];
  for (let i = 0; i < 21; ++i) {
    const start = process.hrtime.bigint();
    await slice(Math.fround(lo + ((i + 0.5) * (hi - lo)) / 21), soup);
    times.push(milliseconds(start));
  }
  times.sort((a, b) => a - b);
  line('one layer of 1,000,000 triangles, 2 shells, fill, clip (fastest of 21)', times[0], 'ms', 15);
  line('one layer of 1,000,000 triangles, 2 shells, fill, clip (median of 21)', times[10], 'ms', 15);
}

async function thousandLayers(soup, lo, hi) {
  const heights = Array.from({ length: 1000 }, (_, i) => Math.fround(lo + ((i + 0.5) * (hi - lo)) / 1000));
  const start = process.hrtime.bigint();
  let next = 0;
  const lane = async () => {
    while (next < heights.length) await slice(heights[next++], soup);
  };
  await Promise.all([lane(), lane(), lane(), lane()]);
  line('1,000 layers of 1,000,000 triangles, 4 calls in flight', milliseconds(start) / 1000, 's', 4);
}

function peerExport(soup) {
  if (!peerInstalled()) {
    console.log('SLA export of the same model by prusa-slicer: not installed');
    return;
  }
  const directory = fs.mkdtempSync(path.join(os.tmpdir(), 'slicez-bench-'));
  try {
    const stl = path.join(directory, 'sphere.stl');
    writeStl(stl, soup);
    line('SLA export of the same model by prusa-slicer (load, slice, rasterise, 8 cores)', exportSla(stl).seconds, 's');
  } finally {
    fs.rmSync(directory, { recursive: true, force: true });
  }
}

async function hundredTops() {
  const grid = [];
  for (let i = 0; i < 10; ++i) for (let j = 0; j < 10; ++j) grid.push(...cylinderTriangles(6 * i, 6 * j, 2, 64));
  const soup = Float32Array.from(grid);
  const times = [];
  for (let i = 0; i < 11; ++i) {
    const start = process.hrtime.bigint();
    const result = await slice(0.5, soup, { process: { sliceShells: 3 } });
    times.push(milliseconds(start));
    if (result.tops.length !== 100) throw new Error(`${result.tops.length} tops`);
  }
  times.sort((a, b) => a - b);
  line('one layer of 100 tops, 3 shells (median of 11)', times[5], 'ms', 30);
}

// The median time of `runs` slices of the soup at z 0.5; each answer is checked.
async function medianLayer(soup, runs, check) {
  const times = [];
  for (let i = 0; i < runs; ++i) {
    const start = process.hrtime.bigint();
    const result = await slice(0.5, soup);
    times.push(milliseconds(start));
    check(result);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(runs / 2)];
}

async function unweldedWall() {
  const soup = noisyWallSoup(100, 16000, 0.001);
  const median = await medianLayer(soup, 11, (result) => {
    if (result.tops.length !== 1) throw new Error(`${result.tops.length} tops`);
  });
  line('one layer of a 32,000-triangle unwelded wall (median of 11)', median, 'ms', 50);
}

async function separateCubes() {
  const times = [];
  for (const count of [2500, 40000]) {
    const median = await medianLayer(separateCubesSoup(count), 5, (result) => {
      if (result.tops.length !== count) throw new Error(`${result.tops.length} tops`);
    });
    line(`one layer of ${count.toLocaleString('en')} separate cubes (median of 5)`, median, 'ms');
    times.push(median);
  }
  line('40,000 cubes against 2,500 cubes', times[1] / times[0], 'times', 20);
}

async function main() {
  if (process.argv[2] === 'robustness') {
    await unweldedWall();
    await separateCubes();
    await hundredTops();
    return;
  }
  const { positions, indices } = rippledSphere(1e6);
  const soup = soupOf({ position: positions.buffer, index: indices.buffer });
  console.log(`rippled sphere soup: ${soup.length / 9} triangles`);
  const [lo, hi] = zRange(soup);
  await oneLayer(soup, lo, hi);
  await thousandLayers(soup, lo, hi);
  peerExport(soup);
  await hundredTops();
  await unweldedWall();
  await separateCubes();
}

main();
