'use strict';
// From placed models to layer images: slicingCPU fills the slice cache,
// rasterizer draws one layer, cleanCacheSlices empties the cache.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const { loadAddon } = require('../../support/addons.js');
const { box, merged, sphere, torus, walls, square, translation } = require('../../support/meshes.js');

const volcore = loadAddon('volcore');
const noop = () => {};

function place(mesh, matrix = translation(), cpp = new volcore.Geometry()) {
  return { cpp, position: mesh.position, index: mesh.index, matrix };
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

function prepare(geometry, mesh) {
  return new Promise((resolve) => geometry.prepare(mesh.position, mesh.index, true, false, resolve, noop));
}

function clean() {
  return new Promise((resolve) => volcore.cleanCacheSlices(resolve, noop));
}

// The images of layers 0 to count - 1 on a 40 × 40 image of 0.7 units per
// pixel, or the failures for layers the cache lacks.
function drawAll(count) {
  return Promise.all(Array.from({ length: count }, (_, i) => draw(i, 40, 40, 0.7)));
}

// Moves the memory of an ArrayBuffer to a copy that is dropped at once and
// collected, which leaves the buffer detached and its memory freed.
function transferAway(...buffers) {
  for (const buffer of buffers) structuredClone(buffer, { transfer: [buffer] });
  global.gc();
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
    // Numbers that a 32-bit reading would wrap into valid ones.
    { args: [NaN, 10, 10, 10, 10, 1, 1], error: 'slice index out of range' },
    { args: [Infinity, 10, 10, 10, 10, 1, 1], error: 'slice index out of range' },
    { args: [-Infinity, 10, 10, 10, 10, 1, 1], error: 'slice index out of range' },
    { args: [-0.5, 10, 10, 10, 10, 1, 1], error: 'slice index out of range' },
    { args: [0.5, 10, 10, 10, 10, 1, 1], error: 'slice index out of range' },
    { args: [2 ** 32, 10, 10, 10, 10, 1, 1], error: 'slice index out of range' },
    { args: [0, 2 ** 32 + 20, 10, 10, 10, 1, 1], error: 'image size out of range' },
    { args: [0, 10, 2 ** 32 + 20, 10, 10, 1, 1], error: 'image size out of range' },
    { args: [0, -1, 1, 10, 10, 1, 1], error: 'image size out of range' },
    { args: [0, 1, -1, 10, 10, 1, 1], error: 'image size out of range' },
    { args: [0, 10.5, 10, 10, 10, 1, 1], error: 'image size out of range' },
    { args: [0, NaN, 10, 10, 10, 1, 1], error: 'image size out of range' },
    { args: [0, 10, Infinity, 10, 10, 1, 1], error: 'image size out of range' },
  ];
  for (const c of cases) {
    await t.test(c.args.join(', '), async () => {
      const result = await new Promise((resolve) => volcore.rasterizer(...c.args, resolve, noop));
      assert.deepEqual(result, { success: false, error: `RasterizerWorker error : ${c.error}` });
    });
  }
});

// Image memory that JS let go is drawn into again: an image shows its own
// layer, nothing of the images drawn before it, whether or not they were
// collected.
test('an image shows only its own layer after full images were drawn and collected', async () => {
  await slice([place(box([-10, -10, 0], [10, 10, 1]))], [0.5, 1.5]);
  for (let round = 0; round < 3; ++round) {
    const full = await Promise.all(Array.from({ length: 8 }, () => draw(0, 40, 40, 0.1)));
    assert.ok(full.every(({ buffer }) => countOf(buffer, 255) === 1600));
    full.length = 0;
    global.gc();
    await new Promise((resolve) => setImmediate(resolve));
    const empty = await Promise.all(Array.from({ length: 8 }, () => draw(1, 40, 40, 0.1)));
    assert.ok(empty.every(({ buffer }) => countOf(buffer, 0) === 1600), `round ${round}`);
  }
  await clean();
});

test('after cleanCacheSlices no layer is left to draw', async () => {
  await slice([place(box([-1, -1, 0], [1, 1, 1]))], [0.5]);
  assert.deepEqual(await clean(), { success: true });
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
  await prepare(geometry, small);
  // The model was repaired meanwhile: other buffers, more triangles.
  const repaired = walls([square(8), square(3)], 0, 10);
  await slice([{ cpp: geometry, position: repaired.position, index: repaired.index, matrix: translation() }], [5]);
  assert.equal(countOf((await draw(0, 20, 20, 1)).buffer, 255), 16 * 16 - 6 * 6);
});

test('a model reaching far beyond the image fills every pixel, and its hole stays empty', async (t) => {
  const far = 1e6; // pixels on each side of a 20 × 20 image
  const cases = [
    { name: 'box', mesh: box([-far, -far, 0], [far, far, 1]), hole: 0 },
    { name: 'square with a hole', mesh: walls([square(far), square(3)], 0, 1), hole: 3 },
    {
      name: 'two overlapping boxes with a cavity reaching into both',
      mesh: merged([box([-far, -far, 0], [1, far, 1]), box([-1, -far, 0], [far, far, 1]),
        box([-3, -3, 0.25], [3, 3, 0.75])], [2]),
      hole: 3,
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      await slice([place(c.mesh)], [0.5]);
      const { buffer } = await draw(0, 20, 20, 1);
      for (let row = 0; row < 20; ++row) {
        for (let column = 0; column < 20; ++column) {
          const inHole = Math.abs(column + 0.5 - 10) < c.hole && Math.abs(row + 0.5 - 10) < c.hole;
          assert.equal(buffer[row * 20 + column], inHole ? 0 : 255, `column ${column} row ${row}`);
        }
      }
    });
  }
});

// A placement that is not a number, or that takes the model beyond any
// float, leaves nothing to draw but fails nothing, whether the model is one
// body or bodies whose sections are united.
test('placements holding values that are not numbers or overflow slice without failing', async () => {
  const models = [box([-5, -5, 0], [5, 5, 4]),
    merged([box([-5, -5, 0], [2, 2, 4]), box([-2, -2, 0], [5, 5, 4]), box([-4, -1, 1], [4, 1, 3])], [2])];
  const matrices = [[NaN, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1],
    [1e30, 0, 0, 0, 0, 1e30, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1], [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, Infinity, 0, 0, 1]];
  for (const mesh of models) {
    for (const matrix of matrices) {
      assert.deepEqual(await slice([place(mesh, matrix)], [2]), { success: true, nSlices: 1 });
      assert.equal((await draw(0, 20, 20, 1)).success, true);
    }
  }
});

test('slicingCPU refuses absurd list lengths before reading them, and a non-number height as before', () => {
  const calledBack = () => assert.fail('called back');
  const refused = [
    { objects: [], heights: new Array(2 ** 32 - 1), message: 'at most 1048576 heights, but got 4294967295' },
    { objects: [], heights: new Array(2 ** 30), message: 'at most 1048576 heights, but got 1073741824' },
    { objects: new Array(2 ** 16 + 1), heights: [0.5], message: 'at most 65536 objects, but got 65537' },
  ];
  for (const c of refused) {
    const returned = volcore.slicingCPU(c.objects, c.heights, calledBack, noop);
    assert.equal(returned, `SlicingCPUWorker.check : Expected ${c.message}`);
  }
  for (const heights of [[0.5, 'x'], new Array(3), new Array(2 ** 20)]) {
    assert.throws(() => volcore.slicingCPU([], heights, calledBack, noop), /A number was expected/);
  }
});

test('slicings in flight at once answer their own counts and leave one whole result in the cache', async (t) => {
  const mesh = torus(10, 3, 128, 64);
  // Slicing k cuts the torus at heights of its own, 6 + k of them.
  const heightsOf = (k) => Array.from({ length: 6 + k }, (_, i) => -2.5 + (5 * i) / (5 + k));
  const jobs = Array.from({ length: 8 }, (_, k) => heightsOf(k));
  const expected = [];
  for (const heights of jobs) {
    await slice([place(mesh)], heights);
    expected.push(await drawAll(heights.length));
  }
  const cases = [
    { name: 'on one model', start: (heights, geometry) => slice([place(mesh, translation(), geometry)], heights) },
    { name: 'on a model each', start: (heights) => slice([place(mesh)], heights) },
    {
      name: 'on one model whose tree prepare rebuilds meanwhile',
      start: async (heights, geometry) => {
        const preparing = prepare(geometry, mesh);
        const sliced = await slice([place(mesh, translation(), geometry)], heights);
        await preparing;
        return sliced;
      },
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const geometry = new volcore.Geometry();
      const results = await Promise.all(jobs.map((heights) => c.start(heights, geometry)));
      assert.deepEqual(results, jobs.map((heights) => ({ success: true, nSlices: heights.length })));
      const drawn = await drawAll(6 + jobs.length);
      const layerCount = drawn.filter((result) => result.success).length;
      assert.ok(layerCount >= 6, `${layerCount} layers`);
      assert.deepEqual(drawn.slice(0, layerCount), expected[layerCount - 6]);
    });
  }
});

test('the query tree of a model is built once however many slicings of it run at once', () => {
  // A process of its own, whose output holds only the slicings' log lines.
  const script = `
    const { loadAddon } = require(${JSON.stringify(require.resolve('../../support/addons.js'))});
    const { torus, translation } = require(${JSON.stringify(require.resolve('../../support/meshes.js'))});
    const volcore = loadAddon('volcore');
    const mesh = torus(10, 3, 128, 64);
    const placed = { cpp: new volcore.Geometry(), position: mesh.position, index: mesh.index, matrix: translation() };
    for (let k = 0; k < 8; ++k) volcore.slicingCPU([placed], [0.5], () => {}, () => {});`;
  const child = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8' });
  assert.equal(child.status, 0, child.stderr);
  assert.equal(child.stdout.match(/Evaluate the aabb/g)?.length, 1, child.stdout);
});

test('rasterisers in flight draw the layers they started from while slicings and a cleaning replace them', async () => {
  const heights = Array.from({ length: 20 }, (_, i) => -2.5 + (5 * i) / 19);
  const model = place(torus(10, 3, 128, 64));
  await slice([model], heights);
  const expected = await drawAll(heights.length);
  // Each layer is drawn while the same model is sliced again, then the cache
  // is emptied and filled with another model.
  const drawn = [];
  const replacing = [];
  for (let i = 0; i < heights.length; ++i) {
    drawn.push(draw(i, 40, 40, 0.7));
    replacing.push(slice([model], heights));
  }
  replacing.push(clean(), slice([place(box([-1, -1, 0], [1, 1, 1]))], [0.5]));
  assert.deepEqual(await Promise.all(drawn), expected);
  await Promise.all(replacing);
});

test('a getter that transfers the buffers of an earlier model makes the call refused', async (t) => {
  const second = box([4, -2, 0], [8, 2, 1]);
  await slice([place(second)], [0.5]);
  const expected = (await draw(0, 20, 20, 1)).buffer;
  // Each case makes the second model (or the heights) transfer the buffers of
  // the first model, a torus whose cut would show, while the entry reads it.
  const cases = [
    {
      name: 'matrix getter',
      second: (detach) => ({ ...place(second), get matrix() { detach(); return translation(); } }),
    },
    {
      name: 'matrix proxy',
      second: (detach) => ({
        ...place(second),
        matrix: new Proxy(translation(), { get: (target, key) => (key === '15' && detach(), target[key]) }),
      }),
    },
    {
      name: 'cpp getter',
      second: (detach) => ({ ...place(second), get cpp() { detach(); return new volcore.Geometry(); } }),
    },
    {
      name: 'index getter',
      second: (detach) => ({ ...place(second), get index() { detach(); return second.index; } }),
    },
    {
      name: 'heights getter',
      second: () => place(second),
      heights: (detach) => Object.defineProperty([0], 0, { get() { detach(); return 0.5; } }),
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const first = place(torus(10, 3));
      const detach = () => transferAway(first.position, first.index);
      const heights = c.heights ? c.heights(detach) : [0.5];
      // Refused rather than sliced with the first model read empty: the
      // cache keeps the layer sliced before.
      assert.deepEqual(await slice([first, c.second(detach)], heights), { success: false,
        error: 'SlicingCPUWorker error : a buffer of the call was detached before it was read' });
      assert.deepEqual((await draw(0, 20, 20, 1)).buffer, expected);
    });
  }
});

test('buffers transferred as soon as slicingCPU or prepare returns leave the result unchanged', async () => {
  const heights = Array.from({ length: 20 }, (_, i) => -2.5 + (5 * i) / 19);
  const mesh = () => torus(10, 3, 512, 256);
  await slice([place(mesh())], heights);
  const expected = await drawAll(heights.length);

  const sliced = mesh();
  const slicing = slice([place(sliced)], heights);
  transferAway(sliced.position, sliced.index);
  assert.deepEqual(await slicing, { success: true, nSlices: heights.length });
  assert.deepEqual(await drawAll(heights.length), expected);

  // The tree prepare builds is the one a slicing of the same mesh then uses.
  const geometry = new volcore.Geometry();
  const prepared = mesh();
  const preparing = prepare(geometry, prepared);
  transferAway(prepared.position, prepared.index);
  assert.deepEqual(await preparing, { success: true });
  await slice([place(mesh(), translation(), geometry)], heights);
  assert.deepEqual(await drawAll(heights.length), expected);
});
