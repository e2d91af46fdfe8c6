'use strict';
// Prints the time of getHollowingGeometry, end to end from JS, against its
// targets on 8 cores of a quiet machine, at a voxel of 0.174 mm (resolution
// = longest side / 0.174 + 3), 2 mm walls, no smoothing, on Geometries whose
// query tree was prepared:
// - a generated closed rippled sphere of 1,000,000 triangles and about 50
//   mm: <= 1.5 s wall, and no more CPU time than the peer slicer's;
// - the npm bunny scaled by 5 (about 50 mm): no slower than the peer slicer.
// Each is the fastest of three runs after a first one, with its CPU time
// (all threads) and its phases, read off the progress values as they reach
// JS (winding data between 15 and 20, the distances from 20 to 85, the fill
// and marching cubes from 85 to 90, the weld, bounds and flip from 90 to 93
// or 98, then the copy of the result to JS). When the peer slicer
// (prusa-slicer) is on the PATH, its SLA export of the same model as STL is
// timed with and without its hollowing (2 mm walls, quality 0.5, closing
// distance 0), the runs interleaved with ours: its hollowing's extra wall
// and CPU time (the fastest with less the fastest without) and our ratios
// to them. Then the peak memory the 1,000,000-triangle job takes above the
// model, per grid sample (<= 10 B), and the smoothing alone on shells of
// about 200,000 and 500,000 vertices (<= 2 s and <= 8 s).
// Run after a build: node bench/hollowing/hollowing.bench.js
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { loadAddon } = require('../../tests/support/addons.js');
const { peerInstalled } = require('../flatkit/sliceZPeer.js');
const { rippledSphere, writeBinaryStl } = require('../support/models.js');

const volcore = loadAddon('volcore');
volcore.setDebug(false, false);

const VOXEL = 0.174;
const WALL = 2;
const RUNS = 3;
const PEER = 'prusa-slicer';
const now = () => Number(process.hrtime.bigint()) / 1e9;

function line(label, value, unit, target) {
  const verdict =
    target === undefined ? '' : ` (target <= ${target.toFixed(3)} ${unit}: ${value <= target ? 'met' : 'MISSED'})`;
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

const resolutionOf = (model) => Math.floor(Math.max(...extentOf(model.positions)) / VOXEL) + 3;

// The samples of the voxel grid at `resolution` over a box of these sides:
// `resolution` along the longest side, ceil(side (resolution - 2) / longest)
// + 2 along the others.
function sampleCount(sides, resolution) {
  const longest = Math.max(...sides);
  return sides.map((side) => (side === longest ? resolution : Math.ceil((side * (resolution - 2)) / longest) + 2))
    .reduce((a, b) => a * b, 1);
}

// The npm bunny scaled by 5.
function scaledBunny() {
  const { positions, cells } = require('bunny');
  return { positions: Float32Array.from(positions.flat(), (c) => 5 * c), indices: Int32Array.from(cells.flat()) };
}

// One hollowing; resolves with its wall and CPU seconds, the progress values
// in the order they reached JS with their times, and the shell's vertex
// count.
function timedHollowing(geometry, model, resolution, smooth) {
  return new Promise((resolve, reject) => {
    const arrivals = [];
    const start = now();
    const cpu = process.cpuUsage();
    const started = geometry.getHollowingGeometry(model.positions.buffer, model.indices.buffer, -WALL, smooth,
      resolution, { x: 1, y: 1, z: 1 }, [], [], false, (result) => {
        const used = process.cpuUsage(cpu);
        if (!result.success) reject(new Error(result.error));
        else {
          resolve({ seconds: now() - start, cpu: (used.user + used.system) / 1e6, arrivals,
            vertices: result.vertices.length / 12 });
        }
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

function printPhases({ seconds, arrivals }) {
  const { windingStart, distancesStart, distancesEnd, surfaceEnd, weldEnd } = phasesOf(arrivals);
  const phase = (label, from, to) => {
    if (from !== undefined && to !== undefined) line(`  ${label}`, to - from, 's');
  };
  phase('winding data and distance set-up', windingStart, distancesStart);
  phase('distances', distancesStart, distancesEnd);
  phase('fill and marching cubes', distancesEnd, surfaceEnd);
  phase('weld, bounds, flip', surfaceEnd, weldEnd);
  phase('result to JS', weldEnd, seconds);
}

function prepare(geometry, model) {
  return new Promise((resolve, reject) => {
    geometry.prepare(model.positions.buffer, model.indices.buffer, true, false,
      (result) => (result.success ? resolve() : reject(new Error(result.error))), () => {});
  });
}

// The peer's SLA export of the STL, with or without its hollowing: wall and
// CPU seconds (its user and system time, read by the shell's `times`).
function peerExport(stl, hollowed) {
  const options = ['--export-sla', '--printer-technology', 'SLA', '--supports-enable=0', '--pad-enable=0'];
  if (hollowed) {
    options.push('--hollowing-enable', '--hollowing-min-thickness', `${WALL}`, '--hollowing-closing-distance', '0',
      '--hollowing-quality', '0.5');
  }
  const output = stl.replace(/\.stl$/, hollowed ? '.hollow.sl1' : '.sl1');
  const command = [PEER, ...options, '-o', output, stl].map((word) => `'${word}'`).join(' ');
  const start = now();
  const times = execFileSync('sh', ['-c', `${command} >/dev/null 2>&1; times`], { encoding: 'utf8' });
  const seconds = now() - start;
  const [user, system] = times.trim().split('\n')[1].split(/\s+/).map((t) => {
    const [, minutes, rest] = /(\d+)m([\d.]+)s/.exec(t);
    return 60 * Number(minutes) + Number(rest);
  });
  return { seconds, cpu: user + system };
}

const fastest = (runs, key) => Math.min(...runs.map((run) => run[key]));

async function benchmarkModel(name, model, targets, directory) {
  const sides = extentOf(model.positions);
  const resolution = resolutionOf(model);
  const geometry = new volcore.Geometry();
  await prepare(geometry, model);
  console.log(`${name}: ${model.indices.length / 3} triangles, ${sides.map((s) => s.toFixed(1)).join(' x ')} mm, ` +
    `resolution ${resolution}, ${sampleCount(sides, resolution)} samples`);
  const stl = directory && path.join(directory, `${name.replace(/\W+/g, '-')}.stl`);
  if (stl) writeBinaryStl(stl, model);
  await timedHollowing(geometry, model, resolution, 0);
  const ours = [];
  const plain = [];
  const hollowed = [];
  for (let run = 0; run < RUNS; ++run) {
    ours.push(await timedHollowing(geometry, model, resolution, 0));
    if (stl) {
      plain.push(peerExport(stl, false));
      hollowed.push(peerExport(stl, true));
    }
  }
  const best = ours.reduce((a, b) => (b.seconds < a.seconds ? b : a));
  const peer = stl && { seconds: fastest(hollowed, 'seconds') - fastest(plain, 'seconds'),
    cpu: fastest(hollowed, 'cpu') - fastest(plain, 'cpu') };
  const wallTarget = Math.min(targets.wall ?? Infinity, targets.peerWall && peer ? peer.seconds : Infinity);
  line(`  hollowing, wall (${best.vertices} shell vertices)`, best.seconds, 's',
    Number.isFinite(wallTarget) ? wallTarget : undefined);
  line('  hollowing, CPU', fastest(ours, 'cpu'), 's', targets.peerCpu && peer ? peer.cpu : undefined);
  printPhases(best);
  if (peer) {
    line(`  ${PEER}'s hollowing, extra wall`, peer.seconds, 's');
    line(`  ${PEER}'s hollowing, extra CPU`, peer.cpu, 's');
    line('  ours / peer, wall', best.seconds / peer.seconds, '');
    line('  ours / peer, CPU', fastest(ours, 'cpu') / peer.cpu, '');
  }
  return { geometry, resolution, samples: sampleCount(sides, resolution) };
}

function resetPeakMemory() {
  fs.writeFileSync('/proc/self/clear_refs', '5');
}

function memoryKiB(label) {
  const status = fs.readFileSync('/proc/self/status', 'utf8');
  return Number(new RegExp(`${label}:\\s+(\\d+)`).exec(status)[1]);
}

async function peakMemoryPerSample(model, { geometry, resolution, samples }) {
  if (global.gc) global.gc();
  resetPeakMemory();
  const before = memoryKiB('VmRSS');
  await timedHollowing(geometry, model, resolution, 0);
  const peak = memoryKiB('VmHWM');
  line('peak memory above the model, per grid sample', ((peak - before) * 1024) / samples, 'B', 10);
}

// The smoothing of a 2 mm shell inside a rippled sphere of radius 25 with
// about `vertices` vertices: the time between the weld's last value and 93
// (or 98 when 93 was dropped; the smoothing follows the weld), at a
// resolution found from an unsmoothed run.
async function smoothingOfAbout(vertices) {
  const model = rippledSphere(200000, 25);
  const geometry = new volcore.Geometry();
  await prepare(geometry, model);
  const longest = Math.max(...extentOf(model.positions));
  const trial = await timedHollowing(geometry, model, 200, 0);
  const resolution = Math.round(3 + (200 - 3) * Math.sqrt(vertices / trial.vertices));
  const { arrivals, vertices: count } = await timedHollowing(geometry, model, resolution, 0.01);
  const done = arrivals.findIndex(({ value }) => value >= 93);
  const [smoothed, welded] = [arrivals[done].time, arrivals[done - 1].time];
  console.log(`smoothing shell: resolution ${resolution} (voxel ${(longest / (resolution - 3)).toFixed(3)} mm)`);
  return { seconds: smoothed - welded, vertices: count };
}

async function main() {
  console.log(`${os.cpus().length} cores, load ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
  const directory = peerInstalled() ? fs.mkdtempSync(path.join(os.tmpdir(), 'hollowing-bench-')) : undefined;
  if (!directory) console.log('The peer slicer is not installed here: its time on the same models is not measured.');
  try {
    const million = rippledSphere(1000000, 25);
    const run = await benchmarkModel('rippled sphere', million, { wall: 1.5, peerCpu: true }, directory);
    await benchmarkModel('bunny x5', scaledBunny(), { peerWall: true }, directory);
    await peakMemoryPerSample(million, run);
  } finally {
    if (directory) fs.rmSync(directory, { recursive: true, force: true });
  }
  for (const [vertices, target] of [[200000, 2], [500000, 8]]) {
    const smoothing = await smoothingOfAbout(vertices);
    line(`smoothing, shell of ${smoothing.vertices} vertices`, smoothing.seconds, 's', target);
  }
}

// The drain-hole benchmark builds its shell at the same voxel size.
module.exports = { VOXEL, extentOf };

if (require.main === module) {
  main().catch((error) => {
    console.error(error);
    process.exitCode = 1;
  });
}
