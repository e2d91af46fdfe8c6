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
// Then a figure kitbashed from 20 overlapping spheres, boxes and cylinders
// (about 8,000 triangles, as downloaded figures often are), paired with the
// peer as above: no slower than the peer slicer; and 50 overlapping bodies
// against one sphere of as many triangles at the same resolution: within
// 3 times its time, for about 19,000 triangles at resolution 150 and for 50
// spheres of about 300,000 triangles at the voxel above.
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

// Numbers in [0, 1) from a seed, the same on every run.
function seeded(seed) {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

// A closed box between lo and hi, 12 triangles facing outwards.
function box(lo, hi) {
  const positions = [];
  for (const z of [lo[2], hi[2]]) for (const y of [lo[1], hi[1]]) for (const x of [lo[0], hi[0]]) positions.push(x, y, z);
  const quads = [[0, 2, 3, 1], [4, 5, 7, 6], [0, 1, 5, 4], [2, 6, 7, 3], [0, 4, 6, 2], [1, 3, 7, 5]];
  return { positions: Float32Array.from(positions),
    indices: Int32Array.from(quads.flatMap(([a, b, c, d]) => [a, b, c, a, c, d])) };
}

// A closed cylinder about z of radius r between heights -h and h, n steps
// around: a fan at each end and a band between, 4 n triangles facing outwards.
function cylinder(r, h, n) {
  const positions = [0, 0, -h, 0, 0, h];
  for (const z of [-h, h]) {
    for (let i = 0; i < n; ++i) positions.push(r * Math.cos((2 * Math.PI * i) / n), r * Math.sin((2 * Math.PI * i) / n), z);
  }
  const [low, high] = [(i) => 2 + (i % n), (i) => 2 + n + (i % n)];
  const indices = [];
  for (let i = 0; i < n; ++i) {
    indices.push(0, low(i + 1), low(i), 1, high(i), high(i + 1));
    indices.push(low(i), low(i + 1), high(i + 1), low(i), high(i + 1), high(i));
  }
  return { positions: Float32Array.from(positions), indices: Int32Array.from(indices) };
}

// One mesh of the bodies, each moved by its `at`.
function mergedBodies(bodies) {
  const vertexCount = bodies.reduce((sum, { mesh }) => sum + mesh.positions.length / 3, 0);
  const positions = new Float32Array(3 * vertexCount);
  const indices = new Int32Array(bodies.reduce((sum, { mesh }) => sum + mesh.indices.length, 0));
  let [vertex, index] = [0, 0];
  for (const { mesh, at } of bodies) {
    positions.set(mesh.positions.map((c, i) => c + at[i % 3]), 3 * vertex);
    indices.set(mesh.indices.map((v) => v + vertex), index);
    vertex += mesh.positions.length / 3;
    index += mesh.indices.length;
  }
  return { positions, indices };
}

// A figure kitbashed from `count` closed bodies of 3 to 8 mm and about
// `triangles` triangles each (boxes have 12), spheres, boxes and cylinders
// in turn, each placed a random step from the one before so that it crosses
// it and often others, or of spheres only when `spheresOnly`.
function kitbash(count, triangles, spheresOnly = false) {
  const random = seeded(20260);
  const bodies = [];
  let at = [0, 0, 0];
  for (let b = 0; b < count; ++b) {
    const size = 3 + 5 * random();
    const kind = spheresOnly ? 0 : b % 3;
    const mesh = [
      () => rippledSphere(triangles, size),
      () => box([-size, -0.7 * size, -0.5 * size], [size, 0.7 * size, 0.5 * size]),
      () => cylinder(0.5 * size, size, Math.max(3, Math.round(triangles / 4))),
    ][kind]();
    bodies.push({ mesh, at });
    at = at.map((c) => c + 1.2 * size * (random() - 0.5));
  }
  return mergedBodies(bodies);
}

// The kitbashed figure against the peer, then 50 overlapping bodies
// against one sphere of as many triangles at the same resolution.
async function kitbashed(directory) {
  await benchmarkModel('kitbashed figure of 20 bodies', kitbash(20, 600), { peerWall: true }, directory);
  const cases = [
    ['50 overlapping bodies', kitbash(50, 600), 150],
    ['50 overlapping spheres', kitbash(50, 6000, true), undefined],
  ];
  for (const [name, model, fixed] of cases) {
    const resolution = fixed ?? resolutionOf(model);
    const triangles = model.indices.length / 3;
    const radius = Math.max(...extentOf(model.positions)) / 2.04;
    const times = [];
    for (const body of [model, rippledSphere(triangles, radius)]) {
      const geometry = new volcore.Geometry();
      await prepare(geometry, body);
      await timedHollowing(geometry, body, resolution, 0);
      const runs = [];
      for (let run = 0; run < RUNS; ++run) runs.push(await timedHollowing(geometry, body, resolution, 0));
      times.push({ seconds: fastest(runs, 'seconds'), cpu: fastest(runs, 'cpu') });
    }
    console.log(`${name}: ${triangles} triangles, resolution ${resolution}`);
    line('  hollowing, wall', times[0].seconds, 's');
    line('  hollowing, CPU', times[0].cpu, 's');
    line('  one sphere of as many triangles, wall', times[1].seconds, 's');
    line('  over one sphere, wall', times[0].seconds / times[1].seconds, '', 3);
    line('  over one sphere, CPU', times[0].cpu / times[1].cpu, '', 3);
  }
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
    await kitbashed(directory);
  } finally {
    if (directory) fs.rmSync(directory, { recursive: true, force: true });
  }
  for (const [vertices, target] of [[200000, 2], [500000, 8]]) {
    const smoothing = await smoothingOfAbout(vertices);
    line(`smoothing, shell of ${smoothing.vertices} vertices`, smoothing.seconds, 's', target);
  }
}

// The drain-hole benchmark builds its shell at the same voxel size.
module.exports = { VOXEL, extentOf, kitbash, kitbashed };

if (require.main === module) {
  main().catch((error) => {
    console.error(error);
    process.exitCode = 1;
  });
}
