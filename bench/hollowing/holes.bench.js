'use strict';
// Prints the times of the drain-hole calls, end to end from JS, against their
// targets on 8 cores, on the hollowing benchmark's model: the rippled sphere
// of 1,000,000 triangles and radius 25 mm with its 2 mm shell made at the
// same voxel (turned inwards, as a cavity wall must be), both Geometries
// prepared. Each session loads the model with the shell as second shell, cuts
// 50 round holes of 32 sides and radius 2 mm into the cavity at spots spread
// evenly over the sphere (every second one with its plug), then finalizes.
// Printed: the initialisation, the median hole of a session and the finalize,
// each the fastest of three sessions after a first one, with the holes'
// results, the hole times' spread and the load of the machine (the targets
// hold for an otherwise idle one). Then the same on the hollowing
// benchmark's figure kitbashed from 20 overlapping bodies, whose first hole
// unites them, its holes aimed at the middle of its box: its initialisation
// and median hole beside the sphere's.
// Last, models of several bodies (a 1M-face figure sunk into a base, two
// overlapping bodies of 500k faces, six overlapping subtools of 200k faces,
// pre-supported models of 500 and 2,000 struts),
// each beside a rippled sphere of the same number of faces, loaded on the
// one-body path: the initialisation alone (no shell), then the first hole
// (which unites the bodies) with the longest wait between its progress
// reports, and the peak memory each takes, each model in a process of its
// own; then, with the shell, the median hole of a session.
// Run after a build: node bench/hollowing/holes.bench.js (without --expose-gc:
// the queued calls would then collect garbage while they are timed)
const os = require('node:os');
const { loadAddon, runQueued } = require('../../tests/support/addons.js');
const { fork } = require('node:child_process');
const fs = require('node:fs');
const { figureOnBase, overlappingSpheres, overlappingSubtools, presupportedModel, rippledSphere } = require('../support/models.js');
const { VOXEL, extentOf, kitbash } = require('./hollowing.bench.js');

const volcore = loadAddon('volcore');
volcore.setDebug(false, false);

const IDENTITY = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];
const HOLES = 50;
const RADIUS = 2;
const SEGMENTS = 32;
const ROUND = 0;
const PLUG_CLEARANCE = 0.5;
// The holes start this far from the centre, outside the model.
const STAND_OFF = 40;

const milliseconds = (start) => Number(process.hrtime.bigint() - start) / 1e6;

function line(label, value, unit, target) {
  const verdict = target === undefined ? '' : ` (target <= ${target} ${unit}: ${value <= target ? 'met' : 'MISSED'})`;
  console.log(`${label}: ${value.toFixed(3)} ${unit}${verdict}`);
}

// Runs one queued call and resolves with its result and its time in
// milliseconds, from the call to the callback.
async function timed(geometry, method, ...args) {
  const start = process.hrtime.bigint();
  const { result } = await runQueued(geometry, method, ...args);
  const ms = milliseconds(start);
  if (!result.success) throw new Error(`${method}: ${result.error}`);
  return { result, ms };
}

// A Geometry prepared (query tree built) on the buffers of a mesh.
async function preparedGeometry(positions, indices) {
  const geometry = new volcore.Geometry();
  await timed(geometry, 'prepare', positions, indices, true, false);
  return { geometry, positions, indices };
}

// The bytes of a result's Node buffer as an ArrayBuffer of their own.
const ownBuffer = (bytes) => bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);

// The model and its shell, each on its own prepared Geometry.
async function modelAndShell(model) {
  const outer = await preparedGeometry(model.positions.buffer, model.indices.buffer);
  const resolution = Math.floor(Math.max(...extentOf(model.positions)) / VOXEL) + 3;
  const { result } = await timed(outer.geometry, 'getHollowingGeometry', outer.positions, outer.indices, -2, 0,
    resolution, { x: 1, y: 1, z: 1 }, [], [], true);
  const shell = await preparedGeometry(ownBuffer(result.vertices), ownBuffer(result.indices));
  return { outer, shell };
}

// The holes' axes: towards the centre from directions spread evenly over the
// sphere (a Fibonacci lattice), each with an up vector perpendicular to it.
function holeSpots(centre = [0, 0, 0]) {
  const golden = Math.PI * (3 - Math.sqrt(5));
  return Array.from({ length: HOLES }, (_, i) => {
    const z = 1 - (2 * i + 1) / HOLES;
    const ring = Math.sqrt(1 - z * z);
    const direction = [ring * Math.cos(golden * i), ring * Math.sin(golden * i), z];
    const helper = Math.abs(z) < 0.9 ? [0, 0, 1] : [1, 0, 0];
    const along = helper.reduce((sum, c, k) => sum + c * direction[k], 0);
    const up = helper.map((c, k) => c - along * direction[k]);
    const upLength = Math.hypot(...up);
    const vector = (v) => ({ x: v[0], y: v[1], z: v[2] });
    return {
      position: vector(direction.map((c, k) => centre[k] + STAND_OFF * c)),
      axis: vector(direction.map((c) => -c)),
      up: vector(up.map((c) => c / upLength)),
      withPlug: i % 2 === 1,
    };
  });
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

// One session: initialisation, the holes, finalize and clean.
async function session({ outer, shell }, spots) {
  const initialisation = await timed(outer.geometry, 'holeExportInitialisation', outer.positions, outer.indices,
    IDENTITY, true, shell.geometry, shell.positions, shell.indices);
  const holes = [];
  for (const { position, axis, up, withPlug } of spots) {
    const { result, ms } = await timed(outer.geometry, 'holeExportDoHole', position, axis,
      { x: RADIUS, y: RADIUS, z: 1 }, up, ROUND, SEGMENTS, withPlug, PLUG_CLEARANCE);
    holes.push({ ms, result: result.result, withPlug });
  }
  const finalize = await timed(outer.geometry, 'holeExportFinalize');
  await timed(outer.geometry, 'holeExportClean');
  return {
    initialisation: initialisation.ms,
    holes,
    hole: median(holes.map(({ ms }) => ms)),
    finalize: finalize.ms,
    triangles: finalize.result.indices.length / 12,
  };
}

function describeHoles(holes) {
  const count = (value) => holes.filter(({ result }) => result === value).length;
  const times = (list) => list.map(({ ms }) => ms);
  const plugged = holes.filter(({ withPlug }) => withPlug);
  const plain = holes.filter(({ withPlug }) => !withPlug);
  console.log(`  results: ${count(1)} cut at full size, ${count(2)} smaller, ${count(0)} not cut`);
  line('  median without plug', median(times(plain)), 'ms');
  line('  median with plug', median(times(plugged)), 'ms');
  line('  first hole (which unites the bodies of a model of several)', holes[0].ms, 'ms');
  line('  slowest hole', Math.max(...times(holes)), 'ms');
}

// A first session, then three; the fastest of them by each measure.
async function fastestSessions(models, spots) {
  const [outerTriangles, shellTriangles] = [models.outer, models.shell].map(({ indices }) => indices.byteLength / 12);
  console.log(`  ${outerTriangles} triangles with a shell of ${shellTriangles} ` +
    `(${outerTriangles + shellTriangles} in all); ${HOLES} holes of radius ${RADIUS} mm, ${SEGMENTS} sides`);
  await session(models, spots);
  const runs = [];
  for (let run = 0; run < 3; ++run) runs.push(await session(models, spots));
  return (key) => runs.reduce((best, run) => (run[key] < best[key] ? run : best));
}

async function main() {
  console.log(`load average over the last minute: ${os.loadavg()[0].toFixed(1)} on ${os.cpus().length} cores`);
  console.log('rippled sphere:');
  const fastest = await fastestSessions(await modelAndShell(rippledSphere(1000000, 25)), holeSpots());
  line('initialisation with the shell', fastest('initialisation').initialisation, 'ms', 250);
  const holes = fastest('hole');
  line(`one ${SEGMENTS}-sided hole, median of ${HOLES}, half with plugs`, holes.hole, 'ms', 1);
  describeHoles(holes.holes);
  const finalize = fastest('finalize');
  line(`finalize (${finalize.triangles} triangles out)`, finalize.finalize, 'ms', 150);

  console.log('figure kitbashed from 20 overlapping bodies:');
  const figure = kitbash(20, 600);
  const [low, high] = [Math.min, Math.max].map((pick) => [0, 1, 2].map((k) =>
    pick(...figure.positions.filter((_, i) => i % 3 === k))));
  const figureFastest = await fastestSessions(await modelAndShell(figure),
    holeSpots(low.map((c, k) => (c + high[k]) / 2)));
  line('initialisation with the shell', figureFastest('initialisation').initialisation, 'ms');
  const figureHoles = figureFastest('hole');
  line(`one ${SEGMENTS}-sided hole, median of ${HOLES}, half with plugs`, figureHoles.hole, 'ms');
  describeHoles(figureHoles.holes);
  line('finalize', figureFastest('finalize').finalize, 'ms');

  for (const [name, make] of Object.entries(SEVERAL_BODIES)) {
    console.log(`${name}:`);
    const model = make();
    const triangles = model.indices.length / 3;
    const several = await initialisationInChild(name);
    const one = await initialisationInChild(name, true);
    line(`  initialisation of the ${triangles} faces`, several.ms, 'ms', 1.5 * one.ms);
    line('  the same faces as one body', one.ms, 'ms');
    line('  the first hole after it (the bodies united)', several.firstHole, 'ms');
    line(`  its longest wait for a progress report (of ${several.reports} reports)`, several.longestWait, 's');
    line('  the same faces as one body', one.firstHole, 'ms');
    line('  peak memory of the initialisation', several.megabytes, 'MB', 1.5 * one.megabytes);
    line('  the same faces as one body', one.megabytes, 'MB');
    line('  peak memory of the first hole', several.firstHoleMegabytes, 'MB', 1.5 * one.firstHoleMegabytes);
    line('  the same faces as one body', one.firstHoleMegabytes, 'MB');
    const spots = holeSpots(centreOf(model));
    const holes = await session(await modelAndShell(model), spots);
    line(`  one ${SEGMENTS}-sided hole with the shell, median of ${HOLES}, half with plugs`, holes.hole, 'ms', 100);
    describeHoles(holes.holes);
  }
}

const SEVERAL_BODIES = {
  'a 1M-face figure sunk into a 256-face base': () => figureOnBase(1000000),
  'two overlapping bodies of 500k faces': () => overlappingSpheres(1000000),
  'six overlapping subtools of 200k faces': () => overlappingSubtools(1200000),
  'a pre-supported model with 500 struts': () => presupportedModel(500),
  'a pre-supported model with 2,000 struts': () => presupportedModel(2000),
};

function centreOf({ positions }) {
  const low = [Infinity, Infinity, Infinity];
  const high = [-Infinity, -Infinity, -Infinity];
  positions.forEach((c, i) => {
    low[i % 3] = Math.min(low[i % 3], c);
    high[i % 3] = Math.max(high[i % 3], c);
  });
  return low.map((c, k) => (c + high[k]) / 2);
}

// Runs the initialisation of the named model (or of a rippled sphere of as
// many faces) and a hole through its middle in a child process; resolves with
// their times, the peak memory each took above what the process held before
// the initialisation, and the hole's progress reports: how many, and the
// longest wait in seconds from the call to the first, between two, or from
// the last to the answer.
function initialisationInChild(name, asOneBody = false) {
  return new Promise((resolve, reject) => {
    const child = fork(__filename, ['--initialise', name, asOneBody ? 'one' : 'several']);
    child.on('message', resolve);
    child.on('exit', (code) => { if (code !== 0) reject(new Error(`${name}: the child ended with ${code}`)); });
  });
}

const statusValue = (key) =>
  Number(fs.readFileSync('/proc/self/status', 'utf8').match(new RegExp(`${key}:\\s+(\\d+)`))[1]) / 1024;

async function initialiseAndReport(name, asOneBody) {
  const model = SEVERAL_BODIES[name]();
  const { positions, indices } = asOneBody ? rippledSphere(model.indices.length / 3, 25) : model;
  const { geometry } = await preparedGeometry(positions.buffer, indices.buffer);
  const base = statusValue('VmRSS');
  // Resets the peak of the resident memory to what is resident now.
  fs.writeFileSync('/proc/self/clear_refs', '5');
  const { ms } = await timed(geometry, 'holeExportInitialisation', positions.buffer, indices.buffer, IDENTITY, false,
    null, null, null);
  const megabytes = statusValue('VmHWM') - base;
  fs.writeFileSync('/proc/self/clear_refs', '5');
  const [{ position, axis, up }] = holeSpots(centreOf({ positions }));
  const start = process.hrtime.bigint();
  const reportTimes = [];
  const answer = await new Promise((resolve) => geometry.holeExportDoHole(position, axis,
    { x: RADIUS, y: RADIUS, z: 1 }, up, ROUND, SEGMENTS, false, PLUG_CLEARANCE, resolve,
    () => reportTimes.push(milliseconds(start))));
  const firstHole = milliseconds(start);
  if (!answer.success) throw new Error(`holeExportDoHole: ${answer.error}`);
  const moments = [0, ...reportTimes, firstHole];
  const longestWait = Math.max(...moments.slice(1).map((moment, i) => moment - moments[i])) / 1000;
  process.send({ ms, megabytes, firstHole, firstHoleMegabytes: statusValue('VmHWM') - base, longestWait,
    reports: reportTimes.length });
}

const run = process.argv[2] === '--initialise' ? () => initialiseAndReport(process.argv[3], process.argv[4] === 'one') : main;
run().then(() => process.disconnect?.()).catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
