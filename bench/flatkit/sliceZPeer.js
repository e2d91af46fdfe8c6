'use strict';
// The Z slicer against an SLA slicer installed on the machine (prusa-slicer):
// the bunny and a torus are written as STL, exported as one anti-aliased PNG
// per 0.05 mm layer (120 × 68 mm over 2560 × 1440 pixels), and each layer's
// covered area Σgrey/255 × pixel area is compared with the area of
// slicerSliceZ's tops at the layer's middle, (i + 0.5) × 0.05 above the
// model's base. Prints the mean and the largest relative difference (layers
// over 1 mm²) beside the 1% and 3% bounds. Skips when the program is missing.
// Run after a build: node bench/flatkit/sliceZPeer.js
// The STL writer and the timed export serve the slicer benchmark as well.
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const { writeBinaryStl } = require('../support/models.js');

const PEER = 'prusa-slicer';
const LAYER = 0.05;
const PIXEL_AREA = (120 / 2560) * (68 / 1440);

function peerInstalled() {
  try {
    execFileSync('sh', ['-c', `command -v ${PEER}`], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

// Binary STL of a soup (nine floats per triangle).
function writeStl(file, soup) {
  const corners = Int32Array.from({ length: soup.length / 3 }, (_, k) => k);
  writeBinaryStl(file, { positions: soup, indices: corners });
}

// Exports the STL as SLA layers; returns the archive's path and the seconds taken.
function exportSla(stl) {
  const archive = stl.replace(/\.stl$/, '.sl1');
  const start = process.hrtime.bigint();
  execFileSync(PEER, ['--export-sla', '--printer-technology', 'SLA', '--layer-height', `${LAYER}`,
    '--initial-layer-height', `${LAYER}`, '--supports-enable=0', '--pad-enable=0', '--elefant-foot-compensation=0',
    '-o', archive, stl], { stdio: 'ignore' });
  return { archive, seconds: Number(process.hrtime.bigint() - start) / 1e9 };
}

// The files of a zip archive whose names end with `suffix`, by name.
function unzip(archive, suffix) {
  const zip = fs.readFileSync(archive);
  const files = new Map();
  let end = zip.length - 22;
  while (zip.readUInt32LE(end) !== 0x06054b50) --end;
  let entry = zip.readUInt32LE(end + 16);
  for (let k = zip.readUInt16LE(end + 10); k > 0; --k) {
    const method = zip.readUInt16LE(entry + 10);
    const size = zip.readUInt32LE(entry + 20);
    const nameLength = zip.readUInt16LE(entry + 28);
    const name = zip.toString('latin1', entry + 46, entry + 46 + nameLength);
    const local = zip.readUInt32LE(entry + 42);
    entry += 46 + nameLength + zip.readUInt16LE(entry + 30) + zip.readUInt16LE(entry + 32);
    if (!name.endsWith(suffix)) continue;
    const start = local + 30 + zip.readUInt16LE(local + 26) + zip.readUInt16LE(local + 28);
    const data = zip.subarray(start, start + size);
    files.set(name, method === 8 ? zlib.inflateRawSync(data) : data);
  }
  return files;
}

// Σ grey / 255 of an 8-bit greyscale PNG.
function coverage(png) {
  const width = png.readUInt32BE(16);
  const height = png.readUInt32BE(20);
  const chunks = [];
  for (let at = 8; at < png.length;) {
    const length = png.readUInt32BE(at);
    if (png.toString('latin1', at + 4, at + 8) === 'IDAT') chunks.push(png.subarray(at + 8, at + 8 + length));
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(chunks));
  let previous = new Uint8Array(width);
  let row = new Uint8Array(width);
  let sum = 0;
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (width + 1)];
    const line = raw.subarray(y * (width + 1) + 1, (y + 1) * (width + 1));
    for (let x = 0; x < width; ++x) {
      const a = x > 0 ? row[x - 1] : 0;
      const b = previous[x];
      const c = x > 0 ? previous[x - 1] : 0;
      let predictor = 0;
      if (filter === 1) predictor = a;
      else if (filter === 2) predictor = b;
      else if (filter === 3) predictor = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const [pa, pb, pc] = [Math.abs(p - a), Math.abs(p - b), Math.abs(p - c)];
        predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      row[x] = (line[x] + predictor) & 0xff;
      sum += row[x];
    }
    [previous, row] = [row, previous];
  }
  return sum / 255;
}

async function compare(flatkit, name, soup, directory) {
  const { zRange, topsArea } = require('../../tests/flatkit/sliceZSupport.js');
  const stl = path.join(directory, `${name}.stl`);
  writeStl(stl, soup);
  const { archive, seconds } = exportSla(stl);
  const layers = [...unzip(archive, '.png')].sort(([a], [b]) => a.localeCompare(b)).map(([, png]) => png);
  const [base] = zRange(soup);
  const differences = [];
  for (let i = 0; i < layers.length; ++i) {
    const z = Math.fround(base + (i + 0.5) * LAYER);
    const result = await new Promise((resolve) => flatkit.slicerSliceZ(z, soup, {}, {}, resolve, () => {}));
    const ours = topsArea(result);
    const theirs = coverage(layers[i]) * PIXEL_AREA;
    if (ours > 1 || theirs > 1) differences.push(Math.abs(ours - theirs) / Math.max(ours, theirs));
  }
  const mean = differences.reduce((sum, d) => sum + d, 0) / differences.length;
  const worst = Math.max(...differences);
  const verdict = (value, bound) =>
    `${(100 * value).toFixed(3)}% (bound ${bound}%: ${100 * value <= bound ? 'met' : 'MISSED'})`;
  console.log(`${name}: ${layers.length} layers (${differences.length} over 1 mm²) exported in ` +
    `${seconds.toFixed(2)} s; mean difference ${verdict(mean, 1)}, largest ${verdict(worst, 3)}`);
}

async function main() {
  if (!peerInstalled()) {
    console.log(`${PEER} is not installed: peer comparison skipped`);
    return;
  }
  const { loadAddon } = require('../../tests/support/addons.js');
  const { models } = require('../../tests/flatkit/sliceZSupport.js');
  const flatkit = loadAddon('flatkit');
  const { bunny, torus } = models();
  const directory = fs.mkdtempSync(path.join(os.tmpdir(), 'slicez-peer-'));
  try {
    await compare(flatkit, 'bunny', bunny, directory);
    await compare(flatkit, 'torus', torus, directory);
  } finally {
    fs.rmSync(directory, { recursive: true, force: true });
  }
}

if (require.main === module) main();

module.exports = { peerInstalled, writeStl, exportSla };
