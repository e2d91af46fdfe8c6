'use strict';
// Prints the time of fillHole, end to end from JS (entry with its copies, the
// repair, the result), each run on a new Geometry since a Geometry keeps its
// first repair, best of five, against its target on 8 cores:
// - two unit cubes apart, one face missing (23 faces, two face groups, so
//   that the visibility projections run over the whole grid), with the peak
//   growth of the resident memory it takes (measured first, before anything
//   larger);
// - the damaged bunny of the repair tests (12 holes, a flipped patch,
//   duplicated and collapsed faces, an inner copy), beside `admesh -e -f -d`
//   on the same mesh written as a binary STL;
// - a clean generated rippled sphere of about 2,000,000 triangles;
// - a damaged one of about 1,000,000 triangles (1,000 holes, 20 flipped
//   patches, 1% doubled faces and an inner shell, so that the visibility
//   projections run), beside `admesh -e -f -d` on the same mesh written as a
//   binary STL when admesh is installed;
// - one planar hole of 10,000 rim vertices (the open end of a tube).
// Run after a build: node bench/repair/fillHole.bench.js
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { loadAddon } = require('../../tests/support/addons.js');
const { queueFillHole, joined, withoutFaces, damagedBunny } = require('../../tests/support/repair.js');
const { box } = require('../../tests/support/meshes.js');
const { rippledSphere, writeBinaryStl } = require('../support/models.js');

const volcore = loadAddon('volcore');
volcore.setDebug(false, false);

const milliseconds = (start) => Number(process.hrtime.bigint() - start) / 1e6;

// One fillHole of a new Geometry: the milliseconds until the result came, and
// the result.
async function timedFillHole(mesh) {
  const start = process.hrtime.bigint();
  const result = await queueFillHole(new volcore.Geometry(), mesh);
  if (!result.success) throw new Error(result.error);
  return { whole: milliseconds(start), result };
}

async function fastestOfFive(mesh) {
  let best = await timedFillHole(mesh);
  for (let run = 0; run < 4; ++run) {
    const timing = await timedFillHole(mesh);
    if (timing.whole < best.whole) best = timing;
  }
  return best;
}

// The rippled sphere of about `triangleCount` triangles with faults the
// repair meets in scanned parts: every 997th face removed (holes of one face),
// 20 strips of 50 faces along a ring turned over, every 100th face doubled as
// a rotated copy, and a closed shell a third of its size inside.
function damagedSphere(triangleCount) {
  const sphere = rippledSphere(triangleCount);
  const inner = rippledSphere(20000, 10);
  const faces = sphere.indices.length / 3;
  const flipped = new Uint8Array(faces);
  for (let patch = 0; patch < 20; ++patch) {
    const first = Math.floor(((patch + 0.5) * faces) / 20);
    flipped.fill(1, first, first + 50);
  }
  const indices = [];
  for (let t = 0; t < faces; ++t) {
    const [a, b, c] = sphere.indices.subarray(3 * t, 3 * t + 3);
    if (t % 997 === 500) continue;
    indices.push(...(flipped[t] ? [a, c, b] : [a, b, c]));
    if (t % 100 === 7) indices.push(b, c, a);
  }
  const offset = sphere.positions.length / 3;
  for (const v of inner.indices) indices.push(v + offset);
  const positions = new Float32Array(sphere.positions.length + inner.positions.length);
  positions.set(sphere.positions);
  positions.set(inner.positions, sphere.positions.length);
  return { positions, indices: Int32Array.from(indices) };
}

// A tube of `segments` around the z axis, closed at the bottom by a fan and
// open at the top: one planar hole with that many rim vertices.
function openTube(segments) {
  const positions = new Float32Array(3 * (2 * segments + 1));
  for (let i = 0; i < segments; ++i) {
    const angle = (2 * Math.PI * i) / segments;
    positions.set([Math.cos(angle), Math.sin(angle), 0], 3 * i);
    positions.set([Math.cos(angle), Math.sin(angle), 1], 3 * (segments + i));
  }
  const centre = 2 * segments;
  const indices = [];
  for (let i = 0; i < segments; ++i) {
    const j = (i + 1) % segments;
    indices.push(i, j, segments + j, i, segments + j, segments + i, centre, j, i);
  }
  return { positions, indices: Int32Array.from(indices) };
}

// Two unit cubes 1 apart along x, the first without its first face.
function twoCubes() {
  const cube = (min, max) => {
    const { position, index } = box(min, max);
    return { positions: new Float32Array(position), indices: new Int32Array(index) };
  };
  return joined(withoutFaces(cube([0, 0, 0], [1, 1, 1]), (t) => t === 0), cube([2, 0, 0], [3, 1, 1]));
}

// The seconds `admesh -e -f -d` takes on the mesh written as a binary STL;
// null when admesh is not installed.
function admeshSeconds(mesh) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'volcore-fillhole-bench-'));
  try {
    const file = path.join(dir, 'damaged.stl');
    writeBinaryStl(file, mesh);
    const start = process.hrtime.bigint();
    execFileSync('admesh', ['-e', '-f', '-d', file], { stdio: 'ignore' });
    return milliseconds(start) / 1000;
  } catch (error) {
    if (error.code === 'ENOENT') return null;
    throw error;
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// `target`: seconds, or the name of the peer to be no slower than.
function report(name, mesh, best, target) {
  const stats = best.result.repairStats;
  const bound = typeof target === 'number' ? `${target} s` : target;
  console.log(`fillHole, ${name}, ${mesh.indices.length / 3} triangles, ${os.availableParallelism()} hardware ` +
    `threads: ${(best.whole / 1000).toFixed(3)} s best of 5 (target <= ${bound} on 8 cores); ` +
    `deleted ${stats.deletedFacesCount}, reoriented ${stats.reorientedFacesCount}, ` +
    `holes closed ${stats.closedHolesCount}`);
}

// The peak growth of the resident memory, in MB, since `before` (a
// process.resourceUsage().maxRSS in kB).
function peakGrowth(before) {
  return (process.resourceUsage().maxRSS - before) / 1024;
}

async function main() {
  const cubes = twoCubes();
  await timedFillHole(cubes);
  const rssBefore = process.resourceUsage().maxRSS;
  const cubesBest = await fastestOfFive(cubes);
  report('two unit cubes apart, one face missing', cubes, cubesBest, 0.05);
  console.log(`  peak resident memory growth: ${peakGrowth(rssBefore).toFixed(1)} MB (target <= 50 MB)`);

  const { mesh: bunny } = damagedBunny();
  const bunnyBest = await fastestOfFive(bunny);
  report('damaged bunny', bunny, bunnyBest, 'admesh');
  const bunnyPeer = admeshSeconds(bunny);
  if (bunnyPeer === null) console.log('admesh -e -f -d: not installed');
  else console.log(`admesh -e -f -d, the same damaged bunny as a binary STL: ${bunnyPeer.toFixed(3)} s`);

  const clean = rippledSphere(2000000);
  report('clean rippled sphere', clean, await fastestOfFive(clean), 0.3);

  const damaged = damagedSphere(1000000);
  report('damaged rippled sphere', damaged, await fastestOfFive(damaged), 0.6);
  const seconds = admeshSeconds(damaged);
  if (seconds === null) console.log('admesh -e -f -d: not installed');
  else console.log(`admesh -e -f -d, the same damaged mesh as a binary STL: ${seconds.toFixed(3)} s`);

  const tube = openTube(10000);
  report('tube with one planar hole of 10,000 rim vertices', tube, await fastestOfFive(tube), 0.2);
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
