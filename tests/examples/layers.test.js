'use strict';
// What the main job cures, through the functions of examples/slice.js (load,
// slice, draw): the area of every layer image (pixel values / 255 × pixel
// area) against the exact area of the model's section, computed here from
// the boxes the model is made of. Models of several bodies: bodies that
// overlap, stand in one another or cross are united, cavities stay empty.
// Features of one or a few pixels: thin walls, small dots and corners near a
// flat top keep their area.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { loadAddon, atScale } = require('../support/addons.js');
const { box, merged, writeBinaryStl } = require('../support/meshes.js');
const { loadModel, sliceModel, imageSize, drawLayer } = require('../../examples/slice.js');

const volcore = loadAddon('volcore');
volcore.setDebug(false, false);
const workDir = fs.mkdtempSync(path.join(os.tmpdir(), 'slice-layers-'));
test.after(() => fs.rmSync(workDir, { recursive: true, force: true }));

const call = (start) => new Promise((resolve) => start(resolve));

// A body: the box from lo to hi, with the box `cavity` hollowed out of it
// (an inner shell facing into the cavity) when given.
const body = (lo, hi, cavity) => ({ lo, hi, cavity });
const meshOf = ({ lo, hi, cavity }) => (cavity ? merged([box(lo, hi), box(...cavity)], [1]) : box(lo, hi));

// Whether the section of the body at height z covers the point (x, y).
function covers({ lo, hi, cavity }, x, y, z) {
  const inBox = ([l, h]) => l[0] < x && x < h[0] && l[1] < y && y < h[1] && l[2] < z && z < h[2];
  return inBox([lo, hi]) && !(cavity && inBox(cavity));
}

// The exact area of the union of the bodies' sections at height z: the
// cells between every x and every y of the boxes' sides, each wholly in or
// out of every section.
function unionArea(bodies, z) {
  const sides = (axis) => [...new Set(bodies.flatMap((b) => [b.lo, b.hi, ...(b.cavity || [])].map((p) => p[axis])))]
    .sort((a, b) => a - b);
  const [xs, ys] = [sides(0), sides(1)];
  let area = 0;
  for (let i = 0; i + 1 < xs.length; ++i) {
    for (let j = 0; j + 1 < ys.length; ++j) {
      const [x, y] = [(xs[i] + xs[i + 1]) / 2, (ys[j] + ys[j + 1]) / 2];
      if (bodies.some((b) => covers(b, x, y, z))) area += (xs[i + 1] - xs[i]) * (ys[j + 1] - ys[j]);
    }
  }
  return area;
}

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

// Each model's lowest corner is at the origin: its heights are the heights
// above the plate.
const bodyModels = [
  { name: 'a box pushed half into a cube', bodies: [body([0, 0, 0], [10, 10, 10]), body([5, 2, 0], [15, 8, 6])] },
  { name: 'a cube in a cube', bodies: [body([0, 0, 0], [10, 10, 10]), body([3.5, 3.5, 3.5], [6.5, 6.5, 6.5])] },
  {
    name: 'a letter E sunk into a plate, its arms overlapping its stem',
    bodies: [
      body([0, 0, 0], [12, 14, 1.5]),
      body([2, 2, 1], [4, 12, 4]),
      ...[2, 6.25, 10.5].map((y) => body([3.8, y, 1], [9, y + 1.5, 4])),
    ],
  },
  { name: 'a boss standing in a plate', bodies: [body([0, 0, 0], [20, 20, 2]), body([8, 8, 0.5], [12, 12, 8])] },
  { name: 'two crossing bars', bodies: [body([0, 4, 0], [12, 6, 3]), body([5, 0, 0], [7, 12, 3])] },
  { name: 'a hollowed box', bodies: [body([0, 0, 0], [10, 10, 10], [[2, 2, 2], [8, 8, 8]])] },
  {
    name: 'a hollowed box with a pin through its floor into the cavity',
    bodies: [body([0, 0, 0], [10, 10, 10], [[2, 2, 2], [8, 8, 8]]), body([4.5, 4.5, 1], [5.5, 5.5, 5])],
  },
];

test('bodies that overlap, nest or cross cure as their union, cavities stay empty', async (t) => {
  const layerHeight = atScale(0.25, 1);
  for (const { name, bodies } of bodyModels) {
    await t.test(name, async () => {
      const { heights, settings } = await sliceFile('bodies', bodies.map(meshOf), layerHeight, 0.05, [0, 0, 0]);
      for (let layer = 0; layer < heights.length; ++layer) {
        const expected = unionArea(bodies, heights[layer]);
        const cured = curedArea(await drawLayer(layer, settings), settings);
        assert.ok(Math.abs(cured - expected) <= 0.005 * expected, `z ${heights[layer]}: ${cured} mm², not ${expected}`);
      }
    });
  }
  await call((done) => volcore.cleanCacheSlices(done, () => {}));
});
