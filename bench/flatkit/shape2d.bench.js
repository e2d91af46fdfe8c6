'use strict';
// Prints the times of Shape2D's path input and points export on 100,000
// points (1,000 convex polygons of 100 vertices) beside their targets:
// addPaths and exportPolyFromPaths (<= 50 ms each), and addPathsToOffset,
// which prints two trace lines per point, with standard output going to a
// file (<= 300 ms). The fastest of five runs on one object after a first
// one, which is printed too. Shape2D's
// traces always print, so the calls run in a child process whose standard
// output goes to a temporary file; it reports its figures on standard error.
// Run after a build: node bench/flatkit/shape2d.bench.js
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { loadAddon } = require('../../tests/support/addons.js');

const milliseconds = (start) => Number(process.hrtime.bigint() - start) / 1e6;

// 1,000 disjoint convex 100-gons on a grid, integer vertices.
function polygons() {
  const paths = [];
  for (let k = 0; k < 1000; ++k) {
    const cx = (k % 40) * 5000;
    const cy = Math.floor(k / 40) * 5000;
    const path = [];
    for (let i = 0; i < 100; ++i) {
      const t = (2 * Math.PI * i) / 100;
      path.push({ X: Math.round(cx + 2000 * Math.cos(t)), Y: Math.round(cy + 2000 * Math.sin(t)) });
    }
    paths.push(path);
  }
  return paths;
}

// The first run, on memory the process has not used yet, and the fastest
// of five more.
function firstAndFastest(run) {
  const first = run();
  let best = Infinity;
  for (let k = 0; k < 5; ++k) best = Math.min(best, run());
  return { first, best };
}

function measure() {
  const { Shape2D } = loadAddon('flatkit');
  const paths = polygons();
  const timed = (call) => () => {
    const start = process.hrtime.bigint();
    const inner = call();
    return inner ?? milliseconds(start);
  };
  // One object, emptied between the runs (untimed), as an application reuses it.
  const shape = new Shape2D();
  const addPaths = firstAndFastest(timed(() => {
    shape.cleanClipperAddon();
    const start = process.hrtime.bigint();
    shape.addPaths(paths, 0, true);
    return milliseconds(start);
  }));
  shape.executeClipper(1, 0, 0, true);
  let exported = 0;
  const exportPoints = firstAndFastest(timed(() => { exported = shape.exportPolyFromPaths().points.length; }));
  const addPathsToOffset = firstAndFastest(() => {
    shape.init();
    const start = process.hrtime.bigint();
    shape.addPathsToOffset(paths, 2, 4, false, 0, false, 0);
    return milliseconds(start);
  });
  process.stderr.write(JSON.stringify({ addPaths, exportPoints, exported, addPathsToOffset }));
}

function line(label, { first, best }, target) {
  const verdict = best <= target ? 'met' : 'MISSED';
  console.log(`${label}: ${best.toFixed(3)} ms (target <= ${target} ms: ${verdict}; first run ${first.toFixed(3)} ms)`);
}

function main() {
  const directory = fs.mkdtempSync(path.join(os.tmpdir(), 'shape2d-bench-'));
  const traceFile = path.join(directory, 'stdout.txt');
  const out = fs.openSync(traceFile, 'w');
  const child = spawnSync(process.execPath, [__filename, 'measure'], { stdio: ['ignore', out, 'pipe'], encoding: 'utf8' });
  fs.closeSync(out);
  const traceBytes = fs.statSync(traceFile).size;
  fs.rmSync(directory, { recursive: true });
  if (child.status !== 0) throw new Error(`the measuring process failed: ${child.stderr}`);
  const figures = JSON.parse(child.stderr);
  line('Shape2D.addPaths, 100,000 points', figures.addPaths, 50);
  line(`Shape2D.exportPolyFromPaths, ${figures.exported} points`, figures.exportPoints, 50);
  line('Shape2D.addPathsToOffset, 100,000 points, traces to a file', figures.addPathsToOffset, 300);
  console.log(`standard output written by the measuring process: ${(traceBytes / 1e6).toFixed(1)} MB`);
}

if (process.argv[2] === 'measure') measure();
else main();
