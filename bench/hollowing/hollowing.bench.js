'use strict';
// Prints the time of getHollowingGeometry, end to end from JS, against its
// targets on 8 cores: a generated closed rippled sphere of 1,000,000
// triangles and about 50 mm, 2 mm walls at a voxel of 0.174 mm (resolution =
// longest side / 0.174 + 3), no smoothing, on a Geometry whose query tree
// was prepared; the fastest of three runs after a first one. The phases are
// read off the progress values as they reach JS (winding data between 15 and
// 20, the distances from 20 to 85, the fill and marching cubes from 85 to 90,
// the weld, bounds and flip from 90 to 93 or 98). Then the peak memory the job
// takes above the model, per grid sample, and the smoothing alone on shells
// of about 200,000 and 500,000 vertices.
// Run after a build: node bench/hollowing/hollowing.bench.js
const fs = require('node:fs');
const { loadAddon } = require('../../tests/support/addons.js');
const { rippledSphere } = require('../support/models.js');

const volcore = loadAddon('volcore');
volcore.setDebug(false, false);

const VOXEL = 0.174;
const now = () => Number(process.hrtime.bigint()) / 1e9;

function line(label, value, unit, target) {
  const verdict = target === undefined ? '' : ` (target <= ${target} ${unit}: ${value <= target ? 'met' : 'MISSED'})`;
  console.log(`${label}: ${value.toFixed(3)} ${unit}${verdict}`);
}

function extentOf(positions) {
  const min = [Infinity, Infinity, Infinity];
  const max = [-Infinity, -Infinity, -Infinity];
  for (let i = 0; i < positions.length; ++i) {
    min[i % 3] = Math.min(min[i % 3], positions[i]);
    max[i % 3] = Math.max(max[i % 3], positions[i]);
  }
  return [0, 1, 2].map((axis) => max[axis] - min[axis]);
}

// The samples of the voxel grid at `resolution` over a box of these sides:
// `resolution` along the longest side, ceil(side (resolution - 2) / longest)
// + 2 along the others.
function sampleCount(sides, resolution) {
  const longest = Math.max(...sides);
  return sides.map((side) => (side === longest ? resolution : Math.ceil((side * (resolution - 2)) / longest) + 2))
    .reduce((a, b) => a * b, 1);
}

// One hollowing; resolves with its total time, the progress values in the
// order they reached JS with their times, and the shell's vertex count.
function timedHollowing(geometry, model, resolution, smooth) {
  return new Promise((resolve, reject) => {
    const arrivals = [];
    const start = now();
    const started = geometry.getHollowingGeometry(model.positions.buffer, model.indices.buffer, -2, smooth, resolution,
      { x: 1, y: 1, z: 1 }, [], [], false, (result) => {
        if (!result.success) reject(new Error(result.error));
        else resolve({ seconds: now() - start, arrivals, vertices: result.vertices.length / 12 });
      }, (value) => arrivals.push({ value, time: now() - start }));
    if (started !== null) reject(new Error(`getHollowingGeometry did not start: ${started}`));
  });
}

// The moments of the phases, from the progress as it reached JS: a value
// still pending when the next one comes is dropped, so each phase starts
// with the first value of its range that arrived. The weld reports again
// from 0, after the surface (the first 90).
function phasesOf(arrivals) {
  const surface = arrivals.findIndex(({ value }) => value === 90);
  const before = surface < 0 ? arrivals : arrivals.slice(0, surface);
  const firstAtLeast = (list, bound) => list.find(({ value }) => value >= bound)?.time;
  return {
    windingStart: firstAtLeast(before, 15),
    distancesStart: firstAtLeast(before, 20),
    distancesEnd: firstAtLeast(before, 85),
    surfaceEnd: surface < 0 ? undefined : arrivals[surface].time,
    weldEnd: surface < 0 ? undefined : firstAtLeast(arrivals.slice(surface + 1), 91),
  };
}

function prepare(geometry, model) {
  return new Promise((resolve, reject) => {
    geometry.prepare(model.positions.buffer, model.indices.buffer, true, false,
      (result) => (result.success ? resolve() : reject(new Error(result.error))), () => {});
  });
}

function resetPeakMemory() {
  fs.writeFileSync('/proc/self/clear_refs', '5');
}

function memoryKiB(label) {
  const status = fs.readFileSync('/proc/self/status', 'utf8');
  return Number(new RegExp(`${label}:\\s+(\\d+)`).exec(status)[1]);
}

async function hollowingOfAMillionTriangles() {
  const model = rippledSphere(1000000, 25);
  const sides = extentOf(model.positions);
  const resolution = Math.floor(Math.max(...sides) / VOXEL) + 3;
  const geometry = new volcore.Geometry();
  await prepare(geometry, model);
  const samples = sampleCount(sides, resolution);
  console.log(`model: ${model.indices.length / 3} triangles, ${sides.map((s) => s.toFixed(1)).join(' x ')} mm, ` +
    `resolution ${resolution}, ${samples} samples`);

  await timedHollowing(geometry, model, resolution, 0);
  let best = await timedHollowing(geometry, model, resolution, 0);
  for (let run = 1; run < 3; ++run) {
    const timing = await timedHollowing(geometry, model, resolution, 0);
    if (timing.seconds < best.seconds) best = timing;
  }
  const { windingStart, distancesStart, distancesEnd, surfaceEnd, weldEnd } = phasesOf(best.arrivals);
  line(`hollowing, total (${best.vertices} shell vertices)`, best.seconds, 's', 1.5);
  if (windingStart !== undefined && distancesStart !== undefined) {
    line('  winding data and distance set-up', distancesStart - windingStart, 's');
  }
  if (distancesStart !== undefined && distancesEnd !== undefined) line('  distances', distancesEnd - distancesStart, 's');
  if (distancesEnd !== undefined && surfaceEnd !== undefined) {
    line('  fill and marching cubes', surfaceEnd - distancesEnd, 's');
  }
  if (surfaceEnd !== undefined && weldEnd !== undefined) line('  weld, bounds, flip', weldEnd - surfaceEnd, 's');
  if (weldEnd !== undefined) line('  result to JS', best.seconds - weldEnd, 's');

  if (global.gc) global.gc();
  resetPeakMemory();
  const before = memoryKiB('VmRSS');
  await timedHollowing(geometry, model, resolution, 0);
  const peak = memoryKiB('VmHWM');
  line('peak memory above the model, per grid sample', ((peak - before) * 1024) / samples, 'B', 10);
}

// The smoothing of a 2 mm shell inside a rippled sphere of radius 25 with
// about `vertices` vertices: the time between the surface (90) and the first
// weld value, at a resolution found from an unsmoothed run.
async function smoothingOfAbout(vertices) {
  const model = rippledSphere(200000, 25);
  const geometry = new volcore.Geometry();
  await prepare(geometry, model);
  const longest = Math.max(...extentOf(model.positions));
  const trial = await timedHollowing(geometry, model, 200, 0);
  const resolution = Math.round(3 + (200 - 3) * Math.sqrt(vertices / trial.vertices));
  const { arrivals, vertices: count } = await timedHollowing(geometry, model, resolution, 0.01);
  const surface = arrivals.findIndex(({ value }) => value === 90);
  const [smoothed, surfaceTime] = [arrivals[surface + 1].time, arrivals[surface].time];
  console.log(`smoothing shell: resolution ${resolution} (voxel ${(longest / (resolution - 3)).toFixed(3)} mm)`);
  return { seconds: smoothed - surfaceTime, vertices: count };
}

async function main() {
  await hollowingOfAMillionTriangles();
  for (const [vertices, target] of [[200000, 2], [500000, 8]]) {
    const smoothing = await smoothingOfAbout(vertices);
    line(`smoothing, shell of ${smoothing.vertices} vertices`, smoothing.seconds, 's', target);
  }
  console.log('The peer slicer is not installed here: its time on the same model is not measured.');
}

// The drain-hole benchmark builds its shell at the same voxel size.
module.exports = { VOXEL, extentOf };

if (require.main === module) {
  main().catch((error) => {
    console.error(error);
    process.exitCode = 1;
  });
}
