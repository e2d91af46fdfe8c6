'use strict';
// Per-layer cost of minima and suction through the real addons at 7680 x 4320:
// the synchronous part of AnalyseSlice (the image copy, on the JS thread) and
// the whole round trip to the callback, in the steady flow of a print (each
// layer sent once the last one has called back, the layer before it released).
// Run after a build: node bench/bitmap/layers.bench.js
const { loadAddon } = require('../../tests/support/addons.js');

const WIDTH = 7680;
const HEIGHT = 4320;
const LAYERS = 12;
const EMPTY = 0xff000000;
const SOLID = 0xffc8c8c8;

// A plate of six hollowed parts (walls 60 pixels thick) among support pillars;
// `layer` shifts the sizes a little, as consecutive layers do.
function printLayer(layer) {
  const pixels = new Uint32Array(WIDTH * HEIGHT).fill(EMPTY);
  const ellipse = (cx, cy, rx, ry, value) => {
    for (let y = Math.max(0, Math.ceil(cy - ry)); y <= Math.min(HEIGHT - 1, cy + ry); ++y) {
      const v = (y - cy) / ry;
      const half = rx * Math.sqrt(Math.max(0, 1 - v * v));
      pixels.fill(value, y * WIDTH + Math.max(0, Math.ceil(cx - half)), y * WIDTH + Math.min(WIDTH - 1, Math.floor(cx + half)) + 1);
    }
  };
  for (let part = 0; part < 6; ++part) {
    const cx = 1100 + (part % 3) * 2600;
    const cy = 1150 + Math.floor(part / 3) * 2050;
    const rx = 900 + 10 * (layer % 7);
    const ry = 700 + 10 * (layer % 5);
    ellipse(cx, cy, rx, ry, SOLID);
    ellipse(cx, cy, rx - 60, ry - 60, EMPTY);
  }
  for (let i = 0; i < 600; ++i) ellipse(40 + (i * 977) % (WIDTH - 80), 40 + (i * 613) % (HEIGHT - 80), 9, 9, SOLID);
  return pixels;
}

const settings = {
  width: WIDTH, height: HEIGHT, numLayer: LAYERS, needBuffer: false, miniPixelNumber: 1,
  resolutionZ: 0.05, resolutionXY: 0.022, startX: 0, startY: 0, startZ: 0,
};

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

async function run(name, options, layers) {
  const addon = loadAddon(name);
  addon.InitAnalyseSlice(settings);
  const sync = [];
  const total = [];
  for (let k = 0; k < LAYERS; ++k) {
    const buffer = layers[k % layers.length].buffer;
    const start = process.hrtime.bigint();
    let called;
    const finished = new Promise((resolve) => { called = resolve; });
    addon.AnalyseSlice(buffer, k, ...options, (result) => called(result));
    sync.push(Number(process.hrtime.bigint() - start) / 1e6);
    const result = await finished;
    if (result instanceof Error) throw result;
    total.push(Number(process.hrtime.bigint() - start) / 1e6);
    if (k > 0) addon.CleanSlicePointer(k - 1);
  }
  addon.CleanPointer();
  // The first layers warm the allocator up; report the steady ones.
  const steady = (values) => values.slice(2);
  console.log(`${name}: AnalyseSlice synchronous part ${median(steady(sync)).toFixed(1)} ms ` +
    `(max ${Math.max(...steady(sync)).toFixed(1)}, target <= 30 ms); ` +
    `per layer to the callback ${median(steady(total)).toFixed(1)} ms (max ${Math.max(...steady(total)).toFixed(1)})`);
}

async function main() {
  const layers = [printLayer(0), printLayer(1)];
  await run('minima', [], layers);
  await run('suction', [false], layers);
}

main();
