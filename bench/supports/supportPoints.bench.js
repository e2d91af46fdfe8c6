'use strict';
// Prints the time of getSupportPointGeneration, end to end from JS (entry
// with its copies, overhang groups, refinement and spreading, result
// objects), with the number of points it placed, against its targets on 8
// cores: on a generated closed rippled sphere of about 1,000,000 triangles
// lifted 5 mm off the plate; on 5,000 separate small tiles floating over
// the plate, each tile's underside an overhang group of its own (a cost per
// group, such as starting threads for every group, shows there); and on a
// 100 x 60 x 1 plate floating 5 mm up, whose two underside triangles are
// refined to about 110,000 vertices (the cost of the refinement's passes:
// growing buffers, threads, corner lists). Spacing 2 to 5, minima radius
// 16; the fastest of five runs after a first one. When prusa-slicer is
// installed, its support-point step on the same plate is printed beside
// ours, timed from its log (--loglevel 5).
// Run after a build: node bench/supports/supportPoints.bench.js
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { loadAddon } = require('../../tests/support/addons.js');
const { rippledSphere, writeBinaryStl } = require('../support/models.js');
const { peerInstalled } = require('../flatkit/sliceZPeer.js');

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

// Writes box number k between the corners low and high, as a closed box of
// its own looking outward, into arrays with room for it.
function putBox(positions, indices, k, low, high) {
  const quads = [[0, 2, 3, 1], [4, 5, 7, 6], [0, 1, 5, 4], [2, 6, 7, 3], [0, 4, 6, 2], [1, 3, 7, 5]];
  let corner = 0;
  for (const z of [low[2], high[2]]) {
    for (const y of [low[1], high[1]]) {
      for (const x of [low[0], high[0]]) positions.set([x, y, z], 24 * k + 3 * corner++);
    }
  }
  indices.set(quads.flatMap(([a, b, c, d]) => [a, b, c, a, c, d].map((v) => 8 * k + v)), 36 * k);
}

// count tiles of 1.5 x 1.5 x 0.5 mm on a grid of 3 mm pitch, 3 mm above the
// plate, each a closed box of its own.
function floatingTiles(count) {
  const columns = Math.ceil(Math.sqrt(count));
  const positions = new Float32Array(24 * count);
  const indices = new Int32Array(36 * count);
  for (let tile = 0; tile < count; ++tile) {
    const [x, y] = [3 * (tile % columns), 3 * Math.floor(tile / columns)];
    putBox(positions, indices, tile, [x, y, 3], [x + 1.5, y + 1.5, 3.5]);
  }
  return { positions, indices, matrix: lift(0) };
}

// A 100 x 60 x 1 plate, 5 mm above the plate, of twelve triangles.
function floatingPlate() {
  const positions = new Float32Array(24);
  const indices = new Int32Array(36);
  putBox(positions, indices, 0, [0, 0, 5], [100, 60, 6]);
  return { positions, indices, matrix: lift(0) };
}

// PrusaSlicer's support-point step on the model, from its log: the time from
// its first "Generating support points" line to its first "Generating
// support tree" line, and the number of points it reports; null when
// prusa-slicer is not installed.
function peerSupportPoints(model) {
  if (!peerInstalled()) return null;
  const directory = fs.mkdtempSync(path.join(os.tmpdir(), 'support-points-peer-'));
  try {
    const stl = path.join(directory, 'model.stl');
    writeBinaryStl(stl, model);
    const log = execFileSync('prusa-slicer', ['--export-sla', '--printer-technology', 'SLA', '--supports-enable=1',
      '--pad-enable=0', '--loglevel', '5', '-o', path.join(directory, 'model.sl1'), stl],
    { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'], maxBuffer: 1 << 26 });
    const stamp = (step) => {
      const line = log.split('\n').find((text) => text.includes(step) && text.startsWith('['));
      const [, hours, minutes, seconds] = line.match(/^\[[\d-]+ (\d+):(\d+):([\d.]+)\]/);
      return (Number(hours) * 60 + Number(minutes)) * 60 + Number(seconds);
    };
    const points = Number(log.match(/Automatic support points: (\d+)/)[1]);
    return { seconds: stamp('Generating support tree') - stamp('Generating support points'), points };
  } finally {
    fs.rmSync(directory, { recursive: true, force: true });
  }
}

async function main() {
  const sphere = liftedSphere(1000000);
  const onSphere = await fastestOfFive(sphere);
  line(`rippled sphere of ${sphere.indices.length / 3} triangles lifted 5 mm (${onSphere.points} points)`,
    onSphere.seconds, 's', 0.4);
  const tiles = floatingTiles(5000);
  const onTiles = await fastestOfFive(tiles);
  line(`5,000 separate small overhangs (${onTiles.points} points)`, onTiles.seconds, 's', 0.3);
  const plate = floatingPlate();
  const onPlate = await fastestOfFive(plate);
  line(`100 x 60 x 1 plate floating 5 mm up (${onPlate.points} points)`, onPlate.seconds * 1000, 'ms', 60);
  const peer = peerSupportPoints(plate);
  if (peer === null) console.log('prusa-slicer is not installed: its support-point step is not shown');
  else line(`  prusa-slicer's support-point step on the same plate (${peer.points} points)`, peer.seconds * 1000, 'ms');
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
