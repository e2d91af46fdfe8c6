'use strict';
// Prints the times of Shape2D's path input and points export on 100,000
// points (1,000 convex polygons of 100 vertices) beside their targets:
// addPaths and exportPolyFromPaths (<= 50 ms each), and addPathsToOffset,
// which prints two trace lines per point, with standard output going to a
// file (<= 300 ms). The fastest of five runs on one object after a first
// one, which is printed too. Shape2D's
// traces always print, so the calls run in a child process whose standard
// output goes to a temporary file; it reports its figures on standard error.
// Then, each in a process of its own, executeClipperOffset of a 100-unit
// square with round joins by huge and non-finite deltas: the time to its
// answer or refusal (<= 1,000 ms) and how far the peak resident memory of the
// process grew in the call (<= 256 MB).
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

// One offset by the delta given after "offset" on the command line.
function measureOffset(delta) {
  const { Shape2D } = loadAddon('flatkit');
  const shape = new Shape2D();
  shape.addPathsToOffset([[{ X: 0, Y: 0 }, { X: 100, Y: 0 }, { X: 100, Y: 100 }, { X: 0, Y: 100 }]], 1, 4, false, 0,
    false, 0);
  const peakBefore = process.resourceUsage().maxRSS;
  const start = process.hrtime.bigint();
  const answer = shape.executeClipperOffset(delta);
  const ms = milliseconds(start);
  const grownMB = (process.resourceUsage().maxRSS - peakBefore) / 1024;
  process.stderr.write(JSON.stringify({ ms, grownMB, answer }));
}

function offsetLines() {
  for (const delta of ['1e9', '1e12', '1e13', '1e14', 'NaN', 'Infinity', '-Infinity']) {
    const child = spawnSync(process.execPath, [__filename, 'offset', delta],
      { stdio: ['ignore', 'ignore', 'pipe'], encoding: 'utf8' });
    if (child.status !== 0) throw new Error(`the offset process failed: ${child.stderr}`);
    const { ms, grownMB, answer } = JSON.parse(child.stderr);
    const verdict = ms <= 1000 && grownMB <= 256 ? 'met' : 'MISSED';
    const outcome = answer.success ? 'answered' : `refused: ${answer.error}`;
    console.log(`Shape2D.executeClipperOffset(${delta}), round joins: ${ms.toFixed(3)} ms, peak memory `
      + `+${grownMB.toFixed(1)} MB (target <= 1000 ms and <= 256 MB: ${verdict}), ${outcome}`);
  }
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
  offsetLines();
}

if (process.argv[2] === 'measure') measure();
else if (process.argv[2] === 'offset') measureOffset(Number(process.argv[3]));
else main();
