'use strict';
// Prints the times of the two dump programs beside their targets, the
// fastest of five runs after a first one, process start included:
// - cxdlpdump on a generated .cxdlpv4 file of 200 MB in 2,000 layers, its JSON
//   to /dev/null (target <= 0.35 s);
// - przdump on a generated .prz file of 100 layers of 3840 × 2400 pixels (a
//   disc with anti-aliased edges, growing from layer to layer), its frames
//   written to an `out` folder on tmpfs (/dev/shm) and its JSON to /dev/null
//   (target <= 0.8 s).
// The checksums and the JSON writer: build/bench/bench/tools/dumpkit_bench.
// Run after a build: node bench/tools/dumptools.bench.js
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { buildDir } = require('../../tests/support/addons.js');
const { przFile, cxdlpFile, encodeLayer } = require('../../tests/tools/printerFiles.js');

function line(label, seconds, target) {
  console.log(`${label}: ${seconds.toFixed(3)} s (target <= ${target} s: ${seconds <= target ? 'met' : 'MISSED'})`);
}

// The fastest of five timed runs after a first one.
function fastestRun(program, file, cwd) {
  const devNull = fs.openSync('/dev/null', 'w');
  try {
    let best = Infinity;
    for (let i = 0; i < 6; i++) {
      const start = process.hrtime.bigint();
      const child = spawnSync(path.join(buildDir, 'Release', program), [file], { cwd, stdio: ['ignore', devNull, 'pipe'] });
      const seconds = Number(process.hrtime.bigint() - start) / 1e9;
      if (child.status !== 0) throw new Error(`${program} failed: ${child.stderr}`);
      if (i > 0) best = Math.min(best, seconds);
    }
    return best;
  } finally {
    fs.closeSync(devNull);
  }
}

function benchCxdlp(dir) {
  const data = Buffer.alloc(100000);
  for (let i = 0; i < data.length; i++) data[i] = (i * 2654435761) >>> 24;
  const file = cxdlpFile({ layers: Array.from({ length: 2000 }, () => ({ data })) });
  const name = path.join(dir, 'bench.cxdlpv4');
  fs.writeFileSync(name, file.bytes);
  line(`cxdlpdump, ${(file.bytes.length / 1e6).toFixed(0)} MB in 2,000 layers`, fastestRun('cxdlpdump', name, dir), 0.35);
}

// The runs of one row through a disc of radius r centred in the image, with
// a four-pixel grey ramp on each edge.
function discRow(y, width, height, r) {
  const dy = y - height / 2;
  if (Math.abs(dy) >= r) return [{ grey: 0, length: width }];
  const half = Math.floor(Math.sqrt(r * r - dy * dy));
  const inside = 2 * half - 8;
  if (inside <= 0) return [{ grey: 0, length: width }];
  const outside = (width - inside - 8) / 2;
  const ramp = [64, 128, 192, 240].map((grey) => ({ grey, length: 1 }));
  return [{ grey: 0, length: Math.floor(outside) }, ...ramp, { grey: 255, length: inside },
    ...ramp.reverse(), { grey: 0, length: Math.ceil(outside) }];
}

function benchPrz() {
  const width = 3840;
  const height = 2400;
  const layers = Array.from({ length: 100 }, (_, layer) => {
    const runs = [];
    for (let y = 0; y < height; y++) runs.push(...discRow(y, width, height, 300 + 8 * layer));
    return { codes: encodeLayer(runs, 0).codes };
  });
  const file = przFile({ header: { XResolution: width, YResolution: height }, layers });
  const dir = fs.mkdtempSync('/dev/shm/przdump-bench-');
  try {
    fs.mkdirSync(path.join(dir, 'out'));
    fs.writeFileSync(path.join(dir, 'bench.prz'), file.bytes);
    line('przdump, 100 layers of 3840 x 2400 with frames on tmpfs', fastestRun('przdump', 'bench.prz', dir), 0.8);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dumptools-bench-'));
try {
  benchCxdlp(dir);
  benchPrz();
} finally {
  fs.rmSync(dir, { recursive: true, force: true });
}
