'use strict';
// Slices a model file (STL, OBJ or the binary mesh format) into layer images:
//
//   node examples/slice.js <model> [outDir] [--layer 0.05] [--pixel 0.05]
//                                  [--width W] [--height H]
//
// The model is centred on the plate and stands on it (z = 0). Each layer is
// cut at the middle of its height, drawn as an 8-bit anti-aliased image of
// W × H pixels of --pixel model units, and written as outDir/layer-NNNNN.png,
// row 0 of the image at the bottom so that Y points up as in the model. The
// layer files an earlier run left in outDir are removed first, so that it
// holds this print's layers alone; files of other names stay. An image too
// small for the model's footprint, or too large to draw, is refused before
// anything is written or removed.
// volcore is loaded from the build in BUILD_DIR (relative to the repository;
// build/ by default), as the tests load it.
//
// Layers go through a pipeline: as many layers in flight as the machine has
// cores, each drawn by `rasterizer` and encoded and written by sharp, both on
// Node's worker threads, so the JS thread only schedules. Memory stays flat
// however many layers the print has: at most that many images exist at once.
const os = require('node:os');
const fs = require('node:fs');
const path = require('node:path');

const CORES = os.availableParallelism();
// Drawing and encoding both run on libuv's pool, 4 threads unless told
// otherwise; the pool starts with the first queued call, after this line.
process.env.UV_THREADPOOL_SIZE ||= String(Math.max(4, CORES));

const volcore = require(path.resolve(__dirname, '..', process.env.BUILD_DIR || 'build', 'Release', 'volcore.node'));

// sharp and its libraries take a tenth of a second to load: they are loaded
// on the JS thread while the model loads on a worker thread.
let sharp = null;
function loadSharp() {
  sharp = require('sharp');
  // Each image is encoded on one thread; images are encoded side by side.
  sharp.concurrency(1);
}
// Layer images are mostly runs of 0 and 255: unfiltered rows at level 3
// compress a 1440 × 2560 layer to about 15 kB in about 7 ms. Adaptive row
// filters make them larger and take eight times as long; higher levels gain
// a few percent for up to ten times the time.
const PNG_OPTIONS = { compressionLevel: 3, adaptiveFiltering: false };
// The most pixels a layer image may hold: sharp's default limit on the
// images it takes, set here so that the size check below and the encoder
// agree (`rasterizer` draws fewer than 2^32).
const MOST_PIXELS = 0x3fff * 0x3fff;

const USAGE = 'usage: node examples/slice.js <model> [outDir] [--layer mm] [--pixel mm] [--width px] [--height px]';

// Each option's value, read as a number, and what it must be.
const OPTION_CHECKS = {
  layer: { valid: (v) => Number.isFinite(v) && v > 0, what: 'a positive number of model units' },
  pixel: { valid: (v) => Number.isFinite(v) && v > 0, what: 'a positive number of model units' },
  width: { valid: (v) => Number.isInteger(v) && v > 0, what: 'a whole number of pixels from 1' },
  height: { valid: (v) => Number.isInteger(v) && v > 0, what: 'a whole number of pixels from 1' },
};

// The options as given, each checked before anything is loaded or written.
function parseArguments(argv) {
  const options = { layer: 0.05, pixel: 0.05, width: 0, height: 0 };
  const positional = [];
  for (let i = 0; i < argv.length; ++i) {
    const name = argv[i].startsWith('--') ? argv[i].slice(2) : null;
    if (name === null) {
      positional.push(argv[i]);
      continue;
    }
    if (!(name in options)) throw new Error(`unknown option --${name}`);
    const text = argv[++i];
    // Number('') and Number(' ') are 0: a value must be written out.
    const value = text === undefined || text.trim() === '' ? NaN : Number(text);
    const { valid, what } = OPTION_CHECKS[name];
    if (!valid(value)) {
      throw new Error(text === undefined ? `--${name} needs a value: ${what}` : `--${name} must be ${what}, not "${text}"`);
    }
    options[name] = value;
  }
  if (positional.length < 1) throw new Error(USAGE);
  return { model: positional[0], outDir: positional[1] || 'out/layers', ...options };
}

// Wraps a queued volcore call: resolves with the result object, rejects on failure.
function call(start) {
  return new Promise((resolve, reject) => {
    const done = (result) => (result.success ? resolve(result) : reject(new Error(result.error)));
    const returned = start(done);
    if (returned !== null) reject(new Error(returned));
  });
}

const arrayBufferOf = (buffer) => buffer.buffer.slice(buffer.byteOffset, buffer.byteOffset + buffer.length);
const secondsSince = (start) => Number(process.hrtime.bigint() - start) / 1e9;
const layerFile = (outDir, layer) => path.join(outDir, `layer-${String(layer).padStart(5, '0')}.png`);
// The names layerFile gives and no others: five digits, more from layer 100000 on.
const LAYER_FILE_NAME = /^layer-(\d{5}|[1-9]\d{5,})\.png$/;

async function loadModel(file, onProgress) {
  const geometry = new volcore.Geometry();
  const model = await call((done) => geometry.load(file, true, 0, done, (p) => onProgress(`loading ${p}%`)));
  return { geometry, model };
}

// Cuts the model standing on the plate at the middle of every layer; the
// layers stay in volcore's slice cache for `rasterizer`. The model is one
// object: slicingCPU unites the bodies of an object that overlap, stand in
// one another or share edges (an assembly saved as one file, a kitbashed
// figure, a model with its supports) and keeps its cavities (inward-facing
// shells, as a hollowed model saved with its cavity) empty, also where a
// cavity reaches across several bodies.
async function sliceModel({ geometry, model }, layerHeight, onProgress = () => {}) {
  const minZ = model.boundingBox.min[2];
  const maxZ = model.boundingBox.max[2];
  const layerCount = Math.max(1, Math.ceil((maxZ - minZ) / layerHeight));
  const heights = Array.from({ length: layerCount }, (_, k) => (k + 0.5) * layerHeight);
  const standOnPlate = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -minZ, 1];
  const whole = {
    cpp: geometry,
    position: arrayBufferOf(model.vertices),
    index: arrayBufferOf(model.indices),
    matrix: standOnPlate,
  };
  const progress = (p) => onProgress(`slicing ${p}%`);
  return (await call((done) => volcore.slicingCPU([whole], heights, done, progress))).nSlices;
}

// The image of one layer: width × height bytes, row 0 at the smallest Y.
async function drawLayer(layer, { width, height, pixel }) {
  const image = await call((done) =>
    volcore.rasterizer(layer, width, height, width * pixel, height * pixel, pixel, pixel, done, () => {}));
  return image.buffer;
}

// Draws one layer and writes it as a greyscale PNG; resolves with its size in bytes.
async function writeLayer(layer, settings) {
  const { width, height, outDir } = settings;
  const image = await drawLayer(layer, settings);
  const written = await sharp(image, { raw: { width, height, channels: 1 }, limitInputPixels: MOST_PIXELS })
    .flip()
    .toColourspace('b-w')
    .png(PNG_OPTIONS)
    .toFile(layerFile(outDir, layer));
  return written.size;
}

// Writes layers 0 .. count - 1 with at most `inFlight` of them under way.
// The first failure stops new layers from starting and, once those under
// way have ended, rejects with the layer's number in the message.
async function writeLayers(count, settings, inFlight, onLayer) {
  let next = 0;
  let finished = 0;
  let bytes = 0;
  let failure = null;
  const lane = async () => {
    while (failure === null && next < count) {
      const layer = next++;
      try {
        const size = await writeLayer(layer, settings);
        bytes += size;
        onLayer(++finished, count);
      } catch (error) {
        failure ??= new Error(`layer ${layer}: ${error.message}`);
      }
    }
  };
  await Promise.all(Array.from({ length: Math.min(inFlight, count) }, lane));
  if (failure !== null) throw failure;
  return bytes;
}

// The fewest pixels of `pixel` units along one axis that hold the model from
// `low` to `high` whole. `rasterizer` centres the image on the origin, as the
// load centres the model, and takes a point x to the column (or row)
// (pixels × pixel / 2 + x) / pixel, in single precision, rounded to its
// subpixel (1/256 pixel, half away from zero): whatever falls outside 0 to
// `pixels` is cut off. The estimate from the model's reach either side of the
// origin can be a pixel off where that rounding decides: it is settled by the
// same rule, so that a model that fits exactly is not refused.
function pixelsNeeded(low, high, pixel) {
  const f = Math.fround;
  const subpixel = (v) => (Math.sign(v) * Math.round(Math.abs(v) * 256)) / 256;
  const column = (x, pixels) => subpixel(f(f(f(pixels * pixel) / 2 + x) / f(pixel)));
  const holds = (pixels) => column(low, pixels) >= 0 && column(high, pixels) <= pixels;
  let pixels = Math.max(1, Math.ceil((2 * Math.max(-low, high)) / pixel));
  while (pixels > 1 && holds(pixels - 1)) --pixels;
  while (!holds(pixels)) ++pixels;
  return pixels;
}

// The image size in pixels: as given, or the model's footprint (centred by
// the load) and a margin of 10 pixels on every side. An image smaller than
// the footprint would cut the model off, and one of more than MOST_PIXELS
// cannot be drawn: both are refused, the message naming the pixels the model
// needs.
function imageSize(model, { width, height, pixel }) {
  const { min, max } = model.boundingBox;
  const margin = 10;
  const size = {
    width: width || Math.ceil((max[0] - min[0]) / pixel) + 2 * margin,
    height: height || Math.ceil((max[1] - min[1]) / pixel) + 2 * margin,
  };
  const needed = { width: pixelsNeeded(min[0], max[0], pixel), height: pixelsNeeded(min[1], max[1], pixel) };
  const needs = `the model needs ${needed.width} × ${needed.height} px at ${pixel} per pixel`;
  if (size.width < needed.width || size.height < needed.height) {
    throw new Error(`${needs}: an image of ${size.width} × ${size.height} px would cut it off`);
  }
  if (size.width * size.height > MOST_PIXELS) {
    throw new Error(`image size out of range: ${needs}, in an image of ${size.width} × ${size.height} px: ` +
      `more than the ${MOST_PIXELS} px a layer image may hold`);
  }
  return size;
}

// Makes outDir ready for a print's layers: creates it, or removes the layer
// files an earlier run left in it, so that after the run it holds this
// print's layers alone; files of other names stay. A folder of a layer file's
// name is not the example's to remove: it is refused before any file goes,
// as is any file that cannot be removed, the message naming outDir.
function clearLayers(outDir) {
  fs.mkdirSync(outDir, { recursive: true });
  const layers = fs.readdirSync(outDir, { withFileTypes: true }).filter((entry) => LAYER_FILE_NAME.test(entry.name));
  const refusal = (reason) => new Error(`cannot remove the layers of an earlier print from ${outDir}: ${reason}`);
  const folder = layers.find((entry) => entry.isDirectory());
  if (folder !== undefined) throw refusal(`${folder.name} is a folder`);
  try {
    for (const entry of layers) fs.unlinkSync(path.join(outDir, entry.name));
  } catch (error) {
    throw refusal(error.message);
  }
}

// The whole job; resolves with the layer count, the bytes written and the
// seconds each stage took.
async function sliceToImages(options, onProgress = () => {}) {
  const seconds = {};
  let start = process.hrtime.bigint();
  const loading = loadModel(options.model, onProgress);
  loadSharp();
  const loaded = await loading;
  seconds.load = secondsSince(start);
  const { min, max } = loaded.model.boundingBox;
  const triangles = loaded.model.indices.length / 12;
  // Checked before the model is sliced and any layer file removed: a refused
  // run leaves outDir as it was.
  const settings = { ...imageSize(loaded.model, options), pixel: options.pixel, outDir: options.outDir };

  start = process.hrtime.bigint();
  const layers = await sliceModel(loaded, options.layer, onProgress);
  seconds.slicing = secondsSince(start);

  try {
    // Only now, with the layers ready to write: a run that fails before
    // leaves the layers of the earlier print in place.
    clearLayers(options.outDir);
    start = process.hrtime.bigint();
    const onLayer = (k, n) => onProgress(`layer ${k}/${n} (${settings.width} × ${settings.height} px)`);
    const bytes = await writeLayers(layers, settings, CORES, onLayer);
    seconds.layers = secondsSince(start);
    return { triangles, size: [max[0] - min[0], max[1] - min[1], max[2] - min[2]], layers, bytes, seconds };
  } finally {
    await call((done) => volcore.cleanCacheSlices(done, () => {}));
  }
}

async function main() {
  const options = parseArguments(process.argv.slice(2));
  volcore.setDebug(false, false);
  // Each line over the one before, padded to the longest so far.
  let longest = 0;
  const report = await sliceToImages(options, (line) => {
    longest = Math.max(longest, line.length);
    process.stdout.write(`\r${line.padEnd(longest)}`);
  });
  const { load, slicing, layers } = report.seconds;
  console.log(`\nloaded ${options.model}: ${report.triangles} triangles, ` +
    `${report.size.map((extent) => extent.toFixed(2)).join(' × ')}`);
  console.log(`wrote ${report.layers} layers (${(report.bytes / 1e6).toFixed(1)} MB) to ${options.outDir}: ` +
    `load ${load.toFixed(2)} s, slicing ${slicing.toFixed(2)} s, layers ${layers.toFixed(2)} s`);
}

if (require.main === module) {
  main().catch((error) => {
    console.error(`\n${error.message}`);
    process.exitCode = 1;
  });
}

module.exports = { sliceToImages, loadModel, sliceModel, imageSize, drawLayer };
