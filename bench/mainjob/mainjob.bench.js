'use strict';
// Prints how fast the main job runs: examples/slice.js, as a user runs it,
// on generated models drawn on 1440 × 2560 pixels at layers of 0.05 mm:
// - one closed body of 1,000,000 triangles (a sphere with ripples, 776
//   layers), pixels of 0.047 mm;
// - on the SLA printer's image (pixels of 0.04725 mm), pre-supported
//   models: a sphere held above a raft by 1,000 and by 3,000 struts that
//   overlap it, the raft and one another (about 2,000 and 6,000 bodies in
//   one file), each run paired with the peer slicer (prusa-slicer) on the
//   same file when it is installed.
// Figures: wall time of the whole example (Node's start included), of each
// of its stages (load; tree and slicing; drawing, encoding and writing the
// layers), its peak resident memory and the bytes it wrote; and the peer's
// wall time beside it. Run after a build:
//
//   node bench/mainjob/mainjob.bench.js [runs]     (default 3; the best run is printed)
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { rippledSphere, presupportedModel, writeBinaryStl } = require('../support/models.js');
const { peerInstalled, exportSla } = require('../flatkit/sliceZPeer.js');

const root = path.resolve(__dirname, '..', '..');
const imageArgs = (pixel) => ['--layer', '0.05', '--pixel', String(pixel), '--width', '1440', '--height', '2560'];

// The model file, generated once per machine.
function modelFile(name, generate) {
  const file = path.join(os.tmpdir(), `volcore-mainjob-${name}.stl`);
  if (!fs.existsSync(file)) writeBinaryStl(file, generate());
  return file;
}

const secondsSince = (start) => Number(process.hrtime.bigint() - start) / 1e9;

// Runs the example once into a fresh folder; the preloaded reporter prints
// the process's peak resident memory (kB) when it exits.
function runOnce(model, pixel, outDir) {
  fs.rmSync(outDir, { recursive: true, force: true });
  const reporter = path.join(__dirname, 'peak-rss.js');
  const start = process.hrtime.bigint();
  const output = execFileSync(process.execPath, ['--require', reporter, path.join(root, 'examples', 'slice.js'),
    model, outDir, ...imageArgs(pixel)], { encoding: 'utf8', maxBuffer: 1 << 28 });
  const wall = secondsSince(start);
  const stage = (name) => Number(output.match(new RegExp(`${name} ([0-9.]+) s`))[1]);
  const bytes = fs.readdirSync(outDir).reduce((sum, file) => sum + fs.statSync(path.join(outDir, file)).size, 0);
  return {
    wall,
    load: stage('load'),
    slicing: stage('slicing'),
    layers: stage('layers'),
    layerCount: fs.readdirSync(outDir).length,
    peakRssMB: Number(output.match(/peak RSS (\d+) kB/)[1]) / 1024,
    bytes,
  };
}

// The peer's export of the same file, timed; null when it is not installed.
function peerOnce(model, directory) {
  if (!peerInstalled()) return null;
  const stl = path.join(directory, path.basename(model));
  fs.copyFileSync(model, stl);
  try {
    return exportSla(stl).seconds;
  } finally {
    fs.rmSync(stl.replace(/\.stl$/, '.sl1'), { force: true });
    fs.rmSync(stl, { force: true });
  }
}

const best = (results, key) => results.reduce((a, b) => (b[key] < a[key] ? b : a));

function report(name, runs, results, peerSeconds, targets) {
  const ours = best(results, 'wall');
  console.log(`${name}: ${ours.layerCount} layers, ${os.availableParallelism()} cores, best of ${runs}:`);
  console.log(`  whole example   ${ours.wall.toFixed(2)} s   ${targets.wall || ''}`);
  console.log(`  load            ${ours.load.toFixed(2)} s   ${targets.load || ''}`);
  console.log(`  tree + slicing  ${ours.slicing.toFixed(2)} s`);
  console.log(`  layers          ${ours.layers.toFixed(2)} s   (draw, encode, write)`);
  console.log(`  peak RSS        ${Math.max(...results.map((r) => r.peakRssMB)).toFixed(0)} MB   ` +
    '(highest of the runs; target ≤ 600 MB)');
  console.log(`  written         ${(ours.bytes / 1e6).toFixed(1)} MB, ` +
    `${(ours.bytes / ours.layerCount / 1e3).toFixed(1)} kB a layer`);
  if (peerSeconds.length > 0) {
    const peer = Math.min(...peerSeconds);
    console.log(`  peer slicer     ${peer.toFixed(2)} s   (runs ${peerSeconds.map((s) => s.toFixed(2)).join(', ')})`);
    console.log(`  speed-up        ${(peer / ours.wall).toFixed(2)}x the peer   ${targets.speedUp || ''}`);
  }
}

// Runs ours and, when installed, the peer in turn on the same file, `runs`
// times each, so that both see the same machine load.
function benchmark(name, { model, pixel, withPeer }, runs, outDir, targets) {
  const results = [];
  const peerSeconds = [];
  for (let k = 0; k < runs; ++k) {
    results.push(runOnce(model, pixel, outDir));
    const peer = withPeer ? peerOnce(model, outDir + '-peer') : null;
    if (peer !== null) peerSeconds.push(peer);
  }
  report(name, runs, results, peerSeconds, targets);
}

const runs = Number(process.argv[2] || 3);
const outDir = fs.mkdtempSync(path.join(os.tmpdir(), 'volcore-mainjob-'));
fs.mkdirSync(outDir + '-peer', { recursive: true });
try {
  // 38.8 high with its ripples: 776 layers of 0.05.
  const sphere = modelFile('sphere-1000000', () => rippledSphere(1000000, 19.2));
  benchmark('one body, 1,000,000 triangles', { model: sphere, pixel: 0.047, withPeer: false }, runs, outDir,
    { wall: '(target ≤ 1.8 s on 8 cores)', load: '(target ≤ 0.35 s)' });
  if (!peerInstalled()) console.log('prusa-slicer is not installed: the pre-supported models run without the peer');
  for (const struts of [1000, 3000]) {
    const model = modelFile(`presupported-${struts}`, () => presupportedModel(struts));
    benchmark(`sphere, raft and ${struts} struts`, { model, pixel: 0.04725, withPeer: true }, runs, outDir,
      { speedUp: '(target ≥ 1.5x)' });
  }
} finally {
  fs.rmSync(outDir, { recursive: true, force: true });
  fs.rmSync(outDir + '-peer', { recursive: true, force: true });
}
