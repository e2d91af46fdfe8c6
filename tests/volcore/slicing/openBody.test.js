'use strict';
// A body with one triangle missing, as downloaded files often have it, slices
// as the body it stands for: each layer that crosses the gap cuts one open
// path, closed across the gap, which is the body's whole section there. A
// 10 × 8 × 6 box missing a side, top or bottom triangle, alone, untilted and
// turned about tilted axes (mirrored too): through slicingCPU its layers
// cure the exact section of the box, computed here from the placement, and
// the same pixels as the intact box; through the main job (examples/slice.js,
// the box turned in the file) the same pixels as the intact box's file. In
// one object with a second box reaching into it, the open one is cut on its
// own and the pair cures as the intact pair.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { loadAddon } = require('../../support/addons.js');
const { box, merged, toBuffers, writeBinaryStl } = require('../../support/meshes.js');
const { loadModel, sliceModel, imageSize, drawLayer } = require('../../../examples/slice.js');

const volcore = loadAddon('volcore');
volcore.setDebug(false, false);
const workDir = fs.mkdtempSync(path.join(os.tmpdir(), 'open-body-'));
test.after(() => fs.rmSync(workDir, { recursive: true, force: true }));

const call = (start) => new Promise((resolve) => start(resolve));

const [lo, hi] = [[-5, -4, -3], [5, 4, 3]];
const intact = box(lo, hi);
// box() makes two triangles per side: 0 and 1 the bottom (z = -3), 2 and 3
// the top, 4 and 5 the side y = -4, 8 and 9 the side x = -5.
const gaps = [
  { name: 'a side triangle (y = -4)', triangle: 4 },
  { name: 'the other triangle of a side (x = -5)', triangle: 9 },
  { name: 'a top triangle', triangle: 2 },
  { name: 'a bottom triangle', triangle: 1 },
];

function withoutTriangle({ position, index }, t) {
  const corners = Array.from(new Int32Array(index));
  corners.splice(3 * t, 3);
  return toBuffers(new Float32Array(position), corners);
}

// The rotation by `angle` about `axis` as the columns of a 3 × 3 matrix, the
// first one negated when `mirrored`.
function rotation(axis, angle, mirrored = false) {
  const [x, y, z] = axis.map((c) => c / Math.hypot(...axis));
  const [c, s] = [Math.cos(angle), Math.sin(angle)];
  const columns = [
    [c + x * x * (1 - c), y * x * (1 - c) + z * s, z * x * (1 - c) - y * s],
    [x * y * (1 - c) - z * s, c + y * y * (1 - c), z * y * (1 - c) + x * s],
    [x * z * (1 - c) + y * s, y * z * (1 - c) - x * s, c + z * z * (1 - c)],
  ];
  if (mirrored) columns[0] = columns[0].map((v) => -v);
  return columns;
}

const turns = [
  { name: 'untilted', columns: rotation([0, 0, 1], 0) },
  { name: 'turned about (1, 2, 3)', columns: rotation([1, 2, 3], 0.7) },
  { name: 'turned about (-2, 1, 0.5)', columns: rotation([-2, 1, 0.5], 2.1) },
  { name: 'turned about (0.3, -1, 0.2)', columns: rotation([0.3, -1, 0.2], 4) },
  { name: 'turned about (1, 1, -1) and mirrored', columns: rotation([1, 1, -1], 1.2, true) },
  { name: 'mirrored, turned about (2, -1, 3)', columns: rotation([2, -1, 3], 5.3, true) },
];

const apply = (columns, p) => [0, 1, 2].map((k) => columns[0][k] * p[0] + columns[1][k] * p[1] + columns[2][k] * p[2]);
const placement = (columns) => [...columns[0], 0, ...columns[1], 0, ...columns[2], 0, 0, 0, 0, 1];

function corners() {
  const points = [];
  for (const z of [lo[2], hi[2]]) {
    for (const y of [lo[1], hi[1]]) for (const x of [lo[0], hi[0]]) points.push([x, y, z]);
  }
  return points;
}

// The exact area of the turned box's section at world height h: the points
// where the plane crosses the box's edges are the corners of a convex
// polygon, taken in turn around their centre.
function exactSection(columns, h) {
  const world = corners().map((p) => apply(columns, p));
  const points = [];
  for (let a = 0; a < 8; ++a) {
    for (const axisBit of [1, 2, 4]) {
      const b = a | axisBit;
      if (b === a) continue;
      const [p, q] = [world[a], world[b]];
      if ((p[2] - h) * (q[2] - h) >= 0) continue;
      const t = (h - p[2]) / (q[2] - p[2]);
      points.push([p[0] + t * (q[0] - p[0]), p[1] + t * (q[1] - p[1])]);
    }
  }
  const [cx, cy] = [0, 1].map((k) => points.reduce((sum, p) => sum + p[k], 0) / points.length);
  points.sort((p, q) => Math.atan2(p[1] - cy, p[0] - cx) - Math.atan2(q[1] - cy, q[0] - cx));
  let twice = 0;
  for (let i = 0; i < points.length; ++i) {
    const [p, q] = [points[i], points[(i + 1) % points.length]];
    twice += p[0] * q[1] - q[0] * p[1];
  }
  return Math.abs(twice) / 2;
}

// Heights spread over the turned box's world height, clear of its ends.
function heightsThrough(columns) {
  const zs = corners().map((p) => apply(columns, p)[2]);
  const [bottom, top] = [Math.min(...zs), Math.max(...zs)];
  return [0.06, 0.2, 0.35, 0.5, 0.65, 0.8, 0.94].map((f) => bottom + f * (top - bottom));
}

const pixel = 0.05;
const window = { width: 400, height: 400, pixel };

async function sliceAndDraw(mesh, matrix, heights, settings) {
  const cpp = new volcore.Geometry();
  await call((done) => volcore.slicingCPU([{ cpp, ...mesh, matrix }], heights, done, () => {}));
  const images = [];
  for (let layer = 0; layer < heights.length; ++layer) images.push(await drawLayer(layer, settings));
  return images;
}

const curedArea = (image) => (image.reduce((sum, v) => sum + v, 0) / 255) * pixel * pixel;

// The area of the pixels that differ by more than the rounding of a
// coverage (4 levels of 255).
function areaApart(image, expected) {
  let sum = 0;
  for (let i = 0; i < image.length; ++i) {
    const difference = Math.abs(image[i] - expected[i]);
    if (difference > 4) sum += difference;
  }
  return (sum / 255) * pixel * pixel;
}

function assertSameImages(images, expected, heights) {
  images.forEach((image, layer) => {
    const apart = areaApart(image, expected[layer]);
    assert.ok(apart <= pixel * pixel, `z ${heights[layer]}: ${curedArea(image)} mm² cured, ` +
      `${curedArea(expected[layer])} by the intact box, ${apart} mm² apart`);
  });
}

test('a box missing one triangle cures the section of the whole box through slicingCPU', async (t) => {
  for (const turn of turns) {
    const heights = heightsThrough(turn.columns);
    const matrix = placement(turn.columns);
    const whole = await sliceAndDraw(intact, matrix, heights, window);
    for (const gap of gaps) {
      await t.test(`${gap.name}, ${turn.name}`, async () => {
        const images = await sliceAndDraw(withoutTriangle(intact, gap.triangle), matrix, heights, window);
        images.forEach((image, layer) => {
          const exact = exactSection(turn.columns, heights[layer]);
          const cured = curedArea(image);
          assert.ok(Math.abs(cured - exact) <= Math.max(0.005 * exact, pixel * pixel),
            `z ${heights[layer]}: ${cured} mm² cured, the box's section is ${exact}`);
        });
        assertSameImages(images, whole, heights);
      });
    }
  }
  await call((done) => volcore.cleanCacheSlices(done, () => {}));
});

test('a box missing one triangle, with a closed box reaching into it, cures as the intact pair', async (t) => {
  const other = box([2, -2, -2], [8, 2, 2]);
  for (const turn of [turns[0], turns[1], turns[4]]) {
    const heights = heightsThrough(turn.columns);
    const matrix = placement(turn.columns);
    const pair = (await sliceAndDraw(merged([intact, other]), matrix, heights, window)).map(curedArea);
    for (const gap of gaps) {
      await t.test(`${gap.name}, ${turn.name}`, async () => {
        const open = merged([withoutTriangle(intact, gap.triangle), other]);
        const cured = (await sliceAndDraw(open, matrix, heights, window)).map(curedArea);
        cured.forEach((area, layer) => assert.ok(Math.abs(area - pair[layer]) <= Math.max(0.005 * pair[layer],
          pixel * pixel), `z ${heights[layer]}: ${area} mm² cured, ${pair[layer]} by the intact pair`));
      });
    }
  }
  await call((done) => volcore.cleanCacheSlices(done, () => {}));
});

// The file holds the box turned by the rotation (a mirror would turn its
// faces inside out, which is another defect): the main job loads it, stands
// it on the plate and slices it as one model.
async function mainJobLayers(name, mesh, columns, layerHeight) {
  const positions = new Float32Array(mesh.position);
  const turned = [];
  for (let v = 0; v < positions.length; v += 3) turned.push(...apply(columns, positions.subarray(v, v + 3)));
  const file = path.join(workDir, `${name}.stl`);
  writeBinaryStl(file, [toBuffers(turned, Array.from(new Int32Array(mesh.index)))]);
  const loaded = await loadModel(file, () => {});
  const count = await sliceModel(loaded, layerHeight);
  const settings = { ...imageSize(loaded.model, { pixel }), pixel };
  const images = [];
  for (let layer = 0; layer < count; ++layer) images.push(await drawLayer(layer, settings));
  return images;
}

test('a box missing one triangle cures the pixels of the whole box through the main job', async (t) => {
  for (const turn of turns.filter(({ name }) => !name.includes('mirrored'))) {
    const layerHeight = 0.45;
    const whole = await mainJobLayers('intact', intact, turn.columns, layerHeight);
    for (const gap of gaps) {
      await t.test(`${gap.name}, ${turn.name}`, async () => {
        const images = await mainJobLayers('open', withoutTriangle(intact, gap.triangle), turn.columns, layerHeight);
        assert.equal(images.length, whole.length);
        assertSameImages(images, whole, images.map((_, k) => (k + 0.5) * layerHeight));
      });
    }
  }
  await call((done) => volcore.cleanCacheSlices(done, () => {}));
});
