'use strict';
// Prints how fast the main job runs: examples/slice.js, as a user runs it, on
// a generated closed model of 1,000,000 triangles (a sphere with ripples,
// 776 layers of 0.05) drawn on 1440 × 2560 pixels of 0.047. Figures: wall
// time of the whole example (Node's start included), of each of its stages
// (load; tree and slicing; drawing, encoding and writing the layers), its
// peak resident memory and the bytes it wrote. Run after a build:
//
//   node bench/mainjob/mainjob.bench.js [runs]     (default 3; the best run is printed)
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { rippledSphere, writeBinaryStl } = require('../support/models.js');

const root = path.resolve(__dirname, '..', '..');
const TRIANGLES = 1000000;
const RADIUS = 19.2; // 38.8 high with its ripples: 776 layers of 0.05
const ARGS = ['--layer', '0.05', '--pixel', '0.047', '--width', '1440', '--height', '2560'];

// The model file, generated once per machine.
function modelFile() {
  const file = path.join(os.tmpdir(), `volcore-mainjob-${TRIANGLES}-${RADIUS}.stl`);
  if (!fs.existsSync(file)) writeBinaryStl(file, rippledSphere(TRIANGLES, RADIUS));
  return file;
}

// Runs the example once into a fresh folder; the preloaded reporter prints
// the process's peak resident memory (kB) when it exits.
function runOnce(model, outDir) {
  fs.rmSync(outDir, { recursive: true, force: true });
  const reporter = path.join(__dirname, 'peak-rss.js');
  const start = process.hrtime.bigint();
  const output = execFileSync(process.execPath, ['--require', reporter, path.join(root, 'examples', 'slice.js'),
    model, outDir, ...ARGS], { encoding: 'utf8' });
  const wall = Number(process.hrtime.bigint() - start) / 1e9;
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

const runs = Number(process.argv[2] || 3);
const model = modelFile();
const outDir = fs.mkdtempSync(path.join(os.tmpdir(), 'volcore-mainjob-'));
try {
  const results = Array.from({ length: runs }, () => runOnce(model, outDir));
  const best = results.reduce((a, b) => (b.wall < a.wall ? b : a));
  console.log(`main job, ${TRIANGLES} triangles, ${best.layerCount} layers of 1440 × 2560 px, ` +
    `${os.availableParallelism()} cores, best of ${runs}:`);
  console.log(`  whole example   ${best.wall.toFixed(2)} s   (target ≤ 1.8 s on 8 cores)`);
  console.log(`  load            ${best.load.toFixed(2)} s   (target ≤ 0.35 s)`);
  console.log(`  tree + slicing  ${best.slicing.toFixed(2)} s`);
  console.log(`  layers          ${best.layers.toFixed(2)} s   (draw, encode, write)`);
  console.log(`  peak RSS        ${best.peakRssMB.toFixed(0)} MB   (target ≤ 600 MB)`);
  console.log(`  written         ${(best.bytes / 1e6).toFixed(1)} MB, ${(best.bytes / best.layerCount / 1e3).toFixed(1)} kB a layer`);
} finally {
  fs.rmSync(outDir, { recursive: true, force: true });
}
