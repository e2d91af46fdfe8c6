'use strict';
// Prints the time of the ray picks from JS on a generated closed rippled
// sphere of about 1,000,000 triangles, against their targets on 8 cores: a
// pick through the query tree (rayIntersectFirst and rayIntersectFrontFace,
// mean over 10,000 rays, entry and result included) and a brute-force pick
// over every face (median of 50 rays). Then traces the same rays with Embree
// (pick_embree, built into the bench tree when libembree-dev is installed)
// and prints its time per ray and how often it meets the face the tree pick
// found.
// Run after a build: node bench/painting/pick.bench.js
// (BENCH_DIR names the bench build tree, build/bench unless given.)
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { root, loadAddon } = require('../../tests/support/addons.js');
const { rippledSphere } = require('../support/models.js');

const volcore = loadAddon('volcore');
volcore.setDebug(false, false);

const RAY_COUNT = 10000;
const BRUTE_FORCE_RAYS = 50;
const embreeProgram = path.resolve(root, process.env.BENCH_DIR || 'build/bench', 'bench/painting/pick_embree');

function line(label, value, unit, target) {
  const verdict = target === undefined ? '' : ` (target <= ${target} ${unit}: ${value <= target ? 'met' : 'MISSED'})`;
  console.log(`${label}: ${value.toFixed(2)} ${unit}${verdict}`);
}

function prepareWithTree(mesh) {
  return new Promise((resolve, reject) => {
    const geometry = new volcore.Geometry();
    const started = geometry.prepare(...mesh, true, false, (result) => {
      if (result.success) resolve(geometry);
      else reject(new Error(result.error));
    }, () => {});
    if (started !== null) reject(new Error(`prepare did not start: ${started}`));
  });
}

// Rays from a sphere of twice the model's radius towards points spread over
// its box (most of them hit), with unnormalised directions; a fixed seed.
function raysAround(radius, count) {
  let seed = 12345;
  const next = () => {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    return seed / 4294967296;
  };
  const rays = [];
  for (let k = 0; k < count; ++k) {
    const z = 2 * next() - 1;
    const a = 2 * Math.PI * next();
    const r = Math.sqrt(1 - z * z);
    const origin = { x: 2 * radius * r * Math.cos(a), y: 2 * radius * r * Math.sin(a), z: 2 * radius * z };
    const target = [next(), next(), next()].map((c) => (2 * c - 1) * radius);
    const direction = { x: target[0] - origin.x, y: target[1] - origin.y, z: target[2] - origin.z };
    rays.push({ origin, direction });
  }
  return rays;
}

// Mean microseconds of one pick over the rays, and the faces it found (-1
// for a miss).
function timeTreePicks(geometry, method, mesh, rays) {
  const faces = new Int32Array(rays.length);
  const start = process.hrtime.bigint();
  rays.forEach(({ origin, direction }, k) => {
    const result = geometry[method](...mesh, false, origin, direction, 0);
    faces[k] = result.intersected ? result.face : -1;
  });
  return { microseconds: Number(process.hrtime.bigint() - start) / 1e3 / rays.length, faces };
}

function medianBruteForcePick(geometry, mesh, rays, treeFaces) {
  const times = [];
  let agreeing = 0;
  rays.forEach(({ origin, direction }, k) => {
    const start = process.hrtime.bigint();
    const result = geometry.rayIntersectFirst(...mesh, false, origin, direction, 0);
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
    agreeing += (result.intersected ? result.face : -1) === treeFaces[k];
  });
  times.sort((a, b) => a - b);
  return { milliseconds: times[Math.floor(times.length / 2)], agreeing };
}

// The model, the rays and the tree's faces in one file for pick_embree:
// vertex, triangle and ray counts (uint32), positions, indices, rays (origin
// and direction, 6 floats each), faces (int32).
function writeEmbreeInput(file, { positions, indices }, rays, faces) {
  const counts = new Uint32Array([positions.length / 3, indices.length / 3, rays.length]);
  const rayFloats = new Float32Array(6 * rays.length);
  rays.forEach(({ origin, direction }, k) => {
    rayFloats.set([origin.x, origin.y, origin.z, direction.x, direction.y, direction.z], 6 * k);
  });
  const parts = [counts, positions, indices, rayFloats, faces].map((array) => Buffer.from(array.buffer));
  fs.writeFileSync(file, Buffer.concat(parts));
}

function traceWithEmbree(model, rays, faces) {
  if (!fs.existsSync(embreeProgram)) {
    console.log(`Embree: ${embreeProgram} not built (install libembree-dev, configure the bench tree again)`);
    return;
  }
  const file = path.join(os.tmpdir(), `pick-embree-${process.pid}.bin`);
  try {
    writeEmbreeInput(file, model, rays, faces);
    process.stdout.write(execFileSync(embreeProgram, [file], { encoding: 'utf8' }));
  } finally {
    fs.rmSync(file, { force: true });
  }
}

async function main() {
  const model = rippledSphere(1000000);
  const mesh = [model.positions.buffer, model.indices.buffer];
  console.log(`rippled sphere: ${model.indices.length / 3} triangles; ${os.availableParallelism()} hardware threads`);
  const rays = raysAround(30, RAY_COUNT);
  const withTree = await prepareWithTree(mesh);
  timeTreePicks(withTree, 'rayIntersectFirst', mesh, rays.slice(0, 1000));
  const first = timeTreePicks(withTree, 'rayIntersectFirst', mesh, rays);
  line('tree pick, rayIntersectFirst (mean of 10,000)', first.microseconds, 'µs', 15);
  const front = timeTreePicks(withTree, 'rayIntersectFrontFace', mesh, rays);
  line('tree pick, rayIntersectFrontFace (mean of 10,000)', front.microseconds, 'µs', 15);
  const hits = first.faces.filter((face) => face >= 0).length;
  const sameFront = first.faces.filter((face, k) => face === front.faces[k]).length;
  console.log(`  ${hits} rays hit; the front-face pick found the same face on ${sameFront}`);

  const bruteForce = medianBruteForcePick(new volcore.Geometry(), mesh, rays.slice(0, BRUTE_FORCE_RAYS), first.faces);
  line(`brute-force pick (median of ${BRUTE_FORCE_RAYS})`, bruteForce.milliseconds, 'ms', 8);
  console.log(`  same face as the tree pick on ${bruteForce.agreeing} of ${BRUTE_FORCE_RAYS} rays`);
  // What a brute-force pick costs whatever the mesh: the call and the start of its threads.
  const oneTriangle = [new Float32Array([0, 0, 0, 1, 0, 0, 0, 1, 0]).buffer, new Int32Array([0, 1, 2]).buffer];
  const fixed = medianBruteForcePick(new volcore.Geometry(), oneTriangle, rays.slice(0, BRUTE_FORCE_RAYS), []);
  line('  of which the same pick on one triangle', fixed.milliseconds, 'ms');

  traceWithEmbree(model, rays, first.faces);
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
