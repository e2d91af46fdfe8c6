'use strict';
// Slices a model file (STL, OBJ or the binary mesh format) into layer images:
//
//   node examples/slice.js <model> [outDir] [--layer 0.05] [--pixel 0.05]
//                                  [--width W] [--height H]
//
// The model is centred on the plate and stands on it (z = 0). Each layer is
// cut at the middle of its height, drawn as an 8-bit anti-aliased image of
// W × H pixels of --pixel model units, and written as outDir/layer-NNNNN.png.
const fs = require('node:fs');
const path = require('node:path');
const { greyPng } = require('./png.js');

const volcore = require(path.join(__dirname, '..', 'build', 'Release', 'volcore.node'));

function parseArguments(argv) {
  const options = { layer: 0.05, pixel: 0.05, width: 0, height: 0 };
  const positional = [];
  for (let i = 0; i < argv.length; ++i) {
    const name = argv[i].startsWith('--') ? argv[i].slice(2) : null;
    if (name === null) positional.push(argv[i]);
    else if (name in options) options[name] = Number(argv[++i]);
    else throw new Error(`unknown option --${name}`);
  }
  if (positional.length < 1) throw new Error('usage: node examples/slice.js <model> [outDir] [--layer mm] [--pixel mm] [--width px] [--height px]');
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

async function main() {
  const options = parseArguments(process.argv.slice(2));
  volcore.setDebug(false, false);

  const geometry = new volcore.Geometry();
  const model = await call((done) => geometry.load(options.model, true, 0, done, (p) => process.stdout.write(`\rloading ${p}%`)));
  const [minX, minY, minZ] = model.boundingBox.min;
  const [maxX, maxY, maxZ] = model.boundingBox.max;
  console.log(`\rloaded ${options.model}: ${model.indices.length / 12} triangles, ` +
    `${(maxX - minX).toFixed(2)} × ${(maxY - minY).toFixed(2)} × ${(maxZ - minZ).toFixed(2)}`);

  const layerCount = Math.max(1, Math.ceil((maxZ - minZ) / options.layer));
  const heights = Array.from({ length: layerCount }, (_, k) => (k + 0.5) * options.layer);
  const placed = {
    cpp: geometry,
    position: arrayBufferOf(model.vertices),
    index: arrayBufferOf(model.indices),
    matrix: [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -minZ, 1], // stand on the plate
  };
  const sliced = await call((done) => volcore.slicingCPU([placed], heights, done, () => {}));

  const margin = 10;
  const width = options.width || Math.ceil((maxX - minX) / options.pixel) + 2 * margin;
  const height = options.height || Math.ceil((maxY - minY) / options.pixel) + 2 * margin;
  fs.mkdirSync(options.outDir, { recursive: true });
  for (let i = 0; i < sliced.nSlices; ++i) {
    const image = await call((done) => volcore.rasterizer(i, width, height, width * options.pixel,
      height * options.pixel, options.pixel, options.pixel, done, () => {}));
    const file = path.join(options.outDir, `layer-${String(i).padStart(5, '0')}.png`);
    fs.writeFileSync(file, greyPng(image.buffer, width, height));
    process.stdout.write(`\rlayer ${i + 1}/${sliced.nSlices} (${width} × ${height} px)`);
  }
  await call((done) => volcore.cleanCacheSlices(done, () => {}));
  console.log(`\nwrote ${sliced.nSlices} layers to ${options.outDir}`);
}

main().catch((error) => {
  console.error(error.message);
  process.exitCode = 1;
});
