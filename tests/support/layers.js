'use strict';
// What the main job cures, layer by layer: a model sliced from one STL file
// through the functions of examples/slice.js (load, slice, draw), or placed
// as objects and sliced by slicingCPU, each layer image measured as its
// cured area (pixel values / 255 × pixel area); a model's cavity hollowed by
// getHollowingGeometry; and the assertion that every layer cures its
// expected area.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { loadAddon, runQueued } = require('./addons.js');
const { merged, writeBinaryStl } = require('./meshes.js');
const { loadModel, sliceModel, imageSize, drawLayer } = require('../../examples/slice.js');

const volcore = loadAddon('volcore');
const workDir = fs.mkdtempSync(path.join(os.tmpdir(), 'slice-layers-'));
test.after(() => fs.rmSync(workDir, { recursive: true, force: true }));

const call = (start) => new Promise((resolve) => start(resolve));

// Writes the meshes as one STL file, loads and slices it as the main job
// does, and resolves with the layer heights (above the model's foot), the
// image settings and the model's shift by the load (which centres it).
async function sliceFile(name, meshes, layerHeight, pixel, lowest) {
  const file = path.join(workDir, `${name}.stl`);
  writeBinaryStl(file, meshes);
  const loaded = await loadModel(file, () => {});
  const layerCount = await sliceModel(loaded, layerHeight);
  const heights = Array.from({ length: layerCount }, (_, k) => (k + 0.5) * layerHeight);
  const settings = { ...imageSize(loaded.model, { pixel }), pixel };
  const shift = loaded.model.boundingBox.min.map((v, axis) => v - lowest[axis]);
  return { heights, settings, shift };
}

// The cured area of the image's pixels in columns c0 to c1 - 1 and rows r0
// to r1 - 1 (the whole image by default).
function curedArea(image, { width, height, pixel }, [c0, c1, r0, r1] = [0, width, 0, height]) {
  let sum = 0;
  for (let row = r0; row < r1; ++row) for (let column = c0; column < c1; ++column) sum += image[row * width + column];
  return (sum / 255) * pixel * pixel;
}

// The inward-facing cavity of the meshes' union at `wall`, as typed arrays.
async function cavityOf(meshes, wall, resolution) {
  const model = merged(meshes);
  const { result } = await runQueued(new volcore.Geometry(), 'getHollowingGeometry', model.position, model.index, -wall,
    0, resolution, { x: 1, y: 1, z: 1 }, [], [], true);
  assert.equal(result.success, true, result.error);
  const copy = (buffer, Type) => new Type(Uint8Array.from(buffer).buffer);
  return { positions: copy(result.vertices, Float32Array), indices: copy(result.indices, Int32Array) };
}

// A quarter turn about Z and a mirror in X (column-major), then a shift.
const turnedAndMirrored = [0, -1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 7, -3, 0, 1];

// The image settings of a square window centred on the origin that holds
// the meshes placed by `matrix` (which neither scales nor shears), with a
// margin of 1 mm.
function windowAround(meshes, matrix, pixel) {
  const [xMin, xMax, yMin, yMax] = footprint(meshes);
  const reach = Math.max(...[xMin, xMax].flatMap((x) => [yMin, yMax].map((y) => Math.max(
    Math.abs(matrix[0] * x + matrix[4] * y + matrix[12]), Math.abs(matrix[1] * x + matrix[5] * y + matrix[13])))));
  const side = Math.ceil((2 * reach + 2) / pixel);
  return { width: side, height: side, pixel };
}

// Slices the meshes placed as objects, one each, by `matrix` at the heights.
async function sliceObjects(meshes, matrix, heights) {
  const objects = meshes.map(({ position, index }) => ({ cpp: new volcore.Geometry(), position, index, matrix }));
  const sliced = await call((done) => volcore.slicingCPU(objects, heights, done, () => {}));
  assert.equal(sliced.success, true, sliced.error);
}

// The images of the first `count` layers of the last slicing.
async function drawnLayers(count, settings) {
  const images = [];
  for (let layer = 0; layer < count; ++layer) images.push(await drawLayer(layer, settings));
  return images;
}

// The cured areas of the mesh placed as one object, turned and mirrored, at
// the heights, drawn on a window around the placed model.
async function curedAsOneObject(mesh, heights, pixel) {
  const settings = windowAround([mesh], turnedAndMirrored, pixel);
  await sliceObjects([mesh], turnedAndMirrored, heights);
  return (await drawnLayers(heights.length, settings)).map((image) => curedArea(image, settings));
}

// The cured area of every layer of the meshes (standing on z = 0), in layers
// of `layerHeight`: from one file through the main job, and placed as one
// object at the same heights.
async function curedBothWays(meshes, layerHeight, pixel) {
  const [xMin, , yMin] = footprint(meshes);
  const { heights, settings } = await sliceFile('model', meshes, layerHeight, pixel, [xMin, yMin, 0]);
  const fromFile = (await drawnLayers(heights.length, settings)).map((image) => curedArea(image, settings));
  const asObject = await curedAsOneObject(merged(meshes), heights, pixel);
  return { heights, cured: { file: fromFile, object: asObject } };
}

// Fails when a layer's error passes its tolerance, telling for each way of
// slicing how many layers are off and the worst of them. ways: [[way,
// [{ z, error, tolerance, what }, ...]], ...].
function assertLayersHold(ways) {
  const failures = ways.flatMap(([way, layers]) => {
    const off = layers.filter((l) => Math.abs(l.error) > l.tolerance);
    if (off.length === 0) return [];
    const worst = off.reduce((a, b) => (Math.abs(b.error) > Math.abs(a.error) ? b : a));
    return [`${way}: ${off.length} of ${layers.length} layers off, the worst at z ${worst.z}: ${worst.what}`];
  });
  assert.ok(failures.length === 0, failures.join('; '));
}

// Each layer's cured area against the expected one, to within 0.5% or the
// area of one pixel.
const areaErrors = (heights, areas, expected, pixel) => heights.map((z, layer) => ({
  z,
  error: areas[layer] - expected[layer],
  tolerance: Math.max(0.005 * expected[layer], pixel * pixel),
  what: `${areas[layer]} mm², not ${expected[layer]} (${(100 * (areas[layer] / expected[layer] - 1)).toFixed(1)}%)`,
}));

// Every layer, each way, cures its expected area.
function assertCured(heights, cured, expected, pixel) {
  assertLayersHold(Object.entries(cured).map(([way, areas]) => [way, areaErrors(heights, areas, expected, pixel)]));
}

// The highest z of the meshes' vertices.
const highest = (meshes) =>
  Math.max(...meshes.map((mesh) => Math.max(...new Float32Array(mesh.position).filter((_, i) => i % 3 === 2))));

// The lowest and highest x and y of the meshes' vertices.
function footprint(meshes) {
  const xs = [];
  const ys = [];
  for (const mesh of meshes) {
    const positions = new Float32Array(mesh.position);
    for (let v = 0; v < positions.length; v += 3) xs.push(positions[v]), ys.push(positions[v + 1]);
  }
  return [Math.min(...xs), Math.max(...xs), Math.min(...ys), Math.max(...ys)];
}
module.exports = {
  call, sliceFile, curedArea, cavityOf, turnedAndMirrored, windowAround, sliceObjects, drawnLayers, curedBothWays,
  assertLayersHold, areaErrors, assertCured, highest, footprint,
};
