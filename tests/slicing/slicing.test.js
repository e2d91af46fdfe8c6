'use strict';
// From placed models to layer images: slicingCPU fills the slice cache,
// rasterizer draws one layer, cleanCacheSlices empties the cache.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadAddon } = require('../support/addons.js');
const { box, sphere, torus, walls, square, translation } = require('../support/meshes.js');

const volcore = loadAddon('volcore');
const noop = () => {};

function place(mesh, matrix = translation()) {
  return { cpp: new volcore.Geometry(), position: mesh.position, index: mesh.index, matrix };
}

function slice(objects, heights) {
  return new Promise((resolve) => assert.equal(volcore.slicingCPU(objects, heights, resolve, noop), null));
}

// Draws layer i on a width × height image of `pixel` world units per pixel,
// centred on the origin.
function draw(i, width, height, pixel) {
  return new Promise((resolve) => {
    volcore.rasterizer(i, width, height, width * pixel, height * pixel, pixel, pixel, resolve, noop);
  });
}

function coverage(buffer) {
  let sum = 0;
  for (const value of buffer) sum += value;
  return sum / 255;
}

function countOf(buffer, value) {
  let count = 0;
  for (const v of buffer) if (v === value) ++count;
  return count;
}

test('a box with edges on pixel boundaries fills exactly its pixels on every inner layer', async () => {
  const heights = [0.5, 1.5, 2.5, 3.5, 4.5];
  const sliced = await slice([place(box([-5, -10, 0], [5, 10, 5]))], heights);
  assert.deepEqual(sliced, { success: true, nSlices: heights.length });
  for (let i = 0; i < heights.length; ++i) {
    const { success, width, height, buffer } = await draw(i, 160, 240, 0.1);
    assert.equal(success, true);
    assert.equal(width * height, buffer.length);
    assert.equal(countOf(buffer, 255), 20000, `layer ${i}`);
    assert.equal(countOf(buffer, 0), 160 * 240 - 20000, `layer ${i}`);
  }
});

test('a placed square fills the expected columns and rows', async (t) => {
  const cases = [
    { name: 'centred', matrix: translation(), columns: [5, 14] },
    { name: 'moved 3 along X and 5 up', matrix: translation([3, 0, 5]), height: 5.5, columns: [8, 17] },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      await slice([place(box([-5, -5, 0], [5, 5, 1]), c.matrix)], [c.height ?? 0.5]);
      const { buffer } = await draw(0, 20, 20, 1);
      for (let row = 0; row < 20; ++row) {
        for (let column = 0; column < 20; ++column) {
          const inside = row >= 5 && row <= 14 && column >= c.columns[0] && column <= c.columns[1];
          assert.equal(buffer[row * 20 + column], inside ? 255 : 0, `column ${column} row ${row}`);
        }
      }
    });
  }
});

test('holes stay empty on every layer, down to a hollow ring in a hollow ring', async (t) => {
  // Walls 10 high; each side's diagonal crosses the cut at least a quarter of
  // the side away from its corners, far more than the rasteriser's 2-pixel
  // thinning.
  const heights = Array.from({ length: 20 }, (_, i) => 2.5 + (5 * i) / 19);
  const pixel = 0.25;
  const cases = [
    { name: 'square hole', contours: [square(8), square(3)], filled: 16 * 16 - 6 * 6 },
    {
      name: 'four levels',
      contours: [square(9, 1), square(7, 2), square(5, 3), square(3)],
      filled: 18 * 18 - 14 * 14 + 10 * 10 - 6 * 6,
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      await slice([place(walls(c.contours, 0, 10))], heights);
      for (let i = 0; i < heights.length; ++i) {
        const { buffer } = await draw(i, 80, 80, pixel);
        assert.equal(countOf(buffer, 255), c.filled / (pixel * pixel), `layer ${i}`);
        assert.equal(buffer[40 * 80 + 40], 0, `centre of layer ${i}`);
      }
    });
  }
});

test('sliced areas of a sphere and a torus match their cross-sections', async (t) => {
  const R = 10;
  const r = 3;
  const cases = [
    { name: 'sphere', mesh: sphere(R), span: 0.9 * R, area: (h) => Math.PI * (R * R - h * h) },
    { name: 'torus', mesh: torus(R, r), span: 0.9 * r, area: (h) => 4 * Math.PI * R * Math.sqrt(r * r - h * h) },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const heights = Array.from({ length: 20 }, (_, i) => -c.span + (2 * c.span * i) / 19);
      const result = await slice([place(c.mesh)], heights);
      assert.equal(result.nSlices, 20);
      for (let i = 0; i < heights.length; ++i) {
        const pixel = 0.05;
        const { buffer } = await draw(i, 560, 560, pixel);
        const area = coverage(buffer) * pixel * pixel;
        const expected = c.area(heights[i]);
        assert.ok(Math.abs(area - expected) / expected < 0.005, `height ${heights[i]}: ${area} vs ${expected}`);
      }
    });
  }
});

test('two objects in one layer, and a second slicing replaces the layers', async () => {
  const left = place(box([-8, -2, 0], [-4, 2, 1]));
  const right = place(box([4, -2, 0], [8, 2, 1]));
  assert.equal((await slice([left, right], [0.5, 0.5, 2])).nSlices, 3);
  assert.equal(countOf((await draw(0, 20, 20, 1)).buffer, 255), 2 * 16);
  assert.equal(countOf((await draw(2, 20, 20, 1)).buffer, 255), 0, 'a height above the models is empty');

  assert.equal((await slice([left], [0.5])).nSlices, 1);
  assert.equal(countOf((await draw(0, 20, 20, 1)).buffer, 255), 16);
  assert.deepEqual(await draw(1, 20, 20, 1),
    { success: false, error: 'RasterizerWorker error : slice index out of range' });
  assert.deepEqual(await slice([], []), { success: true, nSlices: 0 });
});

test('the rasteriser refuses sizes it cannot draw', async (t) => {
  await slice([place(box([-1, -1, 0], [1, 1, 1]))], [0.5]);
  const cases = [
    { args: [0, 0, 10, 10, 10, 1, 1], error: 'image size out of range' },
    { args: [0, 65536, 65537, 10, 10, 1, 1], error: 'image size out of range' },
    { args: [0, -1, 10, 10, 10, 1, 1], error: 'image size out of range' },
    { args: [0, 10, 10, 10, 10, 0, 1], error: 'pixel size must be a positive finite number' },
    { args: [0, 10, 10, 10, 10, 1, -1], error: 'pixel size must be a positive finite number' },
    { args: [0, 10, 10, 10, 10, NaN, 1], error: 'pixel size must be a positive finite number' },
    { args: [0, 10, 10, Infinity, 10, 1, 1], error: 'image extent is not a finite number' },
    { args: [7, 10, 10, 10, 10, 1, 1], error: 'slice index out of range' },
  ];
  for (const c of cases) {
    await t.test(JSON.stringify(c.args), async () => {
      const result = await new Promise((resolve) => volcore.rasterizer(...c.args, resolve, noop));
      assert.deepEqual(result, { success: false, error: `RasterizerWorker error : ${c.error}` });
    });
  }
});

test('after cleanCacheSlices no layer is left to draw', async () => {
  await slice([place(box([-1, -1, 0], [1, 1, 1]))], [0.5]);
  assert.deepEqual(await new Promise((resolve) => volcore.cleanCacheSlices(resolve, noop)), { success: true });
  assert.equal((await draw(0, 4, 4, 1)).success, false);
});

test('slicingCPU rejects what it cannot read before queueing anything', () => {
  const mesh = box([-1, -1, 0], [1, 1, 1]);
  const cases = [
    [{ cpp: {}, position: mesh.position, index: mesh.index, matrix: translation() }, /A Geometry was expected/],
    [{ cpp: new volcore.Geometry(), position: mesh.position, index: mesh.index, matrix: [1, 2] }, /number/i],
    [{ cpp: new volcore.Geometry(), position: 5, index: mesh.index, matrix: translation() }, /./],
  ];
  for (const [object, error] of cases) {
    assert.throws(() => volcore.slicingCPU([object], [0.5], () => assert.fail('called back'), noop), error);
  }
});

test('a model whose query tree was built from other buffers is sliced from the buffers it is given', async () => {
  const geometry = new volcore.Geometry();
  const small = box([-1, -1, 0], [1, 1, 1]);
  await new Promise((resolve) => geometry.prepare(small.position, small.index, true, false, resolve, noop));
  // The model was repaired meanwhile: other buffers, more triangles.
  const repaired = walls([square(8), square(3)], 0, 10);
  await slice([{ cpp: geometry, position: repaired.position, index: repaired.index, matrix: translation() }], [5]);
  assert.equal(countOf((await draw(0, 20, 20, 1)).buffer, 255), 16 * 16 - 6 * 6);
});
